// edit_code and write_file: changes to files in the Voduzo folder, approved as the sandbox mode
// asks, written only over the content the change was made from, and recorded for undo.
#include "agents/LocalToolExecutor.h"

#include "agents/ConfinedFiles.h"
#include "agents/TextFiles.h"
#include "agents/ToolArguments.h"
#include "agents/ToolError.h"
#include "agents/VoduzoWorkspace.h"
#include "code/LineDiff.h"
#include "code/ProjectFiles.h"
#include "code/UndoHistory.h"
#include "core/Async.h"
#include "core/Errors.h"
#include "core/EscapedNames.h"

#include <QPointer>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {
// The largest file these tools change: a larger one is refused before it is read.
constexpr qint64 maxChangedFileBytes = 10'000'000;
constexpr int diffContext = 2;
constexpr qsizetype diffLimit = 30000;
const QString diffCut = u"\u2026 (diff cut short)\n"_s;

// What a change is made from and what it makes.
struct Change {
    explicit Change(ConfinedPath confined)
        : location(std::move(confined))
    {
    }

    ConfinedPath location;
    QString shownPath;
    // The text the file held; none for a file that did not exist.
    std::optional<QByteArray> oldBytes;
    QString before;
    QString after;
    std::optional<QString> reason;
};

// The file as it is now; none when nothing is there.
std::optional<ConfinedFiles::ReadFile> currentFile(const ConfinedPath &location)
{
    try {
        return ConfinedFiles::readFile(location, maxChangedFileBytes);
    } catch (const FileError &error) {
        if (error.errorNumber() == ENOENT)
            return std::nullopt;
        throw;
    }
}

// The file's bytes; none when nothing is there.
std::optional<QByteArray> currentBytes(const ConfinedPath &location)
{
    std::optional<ConfinedFiles::ReadFile> file = currentFile(location);
    return file ? std::optional(std::move(file->bytes)) : std::nullopt;
}

QString utf8Text(const ConfinedPath &location, const QByteArray &bytes)
{
    std::optional<QString> text = TextFiles::decode(bytes);
    if (!text)
        throw FileError(u"read"_s, location.shownName(), u"it is not UTF-8 text"_s);
    return *text;
}

// The diff the user approves; a change whose diff would be cut is refused, never shown in part.
QString approvalDiff(const Change &change)
{
    const QString diff = LineDiff::render(change.before, change.after, diffContext, diffLimit);
    if (diff.endsWith(diffCut))
        throw ToolError::changeTooLong(change.location.shownName());
    return text::markedInvisibles(diff);
}

QString reasonPart(const std::optional<QString> &reason)
{
    return reason ? *reason + u"\n\n"_s : QString();
}

Change prepareEdit(const ToolArguments::EditCode &args, const QString &folder, const QStringList &extras,
                   const PrivateFiles &privateFiles)
{
    Change change(VoduzoWorkspace::confine(args.path, folder, extras, privateFiles));
    // Decided on the real location: a link that leads into .git is refused too.
    if (VoduzoWorkspace::isInsideGitFolder(change.location.path()))
        throw ToolError::gitFolder();
    change.shownPath = text::escapedPath(ProjectFiles::display(change.location));
    const QByteArray bytes = ConfinedFiles::readAll(change.location, maxChangedFileBytes);
    change.oldBytes = bytes;
    change.before = utf8Text(change.location, bytes);
    const qsizetype at = args.targetText.isEmpty() ? -1 : change.before.indexOf(args.targetText);
    if (at < 0)
        throw ToolError::targetNotFound(args.targetText);
    change.after = change.before;
    change.after.replace(at, args.targetText.size(), args.replacementText);
    change.reason = privateFiles.alwaysAsks(change.location.path());
    return change;
}

// The file changed since the change was made from it: while the user was asked, or meanwhile.
ToolError changedSince(const Change &change, bool asked)
{
    const QString name = change.location.shownName();
    return asked ? ToolError::changedWhileWaiting(name) : ToolError::changedMeanwhile(name);
}

