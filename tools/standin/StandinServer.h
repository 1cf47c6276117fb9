#pragma once

#include "ConnectorScript.h"
#include "DevScript.h"
#include "Jwt.h"
#include "Script.h"
#include "kit/RequestLog.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

class QHttpServer;
class QHttpServerResponder;

// A local stand-in for the Vantry server: HTTPS on 127.0.0.1 with a certificate made at start,
// answering chat completions with an echo of the user's last text or with scripted replies, the
// Microsoft sign-in broker with a test user, and test routes in place of Google's sign-in. It
// shares no code with the application, so it cannot share the application's mistakes.
class StandinServer final : public QObject
{
    Q_OBJECT

public:
    struct Options {
        // The Google client id the application uses; sign-ins return to the scheme made from it.
        QString googleClientId = QStringLiteral("standin-test.apps.googleusercontent.com");
        // The "aud" of the tokens the broker issues.
        QString brokerClientId = QStringLiteral("vantry-desktop");
        // Prints one line per request (method, path and status; never a query or a header).
        bool printRequests = false;
        // Chat sync: entries per change-list page, and the most live chats an account may keep
        // (0: no limit).
        int syncPageSize = 100;
        int syncChatLimit = 0;
        // A folder where the signing secret and the refresh tokens outlive the process, so
        // sessions signed in before a restart still hold; empty: they last this run only.
        QString keepIn;
    };

    explicit StandinServer(Options options, QObject *parent = nullptr);
    ~StandinServer() override;

    // Listens on 127.0.0.1 (any free port for 0); the port, or 0 when it cannot listen. A second
    // free port serves the same routes as another origin.
    quint16 listen(quint16 port = 0);
    [[nodiscard]] QUrl baseUrl() const;
    [[nodiscard]] QUrl otherOriginUrl() const;
    [[nodiscard]] const QSslCertificate &certificate() const { return m_certificate; }

    void setScript(QList<ScriptRule> rules) { m_rules = std::move(rules); }
    void setConnectorScript(ConnectorScript script) { m_connectors = std::move(script); }
    void setDevScript(DevScript script)
    {
        m_dev = std::move(script);
        m_devAccepted.clear();
    }
    // The developer workspace as the routes have left it.
    [[nodiscard]] const DevScript &devState() const { return m_dev; }
    [[nodiscard]] const QList<httpkit::RecordedRequest> &requests() const { return m_log.requests(); }

    // The callback scheme of the Google client id, and the redirect URI made from it.
    [[nodiscard]] static QString callbackScheme(const QString &googleClientId);
    [[nodiscard]] QString redirectUri() const;
    // Makes every refresh token issued so far unknown, as when the user revokes access.
    void revokeRefreshTokens() { m_refreshTokens.clear(); }
    void setSyncPageSize(int size) { m_options.syncPageSize = size; }
    void setSyncChatLimit(int limit) { m_options.syncChatLimit = limit; }
    // The account's synced chats as the server keeps them, tombstones included, by id.
    [[nodiscard]] QHash<QString, QJsonObject> syncedChats(const QString &account) const;
    // Keeps a chat for the account as if it had been uploaded (benchmarks fill the server so).
    void seedSyncedChat(const QString &account, const QJsonObject &chat);
    // An ID token of the Google test user, as its sign-in would give (benchmarks skip the sign-in).
    [[nodiscard]] QString googleIdToken() { return googleTokens({}).value(QStringLiteral("id_token")).toString(); }

    // The users the sign-ins sign in.
    static constexpr char microsoftUser[] = "standin-microsoft-user";
    static constexpr char googleUser[] = "standin-google-user";

Q_SIGNALS:
    void requestReceived();

private:
    struct Answer {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        std::chrono::milliseconds delay{0};
        bool hang = false;
    };
    struct PendingCode {
        QString challenge;
        QString nonce;
        bool developer = false;
        QDateTime expires;
    };

    void dispatch(const httpkit::RecordedRequest &request, QHttpServerResponder &&responder);
    Answer route(const httpkit::RecordedRequest &request, std::shared_ptr<QHttpServerResponder> &responder);
    void send(std::shared_ptr<QHttpServerResponder> responder, Answer answer);
    [[nodiscard]] const ScriptRule *matchRule(const httpkit::RecordedRequest &request) const;
    [[nodiscard]] std::optional<Answer> checkSigned(const httpkit::RecordedRequest &request) const;

    // Chat completions.
    // The text of the last user message of a chat-completions body, its text parts joined.
    [[nodiscard]] static QString lastUserText(const QJsonObject &body);
    // The text of the tool message a chat-completions body ends with; a null string when it ends
    // with another message.
    [[nodiscard]] static QString endingToolResult(const QJsonObject &body);
    Answer chatCompletions(const httpkit::RecordedRequest &request, const ScriptRule *rule,
                           std::shared_ptr<QHttpServerResponder> &responder);
    void stream(std::shared_ptr<QHttpServerResponder> responder, const QJsonObject &message, const QString &model);

