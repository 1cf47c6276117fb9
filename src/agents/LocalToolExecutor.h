#pragma once

#include "core/Cancellation.h"
#include "store/AITool.h"
#include "store/AIToolCall.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class VoduzoWorkspace;

// Runs the tool calls a model returns during an agent run. Every call is answered with one text
// for the model; whatever goes wrong inside a tool becomes a result beginning with "[error] ", so
// the model can read it and react. Lives on the main thread; file work runs off it.
class LocalToolExecutor final : public QObject
{
    Q_OBJECT

public:
    explicit LocalToolExecutor(VoduzoWorkspace &workspace, AIToolRegistry::ToolList registered = AIToolRegistry::all(),
                               QObject *parent = nullptr);
    ~LocalToolExecutor() override;

    // Folder names list_files neither shows nor enters (compared exactly).
    [[nodiscard]] static const QSet<QString> &skippedFolders();

    // Runs one call. Only a tool offered on the step that returned the call may run: `offered`
    // holds the names of the tools that step's request carried, and any other name is refused
    // unrun (a model may name a tool it was not given, and connector data may try to make it).
    QCoro::Task<QString> execute(AIToolCall call, QSet<QString> offered, CancellationToken token);

private:
    QCoro::Task<QString> readFile(QString arguments, CancellationToken token);
    QCoro::Task<QString> listFiles(QString arguments, CancellationToken token);
    QCoro::Task<QString> searchFiles(QString arguments, CancellationToken token);

    // The Voduzo folder, or ToolError::noWorkspace.
    [[nodiscard]] QString workspace() const;
    [[nodiscard]] QStringList extraFolders() const;

    VoduzoWorkspace &m_workspace;
    AIToolRegistry::ToolList m_registered;
};