// Writes the change when the file still holds what it was made from, and only over that file.
void commitEdit(const Change &change, bool asked)
{
    const std::optional<ConfinedFiles::ReadFile> now = currentFile(change.location);
    if (!now || TextFiles::decode(now->bytes) != change.before
        || !ConfinedFiles::replaceIfUnchanged(change.location, change.after.toUtf8(), *now))
        throw changedSince(change, asked);
}

Change prepareWrite(const ToolArguments::WriteFile &args, const QString &folder, const QStringList &extras,
                    const PrivateFiles &privateFiles)
{
    Change change(VoduzoWorkspace::confine(args.path, folder, extras, privateFiles));
    if (VoduzoWorkspace::isInsideGitFolder(change.location.path()))
        throw ToolError::gitFolder();
    change.shownPath = text::escapedPath(ProjectFiles::display(change.location));
    // A path written as a folder's names one, whatever is there now.
    if (change.location.namesFolder())
        throw ToolError::isFolder(change.shownPath.endsWith(u'/') ? change.shownPath : change.shownPath + u'/');
    // Held to the bound of the files these tools change before it is diffed or written.
    if (args.content.size() > maxChangedFileBytes / 3 && args.content.toUtf8().size() > maxChangedFileBytes)
        throw ToolError::tooLargeToChange(change.location.shownName());
    try {
        change.oldBytes = currentBytes(change.location);
    } catch (const FileError &error) {
        if (error.errorNumber() == EISDIR)
            throw ToolError::isFolder(change.shownPath);
        throw;
    }
    if (change.oldBytes) {
        const std::optional<QString> old = TextFiles::decode(*change.oldBytes);
        if (!old)
            throw ToolError::notText(change.location.shownName());
        change.before = *old;
    }
    change.after = args.content;
    change.reason = privateFiles.alwaysAsks(change.location.path());
    return change;
}

void commitWrite(const Change &change, bool asked, const QString &folder, const QStringList &extras,
                 const PrivateFiles &privateFiles)
{
    std::optional<ConfinedFiles::ReadFile> now;
    try {
        now = currentFile(change.location);
    } catch (const FileError &) {
        // A file that cannot be read now counts as no bytes.
    }
    if ((now ? std::optional(now->bytes) : std::nullopt) != change.oldBytes)
        throw changedSince(change, asked);
    if (!change.oldBytes) {
        ConfinedFiles::makeParentFolders(change.location);
        // The new folders must not have led the path somewhere else.
        if (VoduzoWorkspace::confineReal(change.location.path(), folder, extras, privateFiles).path()
            != change.location.path())
            throw ToolError::outsideWorkspace(folder);
    }
    // Only over the file just compared, or where still no file is.
    const QByteArray bytes = change.after.toUtf8();
    if (!(now ? ConfinedFiles::replaceIfUnchanged(change.location, bytes, *now)
              : ConfinedFiles::createIfAbsent(change.location, bytes)))
        throw changedSince(change, asked);
}
} // namespace

QCoro::Task<> LocalToolExecutor::approveChange(PendingToolCall request, QString fileName,
                                               std::optional<QString> reason, CancellationToken token)
{
    const ConfirmationHook hook = onConfirmationRequired();
    if (!hook) {
        if (reason)
            throw ToolError::protectedFile(fileName, *reason);
        throw ToolError::editNeedsApproval();
    }
    auto asking = Approval::ask(hook, std::move(request), token);
    const bool approved = co_await std::move(asking);
    if (!approved)
        throw ToolError::editDeclined(fileName);
}

