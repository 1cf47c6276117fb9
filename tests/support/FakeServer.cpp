/*
 * Answers HTTP requests from scripted routes, on the event loop of the thread it lives in, so a
 * test has to keep that loop running while it waits. A request passes from the server's missing
 * handler to handle(), which logs it and picks a reply by route. The responder is then either
 * parked in m_held until answerHeld() or given to respond(), at once or after a delay. Routes and
 * log belong to this object and not to the inner server, so they outlast the restart in useTls().
 */
#include "FakeServer.h"

#include "Await.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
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
    // The default status stays unused, since handle() parks the request before any reply is
    // written.
    ScriptedReply reply;
    reply.neverAnswer = true;
    return reply;
}

FakeServer::FakeServer(QObject *parent)
    : QObject(parent)
{
    start(nullptr);
}

void FakeServer::start(const std::pair<QSslCertificate, QSslKey> *tls)
{
    // Assigning a new server destroys an earlier one along with its listener.
    m_server = std::make_unique<QHttpServer>();
    // No route is registered with QHttpServer itself, so requests fall through to this handler and
    // match() alone decides; scripts can therefore be added while the server is running.
    m_server->setMissingHandler([this](const QHttpServerRequest &request,
                                       QHttpServerResponder &&responder) {
        handle(RecordedRequest::of(request), std::move(responder));
    });
    if (tls)
        m_server->sslSetup(tls->first, tls->second);
    // Port 0 lets the system choose a free port. A failed listen leaves m_port at 0, which
    // useTls() reports as false.
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
}

FakeServer::~FakeServer()
{
    m_held.clear();
}

namespace {
using TestCertificate = std::pair<QSslCertificate, QSslKey>;

// A self-signed certificate for 127.0.0.1, made once and trusted by this process's requests.
const TestCertificate *testCertificate()
{
    // The static runs this once per process and remembers failure too: after one failed attempt,
    // later calls return null without starting openssl again.
    static const std::optional<TestCertificate> made = []() -> std::optional<TestCertificate> {
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        // A missing openssl tool also ends here, because waitForFinished() returns false for a
        // process that never started.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return std::nullopt;
        // Certificate and key are loaded into memory here, as the temporary folder goes away when
        // the lambda returns.
        const auto certificates = QSslCertificate::fromPath(cert);
        QFile keyFile(key);
        if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return std::nullopt;
        TestCertificate made{certificates.constFirst(), QSslKey(&keyFile, QSsl::Ec)};
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificate(made.first);
        // Changes the default for the whole process, so it reaches connections that take their
        // configuration from the default after this point, not ones already set up.
        QSslConfiguration::setDefaultConfiguration(trusted);
        return made;
    }();
    return made ? &*made : nullptr;
}
} // namespace

bool FakeServer::useTls()
{
    const TestCertificate *made = testCertificate();
    // A key file that could not be parsed gives a null key without failing testCertificate(), so
    // it is checked here.
    if (!made || made->second.isNull())
        return false;
    // The server must know its certificate before it listens: start again, on a new port.
    m_held.clear();
    start(made);
    m_tls = true;
    return m_port != 0;
}

QUrl FakeServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port));
}

QUrl FakeServer::url(const QString &pathAndQuery) const
{
    // Plain concatenation: the argument has to bring its own leading slash, as "/a?b=1" does.
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void FakeServer::on(const QByteArray &method, const QString &path, ScriptedReply reply)
{
    onSequence(method, path, {std::move(reply)});
}

void FakeServer::onSequence(const QByteArray &method, const QString &path, QList<ScriptedReply> replies)
{
    // Upper case lets a script for "get" match a GET request. `replies` needs at least one entry,
    // because handle() falls back on the last one.
    m_routes.push_back(Route{method.toUpper(), path, std::move(replies)});
}

FakeServer::Route *FakeServer::match(const RecordedRequest &request)
{
    // Walks from the newest route to the oldest, so a test can override an earlier script by
    // adding another. The pointer returned is good only until the next route is added, which may
    // move the vector's contents.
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
    // Logging and the signal come before the route is chosen, so a directly connected slot already
    // sees the request in the log and can still script its answer.
    m_log.append(request);
    Q_EMIT requestReceived();

    ScriptedReply reply = ScriptedReply::text(404, "not found");
    if (Route *route = match(request)) {
        // With three replies, successive requests get indexes 0, 1, 2, 2 and so on.
        const qsizetype index = std::min(route->served, route->replies.size() - 1);
        reply = route->replies.at(index);
        ++route->served;
    }
    // The responder can only be moved, while the lambda in respond() must be copyable for the
    // timer; sharing it serves both that and m_held.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    if (reply.neverAnswer) {
        m_held.push_back({held, request.body});
        return;
    }
    respond(held, reply);
}

int FakeServer::answerHeld(const QByteArray &needle, const ScriptedReply &reply)
{
    int answered = 0;
    for (auto held = m_held.begin(); held != m_held.end();) {
        if (!held->body.contains(needle)) {
            ++held;
            continue;
        }
        // The entry can be erased even if this reply is delayed, since the pending answer holds
        // its own reference to the responder.
        respond(held->responder, reply);
        held = m_held.erase(held);
        ++answered;
    }
    return answered;
}

void FakeServer::respond(const std::shared_ptr<QHttpServerResponder> &held, const ScriptedReply &reply)
{
    // The client may hang up while a delayed answer waits; never write to its closed socket.
    QPointer<QTcpSocket> socket(held->socket());
    auto answer = [held, reply, socket] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        held->writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        // The answer is written piece by piece, so the length is given by hand; it tells the
        // client where the body ends on a connection that stays open.
        held->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        for (const auto &[name, value] : reply.headers)
            held->writeHeader(name, value);
        held->writeBody(reply.body);
    };
    // With `this` as context, a pending answer is dropped when the fake server is destroyed.
    if (reply.delay.count() > 0)
        QTimer::singleShot(reply.delay, this, answer);
    else
        answer();
}

bool FakeServer::waitForRequests(qsizetype count, std::chrono::milliseconds limit)
{
    // Counts what is in the log, not what arrives after the call: with two requests already
    // logged, waiting for two returns at once. Call clearLog() first to wait for new ones.
    return waitUntil([this, count] { return m_log.size() >= count; }, limit);
}

} // namespace testsupport
