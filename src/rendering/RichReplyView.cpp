/*
 * One such character is enough: even "costs $5" gives true.
 */
#include "rendering/RichReplyView.h"

namespace RichReplyView {

bool needed(const QString &text)
{
    return text.contains(u'\\') || text.contains(u'$') || text.contains(u'|');
}

} // namespace RichReplyView
