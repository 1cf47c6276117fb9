#pragma once

#include "kit/RequestLog.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

class QHttpServer;
class QHttpServerResponder;
class QSslCertificate;
class QSslKey;

namespace testsupport {

// One request as the fake server received it.
using RecordedRequest = httpkit::RecordedRequest;

// What the fake server answers.
struct ScriptedReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    bool neverAnswer = false;

    static ScriptedReply json(int status, const QByteArray &body);
    static ScriptedReply json(int status, const QJsonObject &body);
    static ScriptedReply text(int status, const QByteArray &body);
    static ScriptedReply redirect(int status, const QUrl &location);
    // Holds the request open without a byte of answer until the server goes away.
    static ScriptedReply hang();
};

// An HTTP server on 127.0.0.1 with a free port, answering scripted replies by method and path and
// logging every request. Unscripted requests get 404 (and are logged too).
class FakeServer final : public QObject
{
    Q_OBJECT

public:
    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    [[nodiscard]] quint16 port() const { return m_port; }
    // Answers over TLS from now on (on a new port: call it first), with a certificate for
    // 127.0.0.1 that this process trusts, made once per process with the openssl tool. False when
    // no certificate could be made.
    bool useTls();
    // "http://127.0.0.1:<port>" ("https" after useTls())
    [[nodiscard]] QUrl baseUrl() const;
    [[nodiscard]] QUrl url(const QString &pathAndQuery) const;

    // Answers every matching request with `reply`. `method` "*" matches any method; a path ending
    // in "*" matches by prefix. Later scripts take precedence over earlier ones.
    void on(const QByteArray &method, const QString &path, ScriptedReply reply);
    // Answers matching requests with the replies in order; the last one repeats.
    void onSequence(const QByteArray &method, const QString &path, QList<ScriptedReply> replies);

    [[nodiscard]] const QList<RecordedRequest> &requests() const { return m_log.requests(); }
    [[nodiscard]] qsizetype requestCount() const { return m_log.size(); }
    void clearLog() { m_log.clear(); }
    // Answers the held requests (scripted with hang()) whose body contains `needle`, now, with
    // `reply`; how many were answered. Lets a test choose the order in which requests finish.
    int answerHeld(const QByteArray &needle, const ScriptedReply &reply);
    // Runs the event loop until `count` requests arrived; false on time-out.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds limit = std::chrono::seconds(5));

Q_SIGNALS:
    void requestReceived();

private:
    struct Route {
        QByteArray method;
        QString path;
        QList<ScriptedReply> replies;
        qsizetype served = 0;
    };

    // Listens anew; `tls` is the certificate and key to answer with, or null for plain HTTP.
    void start(const std::pair<QSslCertificate, QSslKey> *tls);
    void handle(const RecordedRequest &request, QHttpServerResponder &&responder);
    void respond(const std::shared_ptr<QHttpServerResponder> &held, const ScriptedReply &reply);
    Route *match(const RecordedRequest &request);

    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    bool m_tls = false;
    std::vector<Route> m_routes;
    httpkit::RequestLog m_log;
    struct Held {
        std::shared_ptr<QHttpServerResponder> responder;
        QByteArray body;
    };
    std::vector<Held> m_held;
};

} // namespace testsupport
