/*
 * Puts together the Markdown header of a side answer, with underscores setting the quoted request
 * in italics, and hands out the fixed instructions for its run.
 */
#include "chat/SideTaskTexts.h"

#include "core/Text.h"

using namespace Qt::StringLiterals;

namespace sideTask {

QString header(const QString &request)
{
    return u"↳ _/btw "_s + text::truncated(request, headerLength, u"…"_s) + u"_\n\n"_s;
}

QString instructions()
{
    return u"This is a side request (/btw), sent while another task may still be running in the same chat and "
           "folder. Handle only this request and keep the answer short. Do not change files unless this request "
           "asks you to."_s;
}

} // namespace sideTask
