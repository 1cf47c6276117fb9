#include "rendering/LinkPolicy.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

namespace LinkPolicy {

bool opensLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == "http"_L1 || scheme == "https"_L1 || scheme == "mailto"_L1;
}

void openLink(const QUrl &url)
{
    if (opensLink(url))
        QDesktopServices::openUrl(url);
}

} // namespace LinkPolicy
