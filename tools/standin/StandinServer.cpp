/*
 * Answers HTTPS requests on the loopback address from a script or from built-in routes. No route
 * is registered with the HTTP server, so its missing handler passes each request to dispatch(),
 * which logs it, lets route() choose an Answer and gives that to send(). A matching script rule
 * can replace many built-in answers, but on signed routes the signature check comes first. Answers
 * are plain values built by json(), error(), redirect() and scripted(); only a chat completion may
 * take the responder and write for itself. Signing secret and refresh tokens are loaded in the
 * constructor, so they are in place before listen() opens a port.
 */
#include "StandinServer.h"

#include "Certificate.h"

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;
using httpkit::RecordedRequest;

namespace {
constexpr auto googleDomain = ".apps.googleusercontent.com"_L1;
} // namespace

StandinServer::StandinServer(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_server(std::make_unique<QHttpServer>())
{
    if (!m_options.keepIn.isEmpty()) {
        QDir().mkpath(m_options.keepIn);
        QFile secretFile(m_options.keepIn + u"/secret"_s);
        QByteArray secret;
        if (secretFile.open(QIODevice::ReadOnly))
            secret = secretFile.readAll();
        // A missing or short secret is replaced, and tokens signed with the former one then no
        // longer verify. QSaveFile puts the new file in place only at commit(), so an interrupted
        // write leaves the old one. If writing fails, the new secret still serves for this run.
        if (secret.size() < 32) {
            secret = Jwt::randomText(32).toLatin1();
            QSaveFile written(secretFile.fileName());
            if (written.open(QIODevice::WriteOnly)) {
                written.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                written.write(secret);
                written.commit();
            }
        }
        m_jwt = Jwt(secret);
        QFile tokens(m_options.keepIn + u"/refresh-tokens.json"_s);
        if (tokens.open(QIODevice::ReadOnly)) {
            const QJsonObject kept = QJsonDocument::fromJson(tokens.readAll()).object();
            for (auto it = kept.constBegin(); it != kept.constEnd(); ++it)
                m_refreshTokens.insert(it.key(), it.value().toString());
        }
    }
    const LoopbackCertificate made = LoopbackCertificate::make();
    m_certificate = made.certificate;
    m_server->sslSetup(made.certificate, made.key);
    m_server->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        dispatch(RecordedRequest::of(request), std::move(responder));
    });
}

StandinServer::~StandinServer()
{
    // Lets go of the responders kept by hanging answers while the HTTP server still exists;
    // members are destroyed only after this body.
    m_held.clear();
}

quint16 StandinServer::listen(quint16 port)
{
    m_port = quint16(m_server->listen(QHostAddress::LocalHost, port));
    // The second port is opened only once the first one listens, and the system chooses it. The
    // return value tells of the first port alone.
    if (m_port != 0)
        m_otherPort = quint16(m_server->listen(QHostAddress::LocalHost, 0));
    return m_port;
}

QUrl StandinServer::baseUrl() const
{
    return QUrl(u"https://127.0.0.1:%1"_s.arg(m_port));
}

QUrl StandinServer::otherOriginUrl() const
{
    return QUrl(u"https://127.0.0.1:%1"_s.arg(m_otherPort));
}

