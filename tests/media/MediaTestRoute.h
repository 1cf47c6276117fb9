#pragma once

#include "media/MediaAccess.h"

#include <QNetworkAccessManager>
#include <QString>

namespace testsupport {

inline QCoro::Task<APIEndpoint::Route> ownKeyRoute(QString base)
{
    co_return APIEndpoint::Route{base, QStringLiteral("sk-or-own"), false, true};
}

// Media calls to `base` on an own OpenRouter key.
inline MediaAccess mediaAccessTo(QNetworkAccessManager &network, QString base)
{
    return MediaAccess{&network, [base](CancellationToken) { return ownKeyRoute(base); }};
}

} // namespace testsupport
