#pragma once

#include "team/DeveloperRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ChatSync;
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

    // The team: the user's role, the managed-chat notice and whether it was accepted.
    Q_PROPERTY(QString teamRole READ teamRole NOTIFY teamRoleChanged)
    // "Team settings · " and the role; management shows for any role but "member".
    Q_PROPERTY(QString teamHeading READ teamHeading NOTIFY teamRoleChanged)
    Q_PROPERTY(bool managesTeam READ managesTeam NOTIFY teamRoleChanged)
    Q_PROPERTY(QString teamNotice READ teamNotice NOTIFY teamNoticeChanged)
    Q_PROPERTY(bool teamAccepted READ teamAccepted NOTIFY teamAcceptedChanged)
    // The members as rows: "email", "line" (the selectable text), "roleLabel" (empty: no role
    // button) and "remove"; and their e-mails for the member picker.
    Q_PROPERTY(QVariantList memberRows READ memberRows NOTIFY peopleChanged)
    Q_PROPERTY(QStringList memberEmails READ memberEmails NOTIFY peopleChanged)
    Q_PROPERTY(QString newEmails READ newEmails WRITE setNewEmails NOTIFY newEmailsChanged)
    // A member awaits the removal dialog's answer; the dialog's destructive button label.
    Q_PROPERTY(bool removalPending READ removalPending NOTIFY removePersonChanged)
    Q_PROPERTY(QString removalLabel READ removalLabel NOTIFY removePersonChanged)

    // Assigning: the chosen member and connector, the custom MCP fields, the offered slugs.
    Q_PROPERTY(QString selectedMember READ selectedMember WRITE setSelectedMember NOTIFY selectedMemberChanged)
    Q_PROPERTY(QStringList connectorSlugs READ connectorSlugs NOTIFY connectorSlugsChanged)
    Q_PROPERTY(QString selectedConnector READ selectedConnector WRITE setSelectedConnector NOTIFY
                   selectedConnectorChanged)
    // Where the choices stand in the pickers' lists; -1 when not listed.
    Q_PROPERTY(int selectedMemberIndex READ selectedMemberIndex NOTIFY selectedMemberChanged)
    Q_PROPERTY(int selectedConnectorIndex READ selectedConnectorIndex NOTIFY selectedConnectorChanged)
    Q_PROPERTY(QString assignedName READ assignedName WRITE setAssignedName NOTIFY assignedNameChanged)
    Q_PROPERTY(QString assignedEndpoint READ assignedEndpoint WRITE setAssignedEndpoint NOTIFY
                   assignedEndpointChanged)
    // The user's own assignments: "id", "name" and "actionLabel".
    Q_PROPERTY(QVariantList assignmentRows READ assignmentRows NOTIFY assignmentsChanged)

    // A member's team chats: the heading, the chats as "id" and "label", more pages, the transcript.
    Q_PROPERTY(QString chatMember READ chatMember NOTIFY chatMemberChanged)
    Q_PROPERTY(QString teamChatTitle READ teamChatTitle NOTIFY teamChatTitleChanged)
    Q_PROPERTY(QVariantList teamChatRows READ teamChatRows NOTIFY teamChatsChanged)
    Q_PROPERTY(bool moreChats READ moreChats NOTIFY moreChatsChanged)
    Q_PROPERTY(QString teamChatText READ teamChatText NOTIFY teamChatTextChanged)

