#pragma once

#include "connectors/Connector.h"
#include "connectors/ConnectorClient.h"
#include "connectors/PendingToolCall.h"
#include "core/Cancellation.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;

// The work-app connectors of the signed-in user and the tools the server offers for them.
class ConnectorRegistry final : public QObject
{
    Q_OBJECT
    // True while a refresh runs.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Why the last list request failed; empty after a good one.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(int connectedCount READ connectedCount NOTIFY connectorsChanged)
    // The sign-in marks: the connector whose sign-in is under way, the one whose wait ended before
    // it showed as connected, the one whose sign-in came back failed, and the one whose sign-in
    // page no browser opened. Empty for none.
    Q_PROPERTY(QString awaiting READ awaiting NOTIFY signInStateChanged)
    Q_PROPERTY(QString notYetConnected READ notYetConnected NOTIFY signInStateChanged)
    Q_PROPERTY(QString signInFailed READ signInFailed NOTIFY signInStateChanged)
    Q_PROPERTY(QString pageNotOpened READ pageNotOpened NOTIFY signInStateChanged)

public:
    // The tool ran (or failed): the text that goes back to the model.
    struct Finished {
        QString text;
        bool operator==(const Finished &) const = default;
    };
    // Nothing has happened yet; the action waits for the user's approval.
    struct NeedsConfirmation {
        PendingToolCall request;
        bool operator==(const NeedsConfirmation &) const = default;
    };
    using Outcome = std::variant<Finished, NeedsConfirmation>;

    // The pause between two looks of a sign-in wait; it throws CancelledError as soon as the
    // token is cancelled.
    using Pause = std::function<QCoro::Task<>(CancellationToken)>;
    // How often a sign-in wait looks at the list before it gives up.
    static constexpr int signInRefreshes = 30;

    // The connectors under one heading, in list order.
    struct Group {
        QString group;
        QList<Connector> connectors;
        bool operator==(const Group &) const = default;
    };

    // Requests go to the Vantry server through the shared network access.
    explicit ConnectorRegistry(QObject *parent = nullptr);
    // Requests go through `network`, on the route `resolveRoute` gives; `serverAddress` is the
    // configured server address, empty when there is none.
    ConnectorRegistry(QNetworkAccessManager &network, QString serverAddress,
                      ConnectorClient::RouteResolver resolveRoute, QObject *parent = nullptr);
    ~ConnectorRegistry() override;

    static ConnectorRegistry &shared();

    // The connector tools in the chat-completions tool form, in the server's order; empty until
    // the tools have been fetched and whenever no connector is connected.
    [[nodiscard]] const QList<QJsonObject> &toolSchemas() const { return m_toolSchemas; }
    // Whether a tool of that exact name came with the last tool list.
    [[nodiscard]] bool isConnectorTool(const QString &name) const { return m_riskByTool.contains(name); }

    // Replaces the tools with the server's "tools" list: each element that is an object whose
    // "function" is an object with a string "name" becomes a schema, less its "vantry" member, and
    // takes the risk its "vantry"."risk" names (write when it names none); other elements are
    // skipped. A tool named like one of the built-in local tools is dropped: it must never stand
    // in for the local one.
    void replaceTools(const QJsonArray &serverTools);

    // Runs a connector tool on the server. Never throws: every failure is a Finished text that
    // begins with "[error] ". `arguments` is the model's JSON text; anything but an object is sent
    // as an empty object. `confirmed` marks the second call of an approved action.
    QCoro::Task<Outcome> execute(QString tool, QString arguments, bool confirmed, CancellationToken token = {});

    // Reloads the connector list from the server, then the tools of the connected ones. A failed
    // list keeps the one there was and its reason goes to lastError; a failed tool list leaves no
    // connector tools. Without a server address the list and the tools are emptied and nothing is
    // sent. Never throws.
    QCoro::Task<> refresh();
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    // Whether there is a server to list connectors; without one the list stays empty.
    [[nodiscard]] bool hasServer() const { return !m_serverAddress.isEmpty(); }
    // Why the last list request failed, as the user reads it; none after a good one.
    [[nodiscard]] const std::optional<QString> &lastError() const { return m_lastError; }
    [[nodiscard]] QString lastErrorText() const { return m_lastError.value_or(QString()); }

