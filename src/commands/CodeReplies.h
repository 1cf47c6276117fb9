#pragma once

#include "commands/CodeCommand.h"
#include "commands/SlashCommand.h"

#include <QList>
#include <QString>

#include <optional>

// The Markdown texts of the replies that need only the command table and the offered commands.
// Every function is pure and may run on any thread.
namespace CodeReplies {

// The /help list, or the page of the command the argument's first word names.
[[nodiscard]] QString help(const QString &argument, const QList<SlashCommand> &available);
// The help page of one word.
[[nodiscard]] QString detail(const QString &word, const QList<SlashCommand> &available);
// The reply of /ui, /claudecode, /codex, /agy and /vantry.
[[nodiscard]] QString looks(CodeCommand command, const QString &argument);
// The look a typed name means, or none.
[[nodiscard]] std::optional<QString> lookName(const QString &text);
// The reply of a command that is not in this version yet.
[[nodiscard]] QString comingSoon(CodeCommand command);
// The /privacy text; the terminal app's chats folder as the user knows it (home-relative).
[[nodiscard]] QString privacy(const QString &chatsFolder);
[[nodiscard]] QString releaseNotes();
[[nodiscard]] QString chrome();
// A bar of exactly `width` characters, filled by the fraction (clamped to 0...1).
[[nodiscard]] QString bar(double fraction, int width);
// A fenced code block that no line of the text can close.
[[nodiscard]] QString fenced(const QString &text, const QString &language);

} // namespace CodeReplies
