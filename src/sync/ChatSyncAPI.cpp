/*
 * Sends one authenticated HTTP request and reads the server's error replies. A request passes an
 * address check, then a wait for the account's token, then a wait for the reply, and ends as a
 * status with its body or as an exception. The remaining functions keep no state: they turn a
 * status into text for the user or pick one string out of an error body.
 */
#include "sync/ChatSyncAPI.h"

#include "access/OpenRouterError.h"
#include "account/GoogleOAuth.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace ChatSyncAPI {

namespace {
constexpr int timeoutMs = 30'000;
} // namespace

// The parameters are taken by value because the coroutine is suspended twice, and references to a
// caller's temporaries could dangle by then.
QCoro::Task<Response> send(QByteArray method, QString path, std::optional<QByteArray> body, QString account,
                           Server server)
{
    if (server.baseURL.isEmpty())
        throw OpenRouterError(OpenRouterError::NotConfigured{});
    // Only a token of exactly that account: a sign-out or a switch of accounts stops the caller.
    auto fetching = server.auth->freshIDToken(account);
    const QString token = co_await std::move(fetching);
    const QUrl url(server.baseURL + path, QUrl::StrictMode);
    // Strict parsing alone isn't enough: a base address without a scheme can parse as a valid
    // relative URL, which has no host.
    if (!url.isValid() || url.host().isEmpty())
        throw OpenRouterError(OpenRouterError::NotConfigured{});

    QNetworkRequest request(url);
    // Qt counts this time without any bytes moving, so a slow transfer that keeps progressing may
    // take longer.
    request.setTransferTimeout(timeoutMs);
    // The bearer token never follows a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("X-Vantry-Client", "mac-direct");
    QNetworkReply *reply = body ? server.network->sendCustomRequest(request, method, *body)
                                : server.network->sendCustomRequest(request, method);
    auto waiting = awaitReply(reply, CancellationToken());
    const ReplyPtr done = co_await std::move(waiting);
    const QVariant status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is tested before the error because Qt also reports a 404 or 500 as a reply error.
    // Those must reach the caller as a Response; only a reply without a status throws.
    if (!status.isValid()) {
        if (done->error() != QNetworkReply::NoError)
            throw NetworkError(done->error());
        throw OpenRouterError(OpenRouterError::InvalidResponse{});
    }
    co_return Response{status.toInt(), done->readAll()};
}

QString problem(int status)
{
    if (status == 401 || status == 403)
        return u"Your sign-in has expired. Sign out and back in, then try again."_s;
    if (status == 404)
        return u"This server doesn't keep chats yet. Try again after it is updated."_s;
    return u"Something went wrong on our side ("_s + QString::number(status) + u"). Try again in a moment."_s;
}

namespace {
std::optional<QString> errorEntry(const QByteArray &body, QStringView key)
{
    const auto object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    // A missing key or a non-object yields an empty object here, so the checks below can run after
    // the lookup.
    const QJsonValue error = object->value(u"error");
    const QJsonValue entry = error.toObject().value(key);
    if (!error.isObject() || !entry.isString())
        return std::nullopt;
    return entry.toString();
}
} // namespace

std::optional<QString> code(const QByteArray &body)
{
    return errorEntry(body, u"code");
}

std::optional<QString> message(const QByteArray &body)
{
    auto text = errorEntry(body, u"message");
    // An empty message counts as none, so callers can't show a blank text; code() passes an empty
    // string through.
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

StatusFailure::StatusFailure(int status)
    : VantryError(u"the server answered "_s + QString::number(status))
    , m_status(status)
{
}

} // namespace ChatSyncAPI
