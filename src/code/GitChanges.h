#pragma once

#include "core/Errors.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Git could not give an answer at all: it is not installed, or it did not finish in time.
class GitError final : public VantryError
{
public:
    enum class Kind { NotInstalled, TimedOut };

    [[nodiscard]] static GitError notInstalled();
    [[nodiscard]] static GitError timedOut(int seconds);

    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    GitError(Kind kind, QString description);

    Kind m_kind;
};

// The pending changes of a project, as git reports them, turned into diff text for the Code-mode
// commands and the model. Files git does not track yet are shown as new-file diffs, except those
// whose names suggest keys or passwords. Git runs with a fixed argument list (never a shell), no
// prompts, no optional locks, no hooks, no file-system monitor, and none of the repository's filter drivers, external diff
// or pager; never in a sandboxed build.
namespace GitChanges {

// The changes: staged, unstaged and untracked files as one diff, and the porcelain status lines.
struct Pending {
    QString diff;
    QString status;

    bool operator==(const Pending &) const = default;
};

// Most untracked files and shown bytes of them in pending(), and the largest file shown.
inline constexpr int maxUntrackedFiles = 200;
inline constexpr qint64 maxUntrackedBytes = 300'000;
inline constexpr qint64 maxUntrackedFileBytes = 100'000;
// How long one git command may take.
inline constexpr std::chrono::seconds commandTimeout{60};

// The fixed start of every command line: git with hooks and file-system monitors switched off.
[[nodiscard]] QStringList git();

// Runs `arguments` (beginning with "git") in `folder`; the standard output, or none when git
// exits with an error, the output is not UTF-8, or the build is sandboxed. Throws GitError when git
// is missing or takes longer than `timeout` (it is then stopped).
QCoro::Task<std::optional<QString>> run(QStringList arguments, QString folder,
                                        std::chrono::milliseconds timeout = commandTimeout);
// Whether the folder lies in a git work tree; false when git fails or does not answer in time.
// Throws GitError::notInstalled when git is missing.
QCoro::Task<bool> isRepository(QString folder);
// The pending changes; none when the folder is not in a repository.
QCoro::Task<std::optional<Pending>> pending(QString folder);
// Untracked files as new-file diffs, at most `maxFiles` of them and, past `maxBytes` bytes of
// shown text, no more; the empty text when there are none.
QCoro::Task<QString> untracked(QString folder, int maxFiles, qint64 maxBytes);

// Whether the file's name suggests keys or passwords (".env", private keys, credentials).
[[nodiscard]] bool looksSecret(const QString &path);
// The diff cut to `limit` characters, with a note saying so when cut.
[[nodiscard]] QString clip(const QString &diff, qsizetype limit);
// The sections of the diff whose old or new path is exactly `fileName`.
[[nodiscard]] QString only(const QString &fileName, const QString &diff);

} // namespace GitChanges
