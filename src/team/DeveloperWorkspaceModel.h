#pragma once

#include "team/DeveloperRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class GoogleOAuth;
class QNetworkAccessManager;

// The developer workspace sheet's state for one showing, and its requests to the server's "/dev"
// endpoints. Every user action runs through perform(), one at a time; a failure lands in the
// status line. When the signed-in account changes, the lists and the token are cleared and the
// sheet is asked to close. Main thread.
class DeveloperWorkspaceModel final : public QObject
{
    Q_OBJECT
    // The status line: the last action's failure or its own message.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // An action runs; the sheet's controls are disabled meanwhile.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The organisation has a team workspace: the team section shows.
    Q_PROPERTY(bool teamEnabled READ teamEnabled NOTIFY teamEnabledChanged)
    // The MCP registration form. The token lives only here: never written anywhere or logged.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY endpointChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    // The registered MCP servers, in the server's order: maps of "id", "name" and "endpoint".
    Q_PROPERTY(QVariantList connectionRows READ connectionRows NOTIFY connectionsChanged)

public:
    struct Services {
        QNetworkAccessManager *network = nullptr;
        GoogleOAuth *signIn = nullptr;
        // The server's base address; empty when none is configured.
        QString serverAddress;
        // The host of the server's own sign-in pages.
        QString authPagesHost;
    };

    explicit DeveloperWorkspaceModel(Services services, QObject *parent = nullptr);
    ~DeveloperWorkspaceModel() override;

    [[nodiscard]] const QString &status() const { return m_status; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool teamEnabled() const { return m_teamEnabled; }
    [[nodiscard]] const QString &name() const { return m_name; }
    void setName(const QString &name);
    [[nodiscard]] const QString &endpoint() const { return m_endpoint; }
    void setEndpoint(const QString &endpoint);
    [[nodiscard]] const QString &token() const { return m_token; }
    void setToken(const QString &token);
    [[nodiscard]] const QList<DeveloperMCPConnection> &connections() const { return m_connections; }
    [[nodiscard]] QVariantList connectionRows() const;

    // Sends one request to the server and returns the reply's object (empty when the body is not
    // one). Throws the route's errors, GoogleOAuthError::accountChanged when the signed-in account
    // is missing or changes before the reply is used, DeveloperRequestError for a refusal or an
    // address that cannot be formed, and transport failures unchanged.
    QCoro::Task<QJsonObject> call(QString path, QByteArray method, std::optional<QJsonObject> body = std::nullopt);

    // Runs `action` unless another one runs: busy meanwhile, the status line cleared first and
    // set to the action's failure. A dropped action leaves everything as it was.
    void perform(std::function<QCoro::Task<>()> action);

    // Whether the organisation has a team workspace, then the registered MCP servers.
    QCoro::Task<> load();
    // Registers the form's MCP server, or opens the sign-in page the server asks for.
    QCoro::Task<> connectServer();
    QCoro::Task<> disconnectServer(QString id);

    // The sheet's actions.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void connectMcp();
    Q_INVOKABLE void disconnectMcp(const QString &id);

Q_SIGNALS:
    void statusChanged();
    void busyChanged();
    void teamEnabledChanged();
    void nameChanged();
    void endpointChanged();
    void tokenChanged();
    void connectionsChanged();
    // The signed-in account changed: the sheet closes.
    void closeRequested();

private:
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);
    void setStatus(const QString &status);
    void setBusy(bool busy);
    void setTeamEnabled(bool enabled);
    void setConnections(QList<DeveloperMCPConnection> connections);
    [[nodiscard]] std::optional<QString> currentAccount() const;
    void sessionChanged();
    void clearForAccountChange();

    Services m_services;
    std::optional<QString> m_account;
    QString m_status;
    bool m_busy = false;
    bool m_teamEnabled = false;
    QString m_name;
    QString m_endpoint;
    QString m_token;
    QList<DeveloperMCPConnection> m_connections;
};
