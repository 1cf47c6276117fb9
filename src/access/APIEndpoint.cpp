#include "access/APIEndpoint.h"

#include "access/LocalServerTrust.h"
#include "access/OpenRouterError.h"
#include "access/OwnKeyRouting.h"
#include "app/GoogleOAuth.h"
#include "platform/AppInfo.h"

using namespace Qt::StringLiterals;

namespace APIEndpoint {

QString openRouterAPI()
{
    return u"https://openrouter.ai/api/v1"_s;
}

QString normalizedBaseURL(const QString &configured)
{
    QString address = configured.trimmed();
    // Always https, whatever scheme was written and wherever it stands.
    address.remove(u"https://"_s);
    address.remove(u"http://"_s);
    qsizetype start = 0;
    qsizetype end = address.size();
    while (start < end && address.at(start) == u'/')
        ++start;
    while (end > start && address.at(end - 1) == u'/')
        --end;
    address = address.mid(start, end - start);
    return address.isEmpty() ? QString() : u"https://"_s + address;
}

QString proxyBaseURL()
{
    static const QString address = [] {
        QString normalized = normalizedBaseURL(AppInfo::proxyBaseUrl());
        // A server on this computer (the local stand-in) may bring its own certificate.
        LocalServerTrust::installFromEnvironment(normalized);
        return normalized;
    }();
    return address;
}

QCoro::Task<Route> resolve()
{
    return resolve(proxyBaseURL(), &GoogleOAuth::shared());
}

QCoro::Task<Route> resolve(QString baseURL, GoogleOAuth *signIn)
{
    if (baseURL.isEmpty())
        throw OpenRouterError(OpenRouterError::NotConfigured{});
    auto signingIn = signIn->freshIDToken();
    const QString token = co_await std::move(signingIn);
    co_return Route{baseURL, token, true, false};
}

QCoro::Task<Route> resolveMedia()
{
    return resolveMedia(OwnKeyRouting::shared().saved());
}

QCoro::Task<Route> resolveMedia(OwnKeys saved)
{
    if (const std::optional<QString> key = saved.key(KeyProvider::OpenRouter))
        co_return Route{openRouterAPI(), *key, false, true};
    auto resolving = resolve();
    co_return co_await std::move(resolving);
}

void sign(QNetworkRequest &request, const Route &route)
{
    request.setRawHeader("Authorization", "Bearer " + route.token.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    if (route.viaServer) {
        request.setRawHeader("X-Vantry-Client", "mac-direct");
    } else {
        request.setRawHeader("X-Title", "Vantry");
        request.setRawHeader("HTTP-Referer", AppInfo::webPage().toUtf8());
    }
}

} // namespace APIEndpoint

namespace AppConfig {

bool isConfigured()
{
    return isConfigured(APIEndpoint::proxyBaseURL(), OwnKeyRouting::shared().saved());
}

bool isConfigured(const QString &proxyBaseURL, const OwnKeys &saved)
{
    return !proxyBaseURL.isEmpty() || !saved.isEmpty();
}

} // namespace AppConfig
