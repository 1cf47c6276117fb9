#pragma once

#include "code/CodeMemory.h"
#include "store/AIModel.h"
#include "store/ChatMessage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the compaction, context, memory and conversation commands read from their arguments, and
// the texts they answer with. Pure; characters are grapheme clusters, counts follow QLocale().
namespace ContextReplies {

// Marks a summary inside a history sent to a model.
[[nodiscard]] QString summaryPrefix();

// A whole number in base 10: an optional sign, then ASCII digits only, within 64 bits.
[[nodiscard]] std::optional<qint64> wholeNumber(const QString &text);
// /history's count: 20 without one, for text that is no number, for a negative one and for one
// whose double does not fit 64 bits.
[[nodiscard]] qint64 historyCount(const QString &argument);
// /rewind's count: 1 without one and for anything below 2.
[[nodiscard]] qint64 rewindCount(const QString &argument);

// /compact.
[[nodiscard]] QString compactInstruction(const QString &keep);
// The messages of the summary request: the instruction, the history, then the request to write.
[[nodiscard]] QJsonArray compactMessages(const QString &keep, const QList<ChatMessage> &history);
[[nodiscard]] QString tooShortToCompact();
[[nodiscard]] QString emptySummary();
[[nodiscard]] QString compacted(qint64 exchanges, qint64 historyCharacters, qint64 summaryCharacters);

// What /context weighs.
struct Context {
    AIModel model = AIModel::GptOSS120B;
    // Empty when no Voduzo folder is chosen.
    QString folder;
    qsizetype extraFolders = 0;
    QString instructions;
    QList<CodeMemory::LabelledFile> memory;
    // The contents of the history sent, local lines left out.
    QStringList conversation;
    qsizetype exchanges = 0;
    bool compacted = false;
};
[[nodiscard]] QString context(const Context &context);

// One entry of /history: "user", "assistant", "summary" or a terminal role.
struct HistoryEntry {
    QString role;
    QString text;
    std::optional<QDateTime> time;
};
// The last 2 × count entries under the chat's title; times in the local short format.
[[nodiscard]] QString history(const QString &title, const QList<HistoryEntry> &entries, qint64 count);
[[nodiscard]] QString rewound(qint64 removed);
// "/rewind" (and "/retry") when the terminal chat's file could not be written.
[[nodiscard]] QString notForgotten(const QString &error);

// /memory.
struct MemoryRequest {
    enum class Action { Show, AddGlobal, AddProject, Edit };
    Action action = Action::Show;
    // The note to add; for Edit, "global" chooses the global file.
    QString note;
    bool global = false;
};
[[nodiscard]] MemoryRequest memoryRequest(const QString &argument);
// The files, each cut to 4,000 characters, or the help when there are none.
[[nodiscard]] QString memoryShown(const QList<CodeMemory::LabelledFile> &files, const QString &globalLabel);
[[nodiscard]] QString rememberWhat(bool global);
[[nodiscard]] QString addedToGlobal(const QString &globalLabel);
[[nodiscard]] QString addedToGlobalWithoutFolder(const QString &globalLabel);
[[nodiscard]] QString addedToProject(const QString &folder);
[[nodiscard]] QString openedInEditor(const QString &file);
// "/memory edit" of a project VANTRY.md that is a symbolic link.
[[nodiscard]] QString linkedProjectFile(const QString &folder);
[[nodiscard]] QString noteNotSaved(const QString &error);

// /rename, /resume, /retry and /copy.
[[nodiscard]] QString currentName(const QString &title);
[[nodiscard]] QString renamed(const QString &title, bool terminalChat);
[[nodiscard]] QString renameFailed(const QString &error);
[[nodiscard]] QString nothingToResume();
[[nodiscard]] QString nothingToRetry();
[[nodiscard]] QString nothingToCopy();
[[nodiscard]] QString copied(qint64 characters);

} // namespace ContextReplies
