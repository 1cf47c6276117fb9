#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// What the assistant has done since the application started: counters for the statistics report
// and one record per prompt that ran as an agent task. Kept in memory only. Main thread.
class CodeSession final : public QObject
{
    Q_OBJECT
    // When the session began.
    Q_PROPERTY(QDateTime started READ started CONSTANT)
    // Prompts begun as agent tasks.
    Q_PROPERTY(int prompts READ prompts WRITE setPrompts NOTIFY promptsChanged)
    // The model calls made in this session: one per successful model reply.
    Q_PROPERTY(int modelCalls READ modelCalls WRITE setModelCalls NOTIFY modelCallsChanged)
    // Tool calls the agent ran.
    Q_PROPERTY(int toolCalls READ toolCalls WRITE setToolCalls NOTIFY toolCallsChanged)

public:
    // One prompt's agent task.
    struct TaskRecord {
        enum class Status { Running, Done, Stopped, Failed };

        // 1 for the first task, then one more than the last record's.
        int id = 0;
        // The prompt's first line, at most 60 characters.
        QString title;
        QDateTime started;
        // Absent while the task runs.
        std::optional<QDateTime> finished;
        Status status = Status::Running;

        bool operator==(const TaskRecord &) const = default;
    };

    explicit CodeSession(QObject *parent = nullptr);
    ~CodeSession() override;

    static CodeSession &shared();

    // Records a running task for the prompt and counts the prompt; returns the record's id.
    int begin(const QString &prompt);
    // Closes the record with that id (the first one, should there be several); unknown ids are
    // ignored, and a second call overwrites the first.
    void finish(int id, TaskRecord::Status status);

    [[nodiscard]] const QDateTime &started() const { return m_started; }
    [[nodiscard]] int prompts() const { return m_prompts; }
    void setPrompts(int count);
    [[nodiscard]] int modelCalls() const { return m_modelCalls; }
    void setModelCalls(int count);
    // One more model call.
    void countModelCall();
    [[nodiscard]] int toolCalls() const { return m_toolCalls; }
    void setToolCalls(int count);
    // Paths the agent read, and paths it wrote or edited.
    [[nodiscard]] const QSet<QString> &filesRead() const { return m_filesRead; }
    void setFilesRead(QSet<QString> paths);
    [[nodiscard]] const QSet<QString> &filesChanged() const { return m_filesChanged; }
    void setFilesChanged(QSet<QString> paths);
    // Oldest first.
    [[nodiscard]] const QList<TaskRecord> &tasks() const { return m_tasks; }

Q_SIGNALS:
    void promptsChanged();
    void modelCallsChanged();
    void toolCallsChanged();
    void filesReadChanged();
    void filesChangedChanged();
    void tasksChanged();

private:
    QDateTime m_started;
    int m_prompts = 0;
    int m_modelCalls = 0;
    int m_toolCalls = 0;
    QSet<QString> m_filesRead;
    QSet<QString> m_filesChanged;
    QList<TaskRecord> m_tasks;
};
