#pragma once

#include "code/TaskCheckpoint.h"
#include "store/ChatMessage.h"

#include <QList>
#include <QString>

#include <optional>

// The material of a chat review: a bounded transcript of the conversation, the listing of its
// agent tasks with their file changes, and the HTML page found in the model's answer.
namespace ReviewBuilder {

// The messages (oldest first) as "USER: …" and "AI (model): …" paragraphs, newest kept first:
// at most 2,000 characters of a message and 40,000 characters of lines in all, HTML apps and
// media replaced by short notes.
[[nodiscard]] QString transcript(const QList<ChatMessage> &messages);

// Every finished checkpoint, numbered in the given order, with its files (shown relative to
// `folder` when inside it; empty for no folder), their line counts and diffs within a shared
// budget, and its notes on what cannot be undone.
[[nodiscard]] QString changes(const QList<TaskCheckpoint> &checkpoints, const QString &folder);

// The page in the reply: the first fenced html block, else the text from "<!doctype" (or "<html")
// through the last "</html>"; none when there is no page.
[[nodiscard]] std::optional<QString> extractHTML(const QString &reply);

// A date as the listing shows it: medium date and short time in the user's locale and time zone.
[[nodiscard]] QString formatDate(const QDateTime &date);

} // namespace ReviewBuilder
