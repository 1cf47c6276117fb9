#pragma once

#include "store/AIModel.h"
#include "store/ChatMessage.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CloudTask;
class ModelClient;
class ModelContext;
class UserDefaults;

// Runs chat requests in the background without holding the chat: each request is kept as a
// CloudTask row with its status, sent to the model, and ends with the reply or the failure stored
// on the row and handed on through callbacks. Rows of this computer that did not finish are run
// again by resumeUnfinishedTasks(), which also deletes finished rows older than 30 days. Main
// thread.
class AsyncTaskManager final : public QObject
{
    Q_OBJECT

public:
    struct Services {
        ModelContext &context;
        ModelClient &client;
        // Where the device id and the effort preferences are kept.
        UserDefaults &defaults;
    };
    [[nodiscard]] static Services sharedServices();

    explicit AsyncTaskManager(Services services = sharedServices(), QObject *parent = nullptr);
    ~AsyncTaskManager() override;

    // This computer's id on the rows it creates: a random UUID made once and kept under
    // "background_task_device_id".
    [[nodiscard]] const QString &deviceID() const { return m_deviceID; }
    // "Background task failed: " and the reason of the latest failure; none after a dispatch.
    [[nodiscard]] const std::optional<QString> &lastError() const { return m_lastError; }
    // The rows whose run is in progress in this process.
    [[nodiscard]] const QSet<QUuid> &runningIDs() const { return m_runningIDs; }

    // Called once per row that ends with a reply.
    void setOnTaskCompleted(std::function<void(const CloudTask &)> handler);
    // Called once per row that fails, with the text of lastError().
    void setOnTaskFailed(std::function<void(const QString &)> handler);
    // The history to send for a row whose inputs were not kept (one resumed after a restart).
    void setSavedHistory(std::function<std::optional<QList<ChatMessage>>(const CloudTask &)> provider);

    // Stores the request as a "pending" row and starts it; returns the row's id at once.
    QUuid dispatch(QString prompt, QList<ChatMessage> history, AIModel model, std::optional<ReasoningEffort> effort,
                   std::optional<QUuid> conversationID);
    // Deletes old finished rows, then starts every "pending" or "running" row of this computer
    // that is not running already, oldest first.
    QCoro::Task<> resumeUnfinishedTasks();

Q_SIGNALS:
    void lastErrorChanged();
    void runningIDsChanged();

private:
    struct TaskInput {
        QList<ChatMessage> history;
        std::optional<ReasoningEffort> effort;
    };

    QCoro::Task<> run(std::shared_ptr<CloudTask> row);
    void fail(CloudTask &row, const QString &reason);
    void save();
    void pruneFinishedTasks();
    void setLastError(std::optional<QString> text);
    void setRunning(const QUuid &id, bool running);

    Services m_services;
    QString m_deviceID;
    std::optional<QString> m_lastError;
    QSet<QUuid> m_runningIDs;
    QHash<QUuid, TaskInput> m_inputs;
    std::function<void(const CloudTask &)> m_onTaskCompleted;
    std::function<void(const QString &)> m_onTaskFailed;
    std::function<std::optional<QList<ChatMessage>>(const CloudTask &)> m_savedHistory;
};
