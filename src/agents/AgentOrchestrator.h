#pragma once

#include "access/OpenRouterService.h"
#include "agents/AgentActivity.h"
#include "agents/LocalToolExecutor.h"
#include "code/CodeSettings.h"
#include "core/Cancellation.h"
#include "store/AIModel.h"
#include "store/AIToolCall.h"
#include "store/ChatMessage.h"

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class CodeSession;
class ConnectorRegistry;
class ModelClient;
class VoduzoWorkspace;

// How an agent run ended: the text of its last model turn, trimmed.
struct AgentTaskOutcome {
    enum class Kind {
        // The model answered without tool calls before the last step.
        Finished,
        // The last step of the budget ended; its text, or empty when it ended with tool calls.
        ReachedStepLimit,
    };
    Kind kind = Kind::Finished;
    QString text;
    bool operator==(const AgentTaskOutcome &) const = default;
};

// Runs one agent task: sends the model the conversation with the tool schemas, runs every tool
// call it returns through its own executor, appends the results and asks again, until the model
// answers in text or the step budget is spent. Publishes its progress while it runs. One run at a
// time; main thread.
class AgentOrchestrator final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    // What a run may use.
    enum class ToolScope {
        // The local file and AppleScript tools, the registered ones and the connector tools.
        Voduzo,
        // The connector tools only.
        ConnectorsOnly,
    };

    // A connected app the user asked for by name.
    struct Connector {
        QString slug;
        QString name;
        bool operator==(const Connector &) const = default;
    };

    struct RunOptions {
        // The undo checkpoint file changes are recorded under.
        std::optional<QUuid> checkpoint;
        std::optional<Connector> connector;
        // Appended to the system prompt.
        std::optional<QString> instructions;
        // The most model turns; below 1 counts as 1, while the prompt states the value as given.
        int maxSteps = 10;
        // None means auto.
        std::optional<SandboxMode> editPolicy;
        // Project memory, appended to the system prompt when not empty.
        std::optional<QString> projectContext;
    };

    struct Services {
        ModelClient &client;
        VoduzoWorkspace &workspace;
        ConnectorRegistry &connectors;
        CodeSession &session;
        LocalToolExecutor::Services tools;
        // How long a finished step stays on screen.
        std::chrono::milliseconds stepPause{450};
    };
    [[nodiscard]] static Services sharedServices();

    explicit AgentOrchestrator(Services services = sharedServices(), QObject *parent = nullptr);
    ~AgentOrchestrator() override;

    [[nodiscard]] AIModel model() const { return m_model; }
    void setModel(AIModel model);
    [[nodiscard]] std::optional<ReasoningEffort> effort() const { return m_effort; }
    void setEffort(std::optional<ReasoningEffort> effort);
    // None while idle.
    [[nodiscard]] const std::optional<AgentActivity> &activity() const { return m_activity; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    // One line per effective tool call of the last run ("read src/a.txt", "changed ...").
    [[nodiscard]] const QStringList &lastRunActions() const { return m_lastRunActions; }
    // Called with the text a turn writes beside its tool calls.
    void setOnIntermediateText(std::function<void(const QString &)> handler);
    [[nodiscard]] LocalToolExecutor &executor() { return m_executor; }

    // Runs the task. Throws the model call's error, or CancelledError when the token is cancelled
    // before a model turn or a tool call.
    QCoro::Task<AgentTaskOutcome> runAgentTask(QString userPrompt, QList<ChatMessage> history, ToolScope scope,
                                               QStringList attachments, RunOptions options, CancellationToken token);

    // The notice a caller shows when a run reached its budget.
    [[nodiscard]] static QString stepLimitNotice(int maxSteps);

    // The system prompts. AppleScript is spoken of only when `appleScript`: where it can run.
    [[nodiscard]] static QString voduzoPrompt(const std::optional<QString> &folder, const QStringList &extraFolders,
                                              int steps, bool appleScript);
    [[nodiscard]] static QString connectorPrompt(int steps);
    // The whole system message of a run: the scope's prompt and what the options add.
    [[nodiscard]] static QString systemPrompt(ToolScope scope, const RunOptions &options,
                                              const std::optional<QString> &folder, const QStringList &extraFolders,
                                              bool appleScript);

Q_SIGNALS:
    void modelChanged();
    void effortChanged();
    void activityChanged();
    void isRunningChanged();
    void lastRunActionsChanged();

private:
    void setActivity(std::optional<AgentActivity> activity);
    void setRunning(bool running);
    void setLastRunActions(QStringList actions);
    void advance(AgentActivity::Phase phase);
    void completeAll();
    void noteAction(const AIToolCall &call, const QString &output);
    [[nodiscard]] QJsonArray tools(ToolScope scope) const;
    // Whether this computer has an AppleScript interpreter, so the tool is offered at all.
    [[nodiscard]] bool offersAppleScript() const;
    // Sends one turn, retrying once with "auto" when the provider refused the forced tool.
    QCoro::Task<OpenRouterService::TurnResult> turn(QJsonArray messages, QJsonArray tools, bool forced,
                                                    CancellationToken token);
    QCoro::Task<AgentTaskOutcome> loop(QJsonArray messages, ToolScope scope, RunOptions options,
                                       CancellationToken token);

    Services m_services;
    LocalToolExecutor m_executor;
    AIModel m_model;
    std::optional<ReasoningEffort> m_effort;
    std::optional<AgentActivity> m_activity;
    bool m_isRunning = false;
    QStringList m_lastRunActions;
    std::function<void(const QString &)> m_onIntermediateText;
};