public:
    // A connector's browser sign-in as the connector registry runs it: `connect` asks the server
    // for the slug's sign-in page, `beginSignIn` marks the slug as awaiting the browser's return.
    struct ConnectorSignIn {
        std::function<QCoro::Task<QUrl>(QString slug)> connect;
        std::function<void(QString slug)> beginSignIn;
    };

    struct Services {
        QNetworkAccessManager *network = nullptr;
        GoogleOAuth *signIn = nullptr;
        // The server's base address; empty when none is configured.
        QString serverAddress;
        // The host of the server's own sign-in pages.
        QString authPagesHost;
        // Accepting the team notice starts a round here; none starts without it.
        ChatSync *sync = nullptr;
        // The connector registry's; without it, authorizing an assigned connector fails with a message.
        ConnectorSignIn connectors;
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

    [[nodiscard]] const QString &teamRole() const { return m_teamRole; }
    [[nodiscard]] QString teamHeading() const;
    [[nodiscard]] bool managesTeam() const;
    [[nodiscard]] const QString &teamNotice() const { return m_teamNotice; }
    [[nodiscard]] bool teamAccepted() const { return m_teamAccepted; }
    [[nodiscard]] const QList<DeveloperTeamPerson> &people() const { return m_people; }
    [[nodiscard]] QVariantList memberRows() const;
    [[nodiscard]] QStringList memberEmails() const;
    [[nodiscard]] const QString &newEmails() const { return m_newEmails; }
    void setNewEmails(const QString &emails);
    [[nodiscard]] const std::optional<DeveloperTeamPerson> &removePerson() const { return m_removePerson; }
    [[nodiscard]] bool removalPending() const { return m_removePerson.has_value(); }
    [[nodiscard]] QString removalLabel() const;
    [[nodiscard]] const QString &selectedMember() const { return m_selectedMember; }
    void setSelectedMember(const QString &email);
    [[nodiscard]] const QStringList &connectorSlugs() const { return m_connectorSlugs; }
    [[nodiscard]] const QString &selectedConnector() const { return m_selectedConnector; }
    void setSelectedConnector(const QString &slug);
    [[nodiscard]] int selectedMemberIndex() const { return int(memberEmails().indexOf(m_selectedMember)); }
    [[nodiscard]] int selectedConnectorIndex() const { return int(m_connectorSlugs.indexOf(m_selectedConnector)); }
    [[nodiscard]] const QString &assignedName() const { return m_assignedName; }
    void setAssignedName(const QString &name);
    [[nodiscard]] const QString &assignedEndpoint() const { return m_assignedEndpoint; }
    void setAssignedEndpoint(const QString &endpoint);
    [[nodiscard]] const QList<DeveloperAssignment> &assignments() const { return m_assignments; }
    [[nodiscard]] QVariantList assignmentRows() const;
    [[nodiscard]] const QString &chatMember() const { return m_chatMember; }
    [[nodiscard]] const QString &teamChatTitle() const { return m_teamChatTitle; }
    [[nodiscard]] const QList<DeveloperTeamChat> &teamChats() const { return m_teamChats; }
    [[nodiscard]] QVariantList teamChatRows() const;
    [[nodiscard]] qint64 chatCursor() const { return m_chatCursor; }
    [[nodiscard]] bool moreChats() const { return m_moreChats; }
    [[nodiscard]] const QString &teamChatText() const { return m_teamChatText; }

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

    // The whole team state from the server, each key with its fallback.
    QCoro::Task<> loadTeam();
    QCoro::Task<> acceptNotice();
    QCoro::Task<> addMembers();
    // Changes a member's role or removes them ("role" or "remove"), then reloads the team.
    QCoro::Task<> memberAction(QString action, QString email, QString role);
    QCoro::Task<> assignConnectorToMember();
    QCoro::Task<> assignMcpToMember();
    // Opens the connector's sign-in page from the registry, if it is one to open.
    QCoro::Task<> authorize(QString slug);
    QCoro::Task<> setUpMcp(DeveloperAssignment assignment);
    QCoro::Task<> dismiss(QString id);
    // One page of the chosen member's chats from `cursor` (0: the first page replaces the list).
    QCoro::Task<> loadTeamChats(qint64 cursor);
    QCoro::Task<> readTeamChat(QString id);
    QCoro::Task<> startReadingChats(QString email);

    // The sheet's actions.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void connectMcp();
    Q_INVOKABLE void disconnectMcp(const QString &id);
    Q_INVOKABLE void accept();
    Q_INVOKABLE void addTypedMembers();
    Q_INVOKABLE void changeRole(const QString &email);
    // The removal dialog: asked for by a member row, then confirmed or cancelled.
    Q_INVOKABLE void askRemoval(const QString &email);
    Q_INVOKABLE void confirmRemoval();
    Q_INVOKABLE void cancelRemoval();
    Q_INVOKABLE void assignConnector();
    Q_INVOKABLE void assignMcp();
    // "Authorize my account" or "Set up my MCP", as the assignment is.
    Q_INVOKABLE void completeAssignment(const QString &id);
    Q_INVOKABLE void dismissAssignment(const QString &id);
    Q_INVOKABLE void readTeamChats(const QString &email);
    Q_INVOKABLE void loadMoreChats();
    Q_INVOKABLE void readChat(const QString &id);

Q_SIGNALS:
    void statusChanged();
    void busyChanged();
    void teamEnabledChanged();
    void nameChanged();
    void endpointChanged();
    void tokenChanged();
    void connectionsChanged();
    void teamRoleChanged();
    void teamNoticeChanged();
    void teamAcceptedChanged();
    void peopleChanged();
    void newEmailsChanged();
    void removePersonChanged();
    void selectedMemberChanged();
    void connectorSlugsChanged();
    void selectedConnectorChanged();
    void assignedNameChanged();
    void assignedEndpointChanged();
    void assignmentsChanged();
    void chatMemberChanged();
    void teamChatTitleChanged();
    void teamChatsChanged();
    void chatCursorChanged();
    void moreChatsChanged();
    void teamChatTextChanged();
    // The signed-in account changed: the sheet closes.
    void closeRequested();

private:
    // The model went away while a request was out: whatever ran for it stops without a trace.
    struct Gone {
    };

    QCoro::Task<> run(std::function<QCoro::Task<>()> action);
    void setStatus(const QString &status);
    void setBusy(bool busy);
    void setTeamEnabled(bool enabled);
    void setConnections(QList<DeveloperMCPConnection> connections);
    void setTeamRole(const QString &role);
    void setTeamNotice(const QString &notice);
    void setTeamAccepted(bool accepted);
    void setPeople(QList<DeveloperTeamPerson> people);
    void setRemovePerson(std::optional<DeveloperTeamPerson> person);
    void setConnectorSlugs(QStringList slugs);
    void setAssignments(QList<DeveloperAssignment> assignments);
    void setChatMember(const QString &email);
    void setTeamChatTitle(const QString &title);
    void setTeamChats(QList<DeveloperTeamChat> chats);
    void setChatCursor(qint64 cursor);
    void setMoreChats(bool more);
    void setTeamChatText(const QString &text);
    [[nodiscard]] const DeveloperTeamPerson *personOf(const QString &email) const;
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
    QString m_teamRole = QStringLiteral("member");
    QString m_teamNotice;
    bool m_teamAccepted = false;
    QList<DeveloperTeamPerson> m_people;
    QString m_newEmails;
    std::optional<DeveloperTeamPerson> m_removePerson;
    QString m_selectedMember;
    QStringList m_connectorSlugs;
    QString m_selectedConnector = QStringLiteral("github");
    QString m_assignedName;
    QString m_assignedEndpoint;
    QList<DeveloperAssignment> m_assignments;
    QString m_chatMember;
    QString m_teamChatTitle = QStringLiteral("Read-only team chats");
    QList<DeveloperTeamChat> m_teamChats;
    qint64 m_chatCursor = 0;
    bool m_moreChats = false;
    QString m_teamChatText;
};
