#include "code/UndoRestore.h"

#include "agents/ConfinedFiles.h"
#include "agents/TextFiles.h"
#include "agents/VoduzoWorkspace.h"
#include "core/Errors.h"
#include "core/EscapedNames.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

using namespace Qt::StringLiterals;

namespace UndoRestore {
namespace {
const QString outsideReason = u"it is outside the Voduzo folder you have chosen now"_s;
const QString createdChangedReason = u"it has changed since, and deleting it would lose those changes"_s;
const QString missingReason = u"it has been moved or deleted"_s;
const QString editedChangedReason = u"it has changed since, and putting the old copy back would lose those changes"_s;

// One file to put back: entries whose paths lead to the same place, merged.
struct Target {
    ConfinedPath location;
    QString name;
    QString before;
    QString after;
    bool created = false;
};

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Texts equal as the user sees them: canonically equivalent forms count as the same.
bool sameText(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// A file as read, and its text.
struct ReadText {
    ConfinedFiles::ReadFile file;
    QString text;
};

// None when the file is missing, unreadable or not UTF-8.
std::optional<ReadText> readText(const ConfinedPath &location)
{
    ConfinedFiles::ReadFile file;
    try {
        file = ConfinedFiles::readFile(location);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    std::optional<QString> text = TextFiles::decode(file.bytes);
    if (!text)
        return std::nullopt;
    return ReadText{std::move(file), std::move(*text)};
}

bool existsAt(const ConfinedPath &location)
{
    const FileHandle folder = ConfinedFiles::openParentFolder(location);
    struct stat info {};
    if (::fstatat(folder.fd(), text::encodedName(location.fileName()).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw FileError(u"look at"_s, location.fileName(), errno);
}

// The reason the file was skipped, or none when it now holds its earlier state.
std::optional<QString> restoreCreated(const Target &target)
{
    try {
        if (!existsAt(target.location))
            return std::nullopt;
    } catch (const std::exception &) {
        // Whatever is there cannot be looked at, so it cannot be shown to be the task's file.
        return createdChangedReason;
    }
    const std::optional<ReadText> current = readText(target.location);
    if (!current || !sameText(current->text, target.after))
        return createdChangedReason;
    // Only the file just compared goes: a save that took its place meanwhile stays.
    try {
        if (!ConfinedFiles::removeIfUnchanged(target.location, current->file))
            return createdChangedReason;
    } catch (const std::exception &error) {
        return describeError(error);
    }
    return std::nullopt;
}

std::optional<QString> restoreEdited(const Target &target)
{
    const std::optional<ReadText> current = readText(target.location);
    if (!current)
        return missingReason;
    if (sameText(current->text, target.before))
        return std::nullopt;
    if (!sameText(current->text, target.after))
        return editedChangedReason;
    try {
        if (!ConfinedFiles::replaceIfUnchanged(target.location, target.before.toUtf8(), current->file))
            return editedChangedReason;
    } catch (const std::exception &error) {
        return describeError(error);
    }
    return std::nullopt;
}
} // namespace

UndoReport restore(const QList<TaskCheckpoint::FileChange> &files, const QString &workspace)
{
    // Each entry either is refused at once or leads to a target; entries that lead to a target
    // already listed are merged into it and reported once.
    struct Step {
        QString name;
        qsizetype target = -1;
    };
    QList<Step> steps;
    QList<Target> targets;
    for (const auto &file : files) {
        const QString name = nameOf(file.path);
        std::optional<ConfinedPath> location;
        if (!workspace.isEmpty()) {
            try {
                location = VoduzoWorkspace::confineReal(file.path, workspace, {});
            } catch (const std::exception &) {
            }
        }
        if (!location) {
            steps.append({name});
            continue;
        }
        // Two paths to one file (through a link, say) make two entries, and the second one's
        // before is a state from the middle of the task: only the first before counts.
        const auto same = std::find_if(targets.begin(), targets.end(),
                                       [&](const Target &target) { return target.location.path() == location->path(); });
        if (same != targets.end()) {
            same->after = file.after;
            continue;
        }
        steps.append({name, targets.size()});
        targets.append({*location, name, file.before, file.after, file.created});
    }

    UndoReport report;
    for (const Step &step : std::as_const(steps)) {
        if (step.target < 0) {
            report.skipped.append({step.name, outsideReason});
            continue;
        }
        const Target &target = targets.at(step.target);
        const std::optional<QString> skipped = target.created ? restoreCreated(target) : restoreEdited(target);
        if (skipped)
            report.skipped.append({step.name, *skipped});
        else
            report.restored.append(step.name);
    }
    return report;
}

} // namespace UndoRestore
