#pragma once

#include "store/AIModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// The texts of /diff, /review, /security-review and /code-review, and the diff this chat's tasks
// recorded where git cannot be used. Pure; any thread.
namespace ReviewReplies {

// Characters of diff put into a review prompt, and shown by /diff.
inline constexpr qsizetype promptDiffLimit = 60000;
inline constexpr qsizetype shownDiffLimit = 40000;
// One recorded file's line diff.
inline constexpr int recordedContext = 2;
inline constexpr qsizetype recordedLimit = 20000;
// Agent turns of a review run.
inline constexpr int reviewSteps = 10;

// One recorded file: its shown name and its text before the first and after the last change.
struct RecordedFile {
    QString name;
    QString before;
    QString after;
};
// The sections of a git-style diff of the recorded files, in order.
[[nodiscard]] QString recordedDiff(const QList<RecordedFile> &files);
// One " M <name>" line per file, no newline at the end.
[[nodiscard]] QString recordedStatus(const QList<RecordedFile> &files);

[[nodiscard]] QString noUncommittedChanges();
[[nodiscard]] QString nothingRecordedInSandbox();
// The folder as the user knows it (home-relative), then why nothing can be shown.
[[nodiscard]] QString notARepository(const QString &folderShown);

// The /diff reply: the header counting every changed file of the status, then the body (or, with
// no diff, the status after a note) cut to 40,000 characters in a diff block. A named file narrows
// the body to its sections.
[[nodiscard]] QString diffReply(const QString &diff, const QString &status, bool fromGit, const QString &file);
// The diff as a prompt takes it: cut to 60,000 characters, or a note when there is only untracked files.
[[nodiscard]] QString promptDiff(const QString &diff);

[[nodiscard]] QString reviewShown(const QString &focus);
[[nodiscard]] QString reviewPrompt(const QString &focus, const QString &status, const QString &diff);
[[nodiscard]] QString reviewInstructions();
[[nodiscard]] QString reviewTitle();
[[nodiscard]] QString securityShown(const QString &area);
// With a diff (not empty) the changes are reviewed, else the whole project.
[[nodiscard]] QString securityPrompt(const QString &area, const QString &status, const QString &diff);
[[nodiscard]] QString securityInstructions();
[[nodiscard]] QString securityTitle();

// The three lanes of the review board, in the order of their sections.
struct Reviewer {
    QString name;
    QString brief;
};
[[nodiscard]] const std::array<Reviewer, 3> &reviewers();
[[nodiscard]] QString laneSystemMessage(const Reviewer &reviewer);
[[nodiscard]] QString laneUserMessage(const QString &status, const QString &diff);
[[nodiscard]] QString couldNotFinish(const QString &reason);
[[nodiscard]] QString boardTitle();
// The second line of a lane's row.
[[nodiscard]] QString laneTask(AIModel model);
// One section per lane in table order; an empty report reads "No findings.".
[[nodiscard]] QString boardReply(const QStringList &reports);
// What the terminal chat records as the question of a board run.
[[nodiscard]] QString boardPrompt();
[[nodiscard]] QString askForFixes();

} // namespace ReviewReplies
