/*
 * Passes calls from QML rows to the link policy and one shared height store, keeping no state
 * itself.
 */
#include "rendering/ReplyRowSupport.h"

#include "rendering/KeptHeights.h"
#include "rendering/LinkPolicy.h"

#include <QUrl>

void ReplyRowSupport::openLink(const QString &url)
{
    // QUrl parses tolerantly; unparsable text reaches the policy as an invalid URL.
    LinkPolicy::openLink(QUrl(url));
}

qreal ReplyRowSupport::keptHeight(const QString &contentKey, qreal width)
{
    return KeptHeights::shared().height(contentKey, width);
}

void ReplyRowSupport::keepHeight(const QString &contentKey, qreal width, qreal height)
{
    KeptHeights::shared().keep(contentKey, width, height);
}
