#include "chat/ChatTitle.h"

#include "core/Text.h"

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype titleLimit = 44;
}

QString chatTitle(const QString &source)
{
    QString title = source.trimmed();
    title.replace(u'\n', u' ');
    if (title.isEmpty())
        return u"New Chat"_s;
    return text::truncated(title, titleLimit, u"…"_s);
}
