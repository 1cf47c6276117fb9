/*
 * Resolves the writable data, settings and cache folders through Qt and creates them on request.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace AppPaths {
namespace {
QString ensured(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    // mkpath also makes missing parents and succeeds when the folder already exists, so every call
    // can run it again.
    if (path.isEmpty() || !QDir().mkpath(path))
        return {};
    return path;
}
} // namespace

QString applicationSupport()
{
    return ensured(QStandardPaths::AppDataLocation);
}

QString config()
{
    return ensured(QStandardPaths::AppConfigLocation);
}

QString cache()
{
    return ensured(QStandardPaths::CacheLocation);
}

} // namespace AppPaths
