#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// How a scripted "/videos" request hands over its clip.
struct VideoAnswer {
    // "inline" (the clip as "b64_json"), "link" (a link to this server's own https path) or
    // "job" (a job id to poll).
    QString reply = QStringLiteral("job");
    // The MPEG-4 file the clip is read from, made by whoever runs the script.
    QString file;
    // A job's polls in order, the last one repeated: an HTTP status (a number; 200 says
    // "processing") or a job status text ("processing", "completed", "failed", ...).
    QJsonArray polls;
    // Where the job's content is: "here", "elsewhere" (a redirect to the server's second port,
    // another origin) or "plain" (a redirect to a plain http address).
    QString content = QStringLiteral("here");
    // The "error" text of a failed job.
    QString error;
};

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
    // For "/videos": how the clip comes back.
    std::optional<VideoAnswer> video;
};

// The rules of a script file: a JSON array of rules, or an object whose "rules" is one. Each rule
// has "when" ("method", "path", "model", "text", "toolResult") and the answer keys "status", "body",
// "message", "toolCalls" (objects with "name" and "arguments"), "delayMs", "hang" and "video" (an
// object with "reply", "file", "polls", "content" and "error"; "text" then matches the video's
// prompt). None, with the reason
// in `error`, when the file does not read so.
[[nodiscard]] std::optional<QList<ScriptRule>> parseScript(const QByteArray &json, QString *error);
