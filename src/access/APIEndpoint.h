#pragma once

#include "access/OwnKeys.h"
#include "core/Cancellation.h"
#include "platform/ServerAddress.h"

#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

class GoogleOAuth;

// Where the Vantry server is and how a request to it, or to OpenRouter's public API on the user's
// own OpenRouter key, is signed. Main thread.
namespace APIEndpoint {

// Where one call goes and with which bearer token.
struct Route {
    QString baseURL; // the caller appends its path ("/chat/completions")
    QString token;   // the signed-in account's identity token, or the user's OpenRouter key
    bool viaServer = false;
    bool ownOpenRouterKey = false;
    bool operator==(const Route &) const = default;
};

// OpenRouter's public API, version 1.
[[nodiscard]] QString openRouterAPI();

// The server's address lives beneath the sign-in, which needs it too.
using ServerAddress::normalizedBaseURL;
using ServerAddress::proxyBaseURL;

// The server route with a fresh identity token. Throws OpenRouterError (not configured) or the
// sign-in errors, and CancelledError as soon as the run's token is cancelled, also while the
// sign-in renews its tokens.
QCoro::Task<Route> resolve(CancellationToken token = {});
// The same for a given base address and sign-in; the sign-in is not asked without an address.
QCoro::Task<Route> resolve(QString baseURL, GoogleOAuth *signIn, CancellationToken token = {});
// The route of image and video calls: OpenRouter on the user's own key when one is saved, else the
// server route.
QCoro::Task<Route> resolveMedia(CancellationToken token = {});
QCoro::Task<Route> resolveMedia(OwnKeys saved, CancellationToken token = {});

// "Authorization", "Content-Type", and who calls: "X-Vantry-Client" for the server, "X-Title" and
// "HTTP-Referer" for OpenRouter. Redirects are followed only within the same origin.
void sign(QNetworkRequest &request, const Route &route);

} // namespace APIEndpoint

namespace AppConfig {

// Whether any model can be reached: a server address, or at least one own key.
[[nodiscard]] bool isConfigured();
[[nodiscard]] bool isConfigured(const QString &proxyBaseURL, const OwnKeys &saved);

} // namespace AppConfig