// Rewrites the whole map as one JSON object of token to user, the form the constructor reads back.
// Without a folder to keep it in, nothing is written.
void StandinServer::keepRefreshTokens() const
{
    if (m_options.keepIn.isEmpty())
        return;
    QJsonObject kept;
    for (auto it = m_refreshTokens.constBegin(); it != m_refreshTokens.constEnd(); ++it)
        kept.insert(it.key(), it.value());
    QSaveFile file(m_options.keepIn + u"/refresh-tokens.json"_s);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(kept).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

// Turns the client id round into a reverse-domain scheme:
// "standin-test.apps.googleusercontent.com" loses the domain, leaving "standin-test", and becomes
// "com.googleusercontent.apps.standin-test". The mid(1) drops the domain's leading dot, which
// would otherwise give an empty label in the split.
QString StandinServer::callbackScheme(const QString &googleClientId)
{
    QString id = googleClientId;
    id.remove(googleDomain);
    QStringList labels = QString(googleDomain).mid(1).split(u'.');
    std::reverse(labels.begin(), labels.end());
    return labels.join(u'.') + u'.' + id;
}

QString StandinServer::redirectUri() const
{
    return callbackScheme(m_options.googleClientId) + u":/oauth2redirect"_s;
}

void StandinServer::dispatch(const RecordedRequest &request, QHttpServerResponder &&responder)
{
    m_log.append(request);
    // The request is already in the log here but not yet answered, so a directly connected slot
    // sees it in requests() before the client gets a reply.
    Q_EMIT requestReceived();
    // route() receives this pointer by reference, and chatCompletions() may move it away to
    // stream. An empty pointer afterwards means the reply is already being written: "stream" is
    // printed and send() is skipped.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    Answer answer = route(request, held);
    if (m_options.printRequests) {
        QTextStream(stdout) << "[Standin] " << request.method << ' ' << request.path << ' '
                            << (held ? QString::number(answer.status) : u"stream"_s) << Qt::endl;
    }
    if (held)
        send(std::move(held), std::move(answer));
}

StandinServer::Answer StandinServer::route(const RecordedRequest &request,
                                           std::shared_ptr<QHttpServerResponder> &responder)
{
    // The rule is looked up once for all routes, but each branch decides what it does with it. The
    // order of the branches is therefore the order of precedence between script and built-in
    // answers.
    const ScriptRule *rule = matchRule(request);
    const QString &path = request.path;
    const QByteArray &method = request.method;
    if (path == u"/chat/completions"_s && method == "POST") {
        if (auto refused = checkSigned(request))
            return *refused;
        return chatCompletions(request, rule, responder);
    }
    if (path == u"/videos"_s && method == "POST") {
        if (auto refused = checkSigned(request))
            return *refused;
        return videoRequest(request, rule);
    }
    // With a rule this branch is skipped, and the request reaches the scripted answer further
    // down.
    if (path.startsWith(u"/videos/"_s) && method == "GET" && !rule) {
        if (auto refused = checkSigned(request))
            return *refused;
        return videoJob(request);
    }
    // Clips are served before any rule is considered, so a script cannot replace them here. The 7
    // is the length of "/clips/".
    if (path.startsWith(u"/clips/"_s) && method == "GET")
        return clip(path.mid(7));
    if (isConnectorRoute(request)) {
        QString user;
        if (auto refused = checkConnectorSigned(request, &user))
            return *refused;
        return rule ? scripted(*rule) : connectorRoute(request, user);
    }
    if (isDevRoute(request)) {
        QString user;
        if (auto refused = checkDevSigned(request, &user))
            return *refused;
        return rule ? scripted(*rule) : devRoute(request, user);
    }
    if (path == u"/auth/mcp/higgsfield/start"_s && method == "GET")
        return mcpSignInPage();
    if (path.startsWith(u"/signin-page/"_s) && method == "GET" && !rule)
        return signInPage(path.mid(13));
    // From here on a rule wins over the built-in route. The branches above either handled the rule
    // themselves or ignore it.
    if (rule)
        return scripted(*rule);
    // The health address asked by /doctor: unsigned, as the application sends it.
    if (path == u"/health"_s && method == "GET")
        return json(200, QJsonObject{{u"ok"_s, true}, {u"keyConfigured"_s, true}});
    if (path == u"/chats"_s || path.startsWith(u"/chats/"_s))
        return chatSync(request);
    if (path == u"/auth/providers"_s && method == "GET")
        return providers();
    if (path == u"/native/login"_s && method == "GET")
        return nativeLogin(request);
    if (path == u"/cli/token"_s && method == "POST")
        return cliToken(request);
    if (path == u"/test/google/auth"_s && method == "GET")
        return googleAuth(request);
    if (path == u"/test/google/token"_s && method == "POST")
        return googleToken(request);
    return error(404, u"The stand-in has no route for "_s + QString::fromLatin1(method) + u' ' + path + u'.');
}

// Returns a pointer into m_rules, valid only until the script is replaced. The first match wins,
// so a narrow rule has to stand before a general one. Paths are compared whole, not as prefixes.
const ScriptRule *StandinServer::matchRule(const RecordedRequest &request) const
{
    const QJsonObject body = request.json().object();
    const QString lastText = lastUserText(body);
    const QString toolResult = endingToolResult(body);
    for (const ScriptRule &rule : m_rules) {
        // The text condition looks in the last user message and in "prompt", so one key serves
        // both chat and video requests. A body that is not a JSON object reads as an empty one,
        // and model or text conditions then fail.
        if ((rule.method.isEmpty() || rule.method == request.method)
            && (rule.path.isEmpty() || rule.path == request.path)
            && (rule.model.isEmpty() || rule.model == body.value(u"model"_s).toString())
            && (rule.text.isEmpty() || lastText.contains(rule.text)
                || body.value(u"prompt"_s).toString().contains(rule.text))
            && (rule.toolResult.isEmpty() || (!toolResult.isNull() && toolResult.contains(rule.toolResult))))
            return &rule;
    }
    return nullptr;
}

// Returns the refusal to send, or nothing when the request may go on; callers must return a
// refusal at once. The 7 is the length of "Bearer ".
std::optional<StandinServer::Answer> StandinServer::checkSigned(const RecordedRequest &request) const
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer ") || !m_jwt.verify(QString::fromLatin1(authorization.mid(7))))
        return error(401, u"Sign in again: the request carries no live token of this server."_s);
    // Asked of requests without a body too, such as a GET. The prefix test lets "application/json;
    // charset=utf-8" through.
    if (!request.header("Content-Type").startsWith("application/json"))
        return error(401, u"The request is not marked as JSON."_s);
    if (request.header("X-Vantry-Client") != "mac-direct")
        return error(401, u"The request does not say which client sends it."_s);
    return std::nullopt;
}