    // Asks the server for the connector's sign-in page and returns its address; it neither opens
    // the page nor marks the sign-in as under way. Clears the not-yet-connected, failed and
    // not-opened marks first. Only an https page without user name or password is taken; anything else throws
    // ConnectorClientError "That connector did not return a sign-in page.".
    QCoro::Task<QUrl> connect(QString slug);
    // Marks the connector's sign-in as under way: ends a running wait, sets `awaiting` and clears
    // the other marks.
    void beginSignIn(const QString &slug);
    // No browser opened the connector's sign-in page: nothing is awaited any more, and the
    // connector is marked so until its next sign-in.
    void signInPageNotOpened(const QString &slug);
    // What the user reads then.
    [[nodiscard]] static QString pageNotOpenedText();
    // Does what beginSignIn() does and starts polling the list: at most 30 refreshes with a pause
    // between two, until the connector shows as connected (`awaiting` cleared) or the refreshes
    // run out (`notYetConnected` set). Returns at once.
    void waitForConnection(const QString &slug);
    // Ends the wait and clears `awaiting`; the other marks stay.
    void stopWaiting();
    // Unlinks the connector on the server, then refreshes. Errors propagate and nothing is refreshed.
    QCoro::Task<> disconnect(QString slug);
    // Replaces the 2 s pause of sign-in waits.
    void setPause(Pause pause) { m_pause = std::move(pause); }

    // The browser's return from a connector's sign-in page: "vantry://connected?app=<slug>", with
    // "status=failed" when the sign-in did not complete. A failed return ends the wait and marks
    // the slug failed; any other starts a wait for it (lower-cased). False, and nothing changes,
    // for any other URL; a return without a usable "app" is taken and ignored.
    bool handleReturn(const QUrl &url);
    [[nodiscard]] const QString &awaiting() const { return m_awaiting; }
    [[nodiscard]] const QString &notYetConnected() const { return m_notYetConnected; }
    [[nodiscard]] const QString &signInFailed() const { return m_signInFailed; }
    [[nodiscard]] const QString &pageNotOpened() const { return m_pageNotOpened; }

    // The connectors known from the server, in its order.
    [[nodiscard]] const QList<Connector> &connectors() const { return m_connectors; }
    // The connectors by heading: headings in the order of their first connector.
    [[nodiscard]] QList<Group> grouped() const;
    [[nodiscard]] int connectedCount() const;
    void setConnectors(QList<Connector> connectors)
    {
        if (connectors == m_connectors)
            return;
        m_connectors = std::move(connectors);
        Q_EMIT connectorsChanged();
    }

Q_SIGNALS:
    void connectorsChanged();
    void isLoadingChanged();
    void lastErrorChanged();
    void signInStateChanged();

private:
    QCoro::Task<> refreshTools();
    QCoro::Task<> waitUntilConnected(QString slug, CancellationToken token);
    // Sets the sign-in marks at once (a null string clears one).
    void setMarks(QString awaiting, QString notYetConnected, QString signInFailed, QString pageNotOpened);
    void setLastError(std::optional<QString> error);
    void setLoading(bool loading);

    QNetworkAccessManager &m_network;
    QString m_serverAddress;
    ConnectorClient::RouteResolver m_resolveRoute;
    QList<QJsonObject> m_toolSchemas;
    QHash<QString, ConnectorRisk> m_riskByTool;
    QList<Connector> m_connectors;
    std::optional<QString> m_lastError;
    bool m_isLoading = false;
    QString m_awaiting;
    QString m_notYetConnected;
    QString m_signInFailed;
    QString m_pageNotOpened;
    // The running wait's token; cancelling it ends that wait.
    std::optional<CancellationToken> m_wait;
    Pause m_pause;
};
