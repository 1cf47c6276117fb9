#pragma once

#include "code/TranscriptMarkdown.h"
#include "store/ChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The texts of /export and /branch: the transcript's turns, file and branch names and every reply.
// Pure; any thread.
namespace ExportReplies {

// The stored messages a transcript shows: every one that is not local and has content, in order.
[[nodiscard]] QList<TranscriptMarkdown::Turn> transcriptTurns(const QList<ChatMessage> &messages);
// The title in lower case, cut at every code point that is not a letter or a digit, its first six
// pieces joined with "-"; "chat" when nothing is left.
[[nodiscard]] QString slug(const QString &title);
// "vantry-<slug>-<local day, ISO>.md" for a chat with that title exported at `now`.
[[nodiscard]] QString defaultFileName(const QString &title, const QDateTime &now);
// The argument's first 80 characters, or the title with " (branch)" when there is no argument.
[[nodiscard]] QString branchName(const QString &argument, const QString &title);
// The note shown in a new branch.
[[nodiscard]] QString branchNote(const QString &sourceTitle, const QString &branchTitle);

[[nodiscard]] QString nothingToExport();
[[nodiscard]] QString nothingToBranch();
[[nodiscard]] QString nothingToBranchInTerminal();
// Where the transcript went, home-shortened.
[[nodiscard]] QString savedTo(const QString &path);
[[nodiscard]] QString couldNotSave(const QString &reason);
[[nodiscard]] QString branchNotSaved(const QString &reason);
// The folder line of a stored chat's transcript: the Voduzo folder home-shortened, or the product's
// name when none is chosen.
[[nodiscard]] QString folderText(const QString &voduzoFolder);

} // namespace ExportReplies
