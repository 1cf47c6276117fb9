#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// One rule of a stand-in script. The first rule whose conditions all hold answers the request.
struct ScriptRule {
    // Conditions; an empty one holds for every request.
    QByteArray method;
    QString path;
    QString model;
    // A piece of the last user text.
    QString text;
    // A piece of the tool result the request ends with; such a rule never answers a request that
    // does not end with one.
    QString toolResult;

    // The answer. For chat completions with status 200: `message` (or the echo) as the reply text
    // and `toolCalls` as its tool calls; with another status `message` goes into an error body.
    // `body`, when set, is sent as it is instead.
    int status = 200;
    std::optional<QJsonValue> body;
    std::optional<QString> message;
    QJsonArray toolCalls;
    std::chrono::milliseconds delay{0};
    bool hang = false;
};

// The rules of a script file: a JSON array of rules, or an object whose "rules" is one. Each rule
// has "when" ("method", "path", "model", "text", "toolResult") and the answer keys "status", "body", "message",
// "toolCalls" (objects with "name" and "arguments"), "delayMs" and "hang". None, with the reason
// in `error`, when the file does not read so.
[[nodiscard]] std::optional<QList<ScriptRule>> parseScript(const QByteArray &json, QString *error);