QCoro::Task<QString> LocalToolExecutor::editCode(QString arguments, CancellationToken token)
{
    const ToolArguments::EditCode args = ToolArguments::editCode(arguments);
    const SandboxMode policy = m_editPolicy;
    if (policy == SandboxMode::ReadOnly)
        throw ToolError::readOnly();
    const QString folder = workspace();
    const QStringList extras = extraFolders();
    const std::optional<QUuid> checkpoint = m_checkpoint;
    UndoHistory *undo = &m_services.undo;
    const PrivateFiles *privateFiles = &m_services.privateFiles;
    QPointer<LocalToolExecutor> self(this);

    auto preparing = [args, folder, extras, privateFiles] { return prepareEdit(args, folder, extras, *privateFiles); };
    const Change change = co_await runOffMainThread(std::move(preparing));
    const QString name = change.location.shownName();
    // Said only of a file the edit could have changed, after every check an edit passes.
    if (args.targetText == args.replacementText)
        co_return u"The old and new text are the same, so "_s + name + u" was left as it is."_s;
    const bool asked = policy != SandboxMode::Auto || change.reason;
    if (asked) {
        auto diffing = [change] { return approvalDiff(change); };
        const QString diff = co_await runOffMainThread(std::move(diffing));
        PendingToolCall request{QUuid::createUuid(), u"edit_code"_s,
                                u"Change "_s + change.shownPath + u":\n\n"_s + reasonPart(change.reason) + diff,
                                ConnectorRisk::Edit};
        co_await approveChange(std::move(request), name, change.reason, token);
    }
    token.throwIfCancelled();
    // A change approved once its run is gone (its executor destroyed with it) is not written.
    if (!self)
        throw CancelledError();
    auto committing = [change, asked] { commitEdit(change, asked); };
    co_await runOffMainThread(std::move(committing));
    if (checkpoint && self)
        undo->record(*checkpoint, change.location.path(), change.before, change.after, false);
    co_return u"Successfully edited "_s + name + u'.';
}

QCoro::Task<QString> LocalToolExecutor::writeFile(QString arguments, CancellationToken token)
{
    const ToolArguments::WriteFile args = ToolArguments::writeFile(arguments);
    const SandboxMode policy = m_editPolicy;
    if (policy == SandboxMode::ReadOnly)
        throw ToolError::readOnly();
    const QString folder = workspace();
    const QStringList extras = extraFolders();
    const std::optional<QUuid> checkpoint = m_checkpoint;
    UndoHistory *undo = &m_services.undo;
    const PrivateFiles *privateFiles = &m_services.privateFiles;
    QPointer<LocalToolExecutor> self(this);

    auto preparing = [args, folder, extras, privateFiles] { return prepareWrite(args, folder, extras, *privateFiles); };
    const Change change = co_await runOffMainThread(std::move(preparing));
    const bool created = !change.oldBytes;
    if (!created && change.before == change.after)
        co_return change.shownPath + u" already has exactly that content; nothing was written."_s;
    const bool asked = policy != SandboxMode::Auto || change.reason;
    if (asked) {
        QString shown;
        if (created && change.after.isEmpty()) {
            shown = u"(an empty file)"_s;
        } else {
            auto diffing = [change] { return approvalDiff(change); };
            shown = co_await runOffMainThread(std::move(diffing));
        }
        PendingToolCall request{QUuid::createUuid(), u"write_file"_s,
                                (created ? u"Create "_s : u"Replace all of "_s) + change.shownPath + u":\n\n"_s
                                    + reasonPart(change.reason) + shown,
                                ConnectorRisk::Edit};
        co_await approveChange(std::move(request), change.location.shownName(), change.reason, token);
    }
    token.throwIfCancelled();
    // A change approved once its run is gone (its executor destroyed with it) is not written.
    if (!self)
        throw CancelledError();
    auto committing = [change, asked, folder, extras, privateFiles] {
        commitWrite(change, asked, folder, extras, *privateFiles);
    };
    co_await runOffMainThread(std::move(committing));
    if (checkpoint && self)
        undo->record(*checkpoint, change.location.path(), change.before, change.after, created);
    co_return (created ? u"Created "_s : u"Replaced all of "_s) + change.shownPath + u'.';
}
