#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

// What a tool does when the stand-in runs it.
struct ScriptedAction {
    // When set, the first call only asks for confirmation with this summary and risk; a second
    // call with "confirmed": true runs it.
    std::optional<QString> confirmSummary;
    QString confirmRisk;
    // The error it reports, or else the data it returns (any JSON value).
    std::optional<QString> error;
    QJsonValue data;
};

// The connectors part of a stand-in script: each user's connector list (sent as written), the
// tool list (with their "vantry" risks) and what each tool does.
struct ConnectorScript {
    QHash<QString, QJsonArray> connectorsByUser;
    QJsonArray tools;
    QHash<QString, ScriptedAction> actions;
    // After a finished sign-in, the list request that first shows the connector connected (1: the
    // next one).
    int listsUntilConnected = 1;
    // Connectors whose sign-in page returns "status=failed".
    QSet<QString> failingSignIns;
};

// Reads the keys "connectors" (an object: user id to a list of connector objects), "tools" (a list
// of objects), "actions" (an object: tool name to {"confirm": {"summary", "risk"}, "error",
// "data"}) and "signIn" ({"listsUntilConnected": a count of 1 or more, "failing": [slugs]}) of a
// script object; all are optional. None, with the reason in `error`, when they do
// not read so.
[[nodiscard]] std::optional<ConnectorScript> parseConnectorScript(const QByteArray &json, QString *error);
