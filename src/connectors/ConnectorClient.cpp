/*
 * Sends authorised JSON requests to the server and turns what goes wrong into exceptions. send
 * does the work: it resolves the route, checks it, awaits the reply and returns the body of a 2xx
 * answer; post wraps it for calls that expect a JSON object back. The resolver is passed in, and
 * serverRoute is one that refuses early when no server is configured. Paths must arrive
 * percent-encoded, as connectorPath makes them.
 */
#include "connectors/ConnectorClient.h"

#include "core/Async.h"
#include "core/Json.h"
#include "core/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {
const QString noServer = u"Connectors need the Vantry server."_s;
constexpr std::chrono::seconds requestTimeout{120};

QString failureText(int status, const QByteArray &body)
{
    // Looks for {"error":{"message":"..."}}. A missing or differently typed part ends up as a
    // value that is not a string, so a 502 with an HTML page gives "The server returned HTTP 502."
    if (const auto reply = json::parseObject(body)) {
        const QJsonValue message = reply->value(u"error").toObject().value(u"message");
        if (message.isString())
            return message.toString();
    }
    return u"The server returned HTTP "_s + QString::number(status) + u'.';
}
} // namespace

ConnectorClientError::ConnectorClientError(QString message)
    : VantryError(std::move(message))
{
}

namespace ConnectorClient {

QCoro::Task<APIEndpoint::Route> serverRoute()
{
    if (APIEndpoint::proxyBaseURL().isEmpty())
        throw ConnectorClientError(noServer);
    auto resolving = APIEndpoint::resolve();
    APIEndpoint::Route route = co_await std::move(resolving);
    co_return route;
}

QCoro::Task<QByteArray> send(QNetworkAccessManager &network, RouteResolver resolve, QString path, QByteArray method,
                             std::optional<QByteArray> body, CancellationToken token)
{
    auto resolving = resolve();
    const APIEndpoint::Route route = co_await std::move(resolving);
    // Resolving the route may take a while; a cancellation during that time stops here, before
    // anything is sent.
    token.throwIfCancelled();
    const QUrl url = QUrl::fromEncoded((route.baseURL + path).toUtf8(), QUrl::StrictMode);
    // Checked before the request is built, so the token goes out only on a route marked as leading
    // through the server.
    if (!route.viaServer || !url.isValid() || url.host().isEmpty())
        throw ConnectorClientError(noServer);

    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::chrono::milliseconds(requestTimeout).count()));
    // The identity token never follows a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Authorization", "Bearer " + route.token.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // No body and an empty body are different cases: only std::nullopt takes the overload without
    // data.
    QNetworkReply *sent = body ? network.sendCustomRequest(request, method, *body)
                               : network.sendCustomRequest(request, method);
    auto awaiting = awaitReply(sent, token);
    const ReplyPtr reply = co_await std::move(awaiting);

    // Qt numbers connection and proxy errors below ContentAccessDenied, and errors that stem from
    // an HTTP status from there on. A 404 therefore passes this check, and its body is read for
    // the server's own message below.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        throw NetworkError(reply->error());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ConnectorClientError(u"No response from the server."_s);
    QByteArray data = reply->readAll();
    const int code = status.toInt();
    if (code < 200 || code > 299)
        throw ConnectorClientError(failureText(code, data));
    co_return data;
}

QCoro::Task<QJsonObject> post(QNetworkAccessManager &network, RouteResolver resolve, QString path,
                              CancellationToken token)
{
    auto sending = send(network, std::move(resolve), std::move(path), "POST", QByteArray("{}"), token);
    const QByteArray body = co_await std::move(sending);
    auto reply = json::parseObject(body);
    if (!reply)
        throw ConnectorClientError(u"The server's reply could not be read."_s);
    co_return *reply;
}

std::optional<QString> connectorPath(const QString &slug)
{
    // Percent-encoding leaves dots alone, so "." and ".." would remain path segments with a
    // special meaning. A slash is encoded: "a/b" gives /connectors/a%2Fb, still one segment.
    if (slug.isEmpty() || slug == u"."_s || slug == u".."_s)
        return std::nullopt;
    return u"/connectors/"_s + QString::fromLatin1(QUrl::toPercentEncoding(slug));
}

} // namespace ConnectorClient
