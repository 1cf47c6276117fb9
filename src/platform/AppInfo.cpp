/*
 * Looks up the application's properties by name, trying the environment before the values compiled
 * in. Most named getters are thin calls into value(), which falls back to builtIn() and so to the
 * list in definedValue(). The bundle identifier and version go straight to builtIn(), so an
 * environment variable of the same name changes them only for callers of value() or
 * optionalValue().
 */
#include "platform/AppInfo.h"

#include "platform/AppInfoValues.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace AppInfo {
namespace {
// Keys match exactly, case included. None marks a name missing from this list, which is not the
// same as a listed name whose text is empty; optionalValue() passes that difference on.
std::optional<QString> definedValue(QStringView key)
{
    if (key == u"PROXY_BASE_URL")
        return QString::fromUtf16(appinfo_values::proxyBaseUrl);
    if (key == u"GoogleClientID")
        return QString::fromUtf16(appinfo_values::googleClientId);
    if (key == u"BrokerClientID")
        return QString::fromUtf16(appinfo_values::brokerClientId);
    if (key == u"DownloadPage")
        return QString::fromUtf16(appinfo_values::downloadPage);
    if (key == u"SupportAddress")
        return QString::fromUtf16(appinfo_values::supportAddress);
    if (key == u"AuthPagesHost")
        return QString::fromUtf16(appinfo_values::authPagesHost);
    if (key == u"InstallScript")
        return QString::fromUtf16(appinfo_values::installScript);
    if (key == u"GoogleAuthorizationEndpoint")
        return u"https://accounts.google.com/o/oauth2/v2/auth"_s;
    if (key == u"GoogleTokenEndpoint")
        return u"https://oauth2.googleapis.com/token"_s;
    if (key == u"CFBundleIdentifier")
        return QString::fromUtf16(appinfo_values::bundleIdentifier);
    if (key == u"CFBundleShortVersionString")
        return QString::fromUtf16(appinfo_values::version);
    if (key == u"CFBundleVersion")
        return QString::fromUtf16(appinfo_values::buildNumber);
    return std::nullopt;
}

QString builtIn(QStringView key)
{
    return definedValue(key).value_or(QString());
}
} // namespace

// An unset and an empty variable both read as an empty text, so neither can blank out a built-in
// value: with GoogleTokenEndpoint set to nothing, the built-in address is returned.
QString value(QStringView key)
{
    const QString fromEnvironment = qEnvironmentVariable(key.toLocal8Bit().constData());
    return fromEnvironment.isEmpty() ? builtIn(key) : fromEnvironment;
}

// For a name that is neither listed nor set, value() gives an empty text and this gives none.
std::optional<QString> optionalValue(QStringView key)
{
    const QString fromEnvironment = qEnvironmentVariable(key.toLocal8Bit().constData());
    return fromEnvironment.isEmpty() ? definedValue(key) : fromEnvironment;
}

QString proxyBaseUrl()
{
    return value(u"PROXY_BASE_URL");
}

QString googleClientId()
{
    return value(u"GoogleClientID");
}

QString googleAuthorizationEndpoint()
{
    return value(u"GoogleAuthorizationEndpoint");
}

QString googleTokenEndpoint()
{
    return value(u"GoogleTokenEndpoint");
}

QString brokerClientId()
{
    return value(u"BrokerClientID");
}

QString downloadPage()
{
    return value(u"DownloadPage");
}

QString installScript()
{
    return value(u"InstallScript");
}

QString supportAddress()
{
    return value(u"SupportAddress");
}

QString authPagesHost()
{
    return value(u"AuthPagesHost");
}

QString bundleIdentifier()
{
    return builtIn(u"CFBundleIdentifier");
}

QString version()
{
    return builtIn(u"CFBundleShortVersionString");
}

QString buildNumber()
{
    return value(u"CFBundleVersion");
}

QString webPage()
{
    return u"https://vantry.app"_s;
}

} // namespace AppInfo
