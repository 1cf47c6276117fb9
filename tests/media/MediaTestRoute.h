#pragma once

#include "media/MediaAccess.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QString>

namespace testsupport {

// A signed-in route to the stand-in server at `base`.
inline QCoro::Task<APIEndpoint::Route> standinRoute(QString base, QString token)
{
    co_return APIEndpoint::Route{std::move(base), std::move(token), true, false};
}

inline QCoro::Task<APIEndpoint::Route> ownKeyRoute(QString base)
{
    co_return APIEndpoint::Route{base, QStringLiteral("sk-or-own"), false, true};
}

// Media calls to `base` on an own OpenRouter key.
inline MediaAccess mediaAccessTo(QNetworkAccessManager &network, QString base)
{
    return MediaAccess{&network, [base](CancellationToken) { return ownKeyRoute(base); }};
}

// The folders the video stitcher keeps its parts in while it works.
inline QStringList videoPartFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("video-parts-*")}, QDir::Dirs);
}

} // namespace testsupport
