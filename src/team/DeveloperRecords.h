#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The records the developer workspace reads from the server's "/dev" replies. Each decoder is
// strict: a missing, null or mistyped required key fails the whole value (for an array, every
// element of it); an optional key that is missing or null gives none. Unknown keys are ignored.

// One member of the developer team, identified by `email`.
struct DeveloperTeamPerson {
    QString email;
    QString role;
    qint64 signedIn = 0; // "signed_in": signed in only when exactly 1
    bool operator==(const DeveloperTeamPerson &) const = default;
};

// A connector (`slug`) or custom MCP server (`endpoint`) the team assigned to one member.
struct DeveloperAssignment {
    QString id;
    QString email;
    QString name;
    std::optional<QString> slug;
    std::optional<QString> endpoint;
    bool operator==(const DeveloperAssignment &) const = default;
};

// One of a member's synced chats, as a page of the list names it.
struct DeveloperTeamChat {
    QString id;
    QString title;
    bool operator==(const DeveloperTeamChat &) const = default;
};

// One custom MCP server kept on the server.
struct DeveloperMCPConnection {
    QString id;
    QString name;
    QString endpoint;
    bool operator==(const DeveloperMCPConnection &) const = default;
};

// The reply of the MCP server list.
struct DeveloperMCPList {
    QList<DeveloperMCPConnection> connections;
    bool operator==(const DeveloperMCPList &) const = default;
};

namespace DeveloperRecords {

[[nodiscard]] std::optional<QList<DeveloperTeamPerson>> people(const QJsonValue &array);
[[nodiscard]] std::optional<QList<DeveloperAssignment>> assignments(const QJsonValue &array);
[[nodiscard]] std::optional<QList<DeveloperTeamChat>> teamChats(const QJsonValue &array);
[[nodiscard]] std::optional<DeveloperMCPList> mcpList(const QJsonValue &object);

} // namespace DeveloperRecords