void StandinServer::send(std::shared_ptr<QHttpServerResponder> responder, Answer answer)
{
    // Keeping the responder in m_held leaves the request open with no answer until the server is
    // destroyed.
    if (answer.hang) {
        m_held.push_back(std::move(responder));
        return;
    }
    // The client may hang up while a delayed answer waits; never write to its closed socket.
    QPointer<QTcpSocket> socket(responder->socket());
    // Everything is captured by value because the write may run after send() has returned. The
    // QPointer turns null if the socket is deleted in the meantime.
    auto write = [responder, answer, socket] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        responder->writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
        responder->writeHeader("Content-Length", QByteArray::number(answer.body.size()));
        if (!answer.contentType.isEmpty())
            responder->writeHeader("Content-Type", answer.contentType);
        for (const auto &[name, value] : answer.headers)
            responder->writeHeader(name, value);
        responder->writeBody(answer.body);
    };
    // Using this as the timer's context drops the pending write if the server is destroyed first.
    // Without a delay the answer is written at once, not through the event loop.
    if (answer.delay.count() > 0)
        QTimer::singleShot(answer.delay, this, write);
    else
        write();
}

// A "body" overrides the "message", and a rule with neither gives just its status with an empty
// body. Delay and hang apply in all these cases.
StandinServer::Answer StandinServer::scripted(const ScriptRule &rule)
{
    Answer answer = rule.message ? error(rule.status, *rule.message) : json(rule.status, {});
    if (rule.body) {
        // A text body is sent as its bare characters, without JSON quotes, so a script can also
        // send a reply that is not JSON.
        answer.body = rule.body->isObject() ? QJsonDocument(rule.body->toObject()).toJson(QJsonDocument::Compact)
            : rule.body->isArray()          ? QJsonDocument(rule.body->toArray()).toJson(QJsonDocument::Compact)
                                            : rule.body->toString().toUtf8();
    } else if (!rule.message) {
        // json() above has put "{}" here, which has to go for a rule without body and message.
        answer.body.clear();
    }
    answer.delay = rule.delay;
    answer.hang = rule.hang;
    return answer;
}

StandinServer::Answer StandinServer::json(int status, const QJsonObject &body)
{
    Answer answer;
    answer.status = status;
    answer.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return answer;
}

StandinServer::Answer StandinServer::error(int status, const QString &message)
{
    return json(status, QJsonObject{{u"error"_s, QJsonObject{{u"message"_s, message}}}});
}

StandinServer::Answer StandinServer::redirect(const QUrl &location)
{
    Answer answer;
    answer.status = 302;
    // An empty content type makes send() leave that header out, as a redirect carries no body.
    answer.contentType.clear();
    answer.headers.append({"Location", location.toEncoded()});
    return answer;
}
