#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QString>

#include <optional>

// One user of the developer workspace as the script sees them.
struct DevUser {
    // The user's organisation has a team workspace.
    bool team = false;
    // The user's e-mail and role in the team as GET "/dev/team" reports them; empty ones are left
    // out of the reply.
    QString email;
    QString role;
};

// The developer workspace part of a stand-in script. Members, assignments and MCP servers change
// as the routes are called; everything else is read as written.
struct DevScript {
    QHash<QString, DevUser> users;
    // Each user's registered MCP servers: objects with "id", "name" and "endpoint".
    QHash<QString, QJsonArray> mcp;
    // Registrations answer with a sign-in page on this server instead of registering.
    bool mcpSignIn = false;
    QString notice;
    QJsonArray members;
    QJsonArray assignments;
    QJsonArray connectors;
    // Each member's synced chats by e-mail: objects with "id", "title" and "messages".
    QHash<QString, QJsonArray> chats;
    int chatPageSize = 25;
};

// Reads the key "dev" of a script object: {"users": {user id: {"team", "email", "role"}}, "mcp":
// {user id: [...]}, "mcpSignIn", "notice", "members", "assignments", "connectors", "chats": {e-mail:
// [...]}, "chatPageSize"}; all optional. None, with the reason in `error`, when it does not read so.
[[nodiscard]] std::optional<DevScript> parseDevScript(const QByteArray &json, QString *error);
