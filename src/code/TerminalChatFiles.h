#pragma once

#include "code/TerminalChat.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The file operations on the terminal app's conversations folder. No state; any thread.
namespace TerminalChatFiles {

// The file a conversation is looked up by: its id in upper case followed by ".json".
[[nodiscard]] QString fileName(const QUuid &id);

// Every readable conversation of the folder (each file ending in ".json", its id taken from its
// content), newest `updated` first; files of equal date keep the folder's order. A folder that
// cannot be read gives an empty list; files that cannot be read are skipped.
[[nodiscard]] QList<TerminalChat> list(const QString &folder);

// The conversation stored under its id; none when the file is missing, a link, or unreadable.
[[nodiscard]] std::optional<TerminalChat> read(const QUuid &id, const QString &folder);

// Writes the conversation's file, keeping the top-level keys that only the file on disk has (the
// terminal app's own keys, and "parentID" when ours is not set). A conversation without turns is
// written only when `evenIfEmpty`. Makes the folder (0700) when missing; the file is 0600.
// Throws FileError.
void write(const TerminalChat &chat, const QString &folder, bool evenIfEmpty);

// Removes the conversation's file. Throws FileError, also when it is already gone.
void remove(const QUuid &id, const QString &folder);

} // namespace TerminalChatFiles
