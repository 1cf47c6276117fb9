#pragma once

#include "agents/Approval.h"
#include "agents/PrivateFiles.h"
#include "code/CodeSettings.h"
#include "connectors/PendingToolCall.h"
#include "core/Cancellation.h"
#include "platform/ScriptRunner.h"
#include "store/AITool.h"
#include "store/AIToolCall.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class ConnectorRegistry;
class UndoHistory;
class UserDefaults;
class VoduzoWorkspace;

// Runs the tool calls a model returns during an agent run. Every call is answered with one text
// for the model; whatever goes wrong inside a tool becomes a result beginning with "[error] ", so
// the model can read it and react. Lives on the main thread; file work runs off it.
class LocalToolExecutor final : public QObject
{
    Q_OBJECT

public:
    using ConfirmationHook = Approval::Hook;

    // What the tools work with.
    struct Services {
        VoduzoWorkspace &workspace;
        ConnectorRegistry &connectors;
        UndoHistory &undo;
        // Where the AppleScript interpreter may be set.
        UserDefaults &defaults;
        const PrivateFiles &privateFiles = PrivateFiles::shared();
        AIToolRegistry::ToolList registered = AIToolRegistry::all();
        ScriptRunner::Limits scriptLimits{};
        // What scripts run under; without it none is run, as what a script started could be left
        // running.
        std::optional<QString> scriptReaper = ScriptRunner::reaper();
    };
    [[nodiscard]] static Services sharedServices();

    explicit LocalToolExecutor(Services services = sharedServices(), QObject *parent = nullptr);
    ~LocalToolExecutor() override;

    // The approval hook the window installs while it is shown; none means nobody can be asked.
    [[nodiscard]] static const ConfirmationHook &onConfirmationRequired();
    static void setOnConfirmationRequired(ConfirmationHook hook);

    // Folder names list_files neither shows nor enters (compared exactly).
    [[nodiscard]] static const QSet<QString> &skippedFolders();

    // The context of the next run, set before its first tool call: the undo checkpoint its file
    // changes go to (none keeps no undo history), the connected app it is bound to, and how file
    // changes are approved.
    void setRun(std::optional<QUuid> checkpoint, std::optional<QString> pinnedApp, SandboxMode editPolicy);

    // Runs one call. Only a tool offered on the step that returned the call may run: `offered`
    // holds the names of the tools that step's request carried, and any other name is refused
    // unrun (a model may name a tool it was not given, and connector data may try to make it).
    QCoro::Task<QString> execute(AIToolCall call, QSet<QString> offered, CancellationToken token);

    // A find_tools call bound to the pinned app; every other call unchanged.
    [[nodiscard]] AIToolCall pinned(const AIToolCall &call) const;

private:
    QCoro::Task<QString> readFile(QString arguments, CancellationToken token);
    QCoro::Task<QString> listFiles(QString arguments, CancellationToken token);
    QCoro::Task<QString> searchFiles(QString arguments, CancellationToken token);
    QCoro::Task<QString> editCode(QString arguments, CancellationToken token);
    QCoro::Task<QString> writeFile(QString arguments, CancellationToken token);
    QCoro::Task<QString> executeAppleScript(QString arguments, CancellationToken token);
    QCoro::Task<QString> runWithOsascript(QString program, QString script, CancellationToken token);
    QCoro::Task<QString> runConnectorTool(AIToolCall call, CancellationToken token);

    // The Voduzo folder, or ToolError::noWorkspace.
    [[nodiscard]] QString workspace() const;
    [[nodiscard]] QStringList extraFolders() const;
    // Records an action that cannot be undone in the run's checkpoint, if it keeps one.
    void note(const QString &text);
    // The user's answer to a file change; throws when nobody can be asked or the user declines.
    static QCoro::Task<> approveChange(PendingToolCall request, QString fileName, std::optional<QString> reason,
                                       CancellationToken token);

    Services m_services;
    std::optional<QUuid> m_checkpoint;
    std::optional<QString> m_pinnedApp;
    SandboxMode m_editPolicy = SandboxMode::Auto;
};
