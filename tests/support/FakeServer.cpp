#include "FakeServer.h"

#include "Await.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace testsupport {

ScriptedReply ScriptedReply::json(int status, const QByteArray &body)
{
    return ScriptedReply{status, {{"Content-Type", "application/json"}}, body};
}

ScriptedReply ScriptedReply::json(int status, const QJsonObject &body)
{
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ScriptedReply ScriptedReply::text(int status, const QByteArray &body)
{
    return ScriptedReply{status, {{"Content-Type", "text/plain"}}, body};
}

ScriptedReply ScriptedReply::redirect(int status, const QUrl &location)
{
    return ScriptedReply{status, {{"Location", location.toEncoded()}}, {}};
}

ScriptedReply ScriptedReply::hang()
{
    ScriptedReply reply;
    reply.neverAnswer = true;
    return reply;
}

FakeServer::FakeServer(QObject *parent)
    : QObject(parent)
    , m_server(std::make_unique<QHttpServer>())
{
    m_server->setMissingHandler([this](const QHttpServerRequest &request,
                                       QHttpServerResponder &&responder) {
        handle(RecordedRequest::of(request), std::move(responder));
    });
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
}

FakeServer::~FakeServer()
{
    m_held.clear();
}

QUrl FakeServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl FakeServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void FakeServer::on(const QByteArray &method, const QString &path, ScriptedReply reply)
{
    onSequence(method, path, {std::move(reply)});
}

void FakeServer::onSequence(const QByteArray &method, const QString &path, QList<ScriptedReply> replies)
{
    m_routes.push_back(Route{method.toUpper(), path, std::move(replies)});
}

FakeServer::Route *FakeServer::match(const RecordedRequest &request)
{
    for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
        if (it->method != "*" && it->method != request.method)
            continue;
        const bool prefix = it->path.endsWith(QLatin1Char('*'));
        if (prefix ? request.path.startsWith(it->path.chopped(1)) : request.path == it->path)
            return &*it;
    }
    return nullptr;
}

void FakeServer::handle(const RecordedRequest &request, QHttpServerResponder &&responder)
{
    m_log.append(request);
    Q_EMIT requestReceived();

    ScriptedReply reply = ScriptedReply::text(404, "not found");
    if (Route *route = match(request)) {
        const qsizetype index = std::min(route->served, route->replies.size() - 1);
        reply = route->replies.at(index);
        ++route->served;
    }
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    if (reply.neverAnswer) {
        m_held.push_back(held);
        return;
    }
    // The client may hang up while a delayed answer waits; never write to its closed socket.
    QPointer<QTcpSocket> socket(held->socket());
    auto answer = [held, reply, socket] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        held->writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        held->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        for (const auto &[name, value] : reply.headers)
            held->writeHeader(name, value);
        held->writeBody(reply.body);
    };
    if (reply.delay.count() > 0)
        QTimer::singleShot(reply.delay, this, answer);
    else
        answer();
}

bool FakeServer::waitForRequests(qsizetype count, std::chrono::milliseconds limit)
{
    return waitUntil([this, count] { return m_log.size() >= count; }, limit);
}

} // namespace testsupport
