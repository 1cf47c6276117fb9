#pragma once

#include "agents/AgentActivity.h"
#include "core/Cancellation.h"
#include "core/RawEnum.h"
#include "store/AIModel.h"
#include "store/ChatMessage.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ModelClient;

// Vor: answers one request with several models. A planner splits the request into at most four
// tasks, each with a kind of work and a class of model; the tasks run one after another, each
// seeing the work before it; a further model combines their outputs. Main thread.
class MixOrchestrator final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    enum class Kind { Quick, Writing, Code, Reasoning };

    // A task as the planner wrote it.
    struct PlannedTask {
        QString title;
        QString prompt;
        Kind kind = Kind::Quick;
        ModelClass tier = ModelClass::Standard;
        bool operator==(const PlannedTask &) const = default;

        // The tasks of a planner reply, read from its first "{" to its last "}"; none when nothing
        // usable is there.
        [[nodiscard]] static std::optional<QList<PlannedTask>> decode(const QString &reply);
    };

    // A task with its model.
    struct Task {
        int id = 0;
        QString title;
        QString prompt;
        Kind kind = Kind::Quick;
        // The class the planner asked for, before at most one flagship was granted.
        ModelClass requested = ModelClass::Standard;
        AIModel model = AIModel::GeminiFlashLite35;
        QString output;
        bool operator==(const Task &) const = default;
    };

    struct Outcome {
        QString text;
        QList<Task> tasks;
        bool operator==(const Outcome &) const = default;
    };

    explicit MixOrchestrator(ModelClient &client, QObject *parent = nullptr);
    ~MixOrchestrator() override;

    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    [[nodiscard]] const std::optional<AgentActivity> &activity() const { return m_activity; }

    // Plans, runs and combines. Throws the model calls' errors, or CancelledError when the token is
    // cancelled before a task; idle again on every way out.
    QCoro::Task<Outcome> run(QString prompt, QList<ChatMessage> history, CancellationToken token);

    [[nodiscard]] static const QString &plannerPrompt();
    [[nodiscard]] static const QString &workerPrompt();
    [[nodiscard]] static const QString &synthesisPrompt();
    // The planner's user message: the last four messages sent to models, then the request.
    [[nodiscard]] static QString plannerRequest(const QString &prompt, const QList<ChatMessage> &history);
    // Models for the planned tasks; only the first task that asks for a flagship gets one.
    [[nodiscard]] static QList<Task> resolve(const QList<PlannedTask> &planned);
    [[nodiscard]] static AIModel modelFor(ModelClass modelClass, Kind kind);
    // The model a reply is credited to: the task with the longest output, the earliest on a tie.
    [[nodiscard]] static std::optional<AIModel> creditedModel(const QList<Task> &tasks);

Q_SIGNALS:
    void isRunningChanged();
    void activityChanged();

private:
    QCoro::Task<QString> ask(AIModel model, QJsonArray messages, CancellationToken token);
    QCoro::Task<QList<PlannedTask>> plan(QString prompt, QList<ChatMessage> history, CancellationToken token);
    QCoro::Task<QString> runTask(Task task, QString earlier, QList<ChatMessage> history, CancellationToken token);
    QCoro::Task<QString> synthesise(QString prompt, QList<Task> tasks, CancellationToken token);
    QCoro::Task<Outcome> work(QString prompt, QList<ChatMessage> history, CancellationToken token);
    void publish(const QList<Task> &tasks, std::optional<int> running, std::optional<int> completedThrough);
    void setActivity(std::optional<AgentActivity> activity);
    void setRunning(bool running);

    ModelClient &m_client;
    bool m_isRunning = false;
    std::optional<AgentActivity> m_activity;
};

template <>
struct RawEnum<MixOrchestrator::Kind> {
    static constexpr std::array rows{
        RawRow<MixOrchestrator::Kind>{MixOrchestrator::Kind::Quick, u"quick"},
        RawRow<MixOrchestrator::Kind>{MixOrchestrator::Kind::Writing, u"writing"},
        RawRow<MixOrchestrator::Kind>{MixOrchestrator::Kind::Code, u"code"},
        RawRow<MixOrchestrator::Kind>{MixOrchestrator::Kind::Reasoning, u"reasoning"},
    };
};
