#pragma once

#include "core/Errors.h"

#include <QString>

#include <chrono>

// The one error of the agent's local tools. Its texts are written for the model, which reads them
// as the tool's result ("[error] " + text) and carries on: each says what happened and, mostly,
// what to do instead. Failures of the system itself (a read that fails) are not ToolErrors.
class ToolError final : public VantryError
{
public:
    // In declaration order.
    enum class Kind {
        TargetNotFound,
        ScriptFailed,
        OutsideWorkspace,
        PrivateFile,
        ProtectedFile,
        NotText,
        NotFound,
        EditDeclined,
        ChangeTooLong,
        ChangedWhileWaiting,
        ScriptTimedOut,
        IsFolder,
        InvalidArguments,
        NoWorkspace,
        ReadOnly,
        EditNeedsApproval,
        GitFolder,
        ScriptTooLong,
        TooLargeToChange,
    };

    // `target` is the text edit_code was asked to replace; its first 60 characters are shown.
    [[nodiscard]] static ToolError targetNotFound(const QString &target);
    // `standardError` is the script's error output; it is shown trimmed.
    [[nodiscard]] static ToolError scriptFailed(const QString &standardError);
    // `folder` is the path of the Voduzo folder.
    [[nodiscard]] static ToolError outsideWorkspace(const QString &folder);
    // `path` is the path as it was given, shown escaped and cut.
    [[nodiscard]] static ToolError privateFile(const QString &path);
    [[nodiscard]] static ToolError protectedFile(const QString &fileName, const QString &reason);
    [[nodiscard]] static ToolError notText(const QString &fileName);
    [[nodiscard]] static ToolError notFound(const QString &path);
    [[nodiscard]] static ToolError editDeclined(const QString &fileName);
    [[nodiscard]] static ToolError changeTooLong(const QString &fileName);
    // The file changed while the user was asked about the change.
    [[nodiscard]] static ToolError changedWhileWaiting(const QString &fileName);
    // The same when nobody was asked: it changed between the tool's read and its write.
    [[nodiscard]] static ToolError changedMeanwhile(const QString &fileName);
    // `limit` is the time the script was given; shown in seconds, with the fraction when it has one.
    [[nodiscard]] static ToolError scriptTimedOut(std::chrono::milliseconds limit);
    // `shownPath` is the path as the user sees it.
    [[nodiscard]] static ToolError isFolder(const QString &shownPath);
    [[nodiscard]] static ToolError invalidArguments();
    [[nodiscard]] static ToolError noWorkspace();
    [[nodiscard]] static ToolError readOnly();
    [[nodiscard]] static ToolError editNeedsApproval();
    [[nodiscard]] static ToolError gitFolder();
    [[nodiscard]] static ToolError scriptTooLong();
    [[nodiscard]] static ToolError tooLargeToChange(const QString &fileName);

    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    ToolError(Kind kind, QString description);

    Kind m_kind;
};
