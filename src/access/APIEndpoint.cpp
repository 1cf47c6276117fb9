#include "access/APIEndpoint.h"

#include "access/OpenRouterError.h"
#include "access/OwnKeyRouting.h"
#include "account/GoogleOAuth.h"
#include "core/Async.h"
#include "core/Notifier.h"
#include "platform/AppInfo.h"

using namespace Qt::StringLiterals;

namespace {
// Where the sign-in's answer and a cancellation meet: whichever comes first ends the wait.
struct TokenRace {
    std::optional<QString> idToken;
    std::exception_ptr error;
    bool done = false;
    Notifier news;
};

QCoro::Task<> fetchIDToken(GoogleOAuth *signIn, std::shared_ptr<TokenRace> race)
{
    try {
        auto fetching = signIn->freshIDToken();
        race->idToken = co_await std::move(fetching);
    } catch (...) {
        race->error = std::current_exception();
    }
    race->done = true;
    race->news.notify();
}

// The sign-in's identity token, or CancelledError as soon as the run is cancelled: a renewal under
// way goes on for whoever else waits for it, but this run does not wait for it.
QCoro::Task<QString> idTokenUnlessCancelled(GoogleOAuth *signIn, CancellationToken token)
{
    auto race = std::make_shared<TokenRace>();
    spawn(fetchIDToken(signIn, race), u"APIEndpoint"_s);
    const CancellationRegistration wake(token, [race] { race->news.notify(); });
    while (!race->done && !token.isCancelled())
        co_await race->news.wait();
    token.throwIfCancelled();
    if (race->error)
        std::rethrow_exception(race->error);
    co_return QString(*race->idToken);
}
} // namespace

namespace APIEndpoint {

QString openRouterAPI()
{
    return u"https://openrouter.ai/api/v1"_s;
}

QCoro::Task<Route> resolve(CancellationToken token)
{
    return resolve(proxyBaseURL(), &GoogleOAuth::shared(), std::move(token));
}

QCoro::Task<Route> resolve(QString baseURL, GoogleOAuth *signIn, CancellationToken token)
{
    token.throwIfCancelled();
    if (baseURL.isEmpty())
        throw OpenRouterError(OpenRouterError::NotConfigured{});
    auto signingIn = idTokenUnlessCancelled(signIn, token);
    const QString idToken = co_await std::move(signingIn);
    co_return Route{baseURL, idToken, true, false};
}

QCoro::Task<Route> resolveMedia(CancellationToken token)
{
    return resolveMedia(OwnKeyRouting::shared().saved(), std::move(token));
}

QCoro::Task<Route> resolveMedia(OwnKeys saved, CancellationToken token)
{
    if (const std::optional<QString> key = saved.key(KeyProvider::OpenRouter))
        co_return Route{openRouterAPI(), *key, false, true};
    auto resolving = resolve(std::move(token));
    co_return co_await std::move(resolving);
}

void sign(QNetworkRequest &request, const Route &route)
{
    // The bearer token never follows a redirect to another origin, whoever sends the request.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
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