    // Video generation: part requests, jobs and their content, and clips served unsigned.
    Answer videoRequest(const httpkit::RecordedRequest &request, const ScriptRule *rule);
    Answer videoJob(const httpkit::RecordedRequest &request);
    [[nodiscard]] Answer clip(const QString &id) const;
    [[nodiscard]] QUrl clipUrl(const QUrl &origin, const QString &id) const;
    // Connectors and their tools; a scripted rule may stand in for the answer of a signed request.
    [[nodiscard]] static bool isConnectorRoute(const httpkit::RecordedRequest &request);
    [[nodiscard]] std::optional<Answer> checkConnectorSigned(const httpkit::RecordedRequest &request,
                                                             QString *user) const;
    Answer connectorRoute(const httpkit::RecordedRequest &request, const QString &user);
    // Connector sign-in: the page a connect hands out (for the browser, unsigned), linking and
    // unlinking a user's connector. A slug is one raw path segment.
    Answer connectStart(const QString &slug, const httpkit::RecordedRequest &request, const QString &user);
    Answer signInPage(const QString &id);
    Answer disconnectConnector(const QString &slug, const QString &user);
    // The user's list, showing connected what waited long enough since its sign-in.
    Answer connectorList(const QString &user);

    // The developer workspace; a scripted rule may stand in for the answer of a signed request.
    [[nodiscard]] static bool isDevRoute(const httpkit::RecordedRequest &request);
    [[nodiscard]] std::optional<Answer> checkDevSigned(const httpkit::RecordedRequest &request, QString *user) const;
    Answer devRoute(const httpkit::RecordedRequest &request, const QString &user);
    Answer devRegister(const httpkit::RecordedRequest &request, const QString &user);
    [[nodiscard]] Answer mcpSignInPage() const;
    Answer devTeam(const httpkit::RecordedRequest &request, const QString &user);
    Answer devMembers(const QJsonObject &body);
    [[nodiscard]] Answer devTeamChats(const httpkit::RecordedRequest &request) const;

    // The Microsoft broker.
    Answer providers() const;
    Answer nativeLogin(const httpkit::RecordedRequest &request);
    Answer cliToken(const httpkit::RecordedRequest &request);
    // Google's test routes.
    Answer googleAuth(const httpkit::RecordedRequest &request);
    Answer googleToken(const httpkit::RecordedRequest &request);
    [[nodiscard]] QJsonObject googleTokens(const QString &nonce);

    // Chat sync, per account of the bearer token.
    struct SyncEntry {
        QJsonObject chat; // the whole chat; for a tombstone only id, updatedAt and deleted
        qint64 updatedAt = 0;
        bool deleted = false;
        qint64 sequence = 0; // when it last changed, in the order of all changes
    };
    Answer chatSync(const httpkit::RecordedRequest &request);
    Answer syncList(QHash<QString, SyncEntry> &chats, const httpkit::RecordedRequest &request) const;
    Answer syncPut(QHash<QString, SyncEntry> &chats, const QString &id, const httpkit::RecordedRequest &request);
    Answer syncDelete(QHash<QString, SyncEntry> &chats, const QString &id, const httpkit::RecordedRequest &request);
    void tombstone(SyncEntry &entry, const QString &id, qint64 updatedAt);

    // A rule's status with its "message" as an error body, its "body" as it is, or no body.
    [[nodiscard]] static Answer scripted(const ScriptRule &rule);
    [[nodiscard]] static Answer json(int status, const QJsonObject &body);
    [[nodiscard]] static Answer error(int status, const QString &message);
    [[nodiscard]] static Answer redirect(const QUrl &location);

    Options m_options;
    std::unique_ptr<QHttpServer> m_server;
    QSslCertificate m_certificate;
    quint16 m_port = 0;
    quint16 m_otherPort = 0;
    struct VideoJob {
        VideoAnswer answer;
        int polls = 0;
    };
    QHash<QString, VideoJob> m_videoJobs;
    int m_videoCount = 0;
    void keepRefreshTokens() const;

    Jwt m_jwt;
    QList<ScriptRule> m_rules;
    ConnectorScript m_connectors;
    DevScript m_dev;
    QSet<QString> m_devAccepted;
    int m_devCount = 0;
    struct SignInPage {
        QString user;
        QString slug;
    };
    QHash<QString, SignInPage> m_signInPages; // page id -> whose sign-in of which connector
    QHash<QString, QHash<QString, int>> m_listsUntilConnected; // user -> slug -> lists left
    httpkit::RequestLog m_log;
    QHash<QString, PendingCode> m_brokerCodes;
    QHash<QString, PendingCode> m_googleCodes;
    QHash<QString, QString> m_refreshTokens; // token -> user
    QHash<QString, QHash<QString, SyncEntry>> m_syncedChats; // account -> id -> chat
    qint64 m_syncSequence = 0;
    std::vector<std::shared_ptr<QHttpServerResponder>> m_held;
};
