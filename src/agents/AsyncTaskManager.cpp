/*
 * Sends single model requests in the background and keeps a stored row for each, so that
 * unfinished ones can be taken up again after a restart. dispatch saves the row and starts run,
 * which marks it running and later completed or failed, saving at each change. The history and
 * effort of a dispatched task live only in memory, in m_inputs; for rows found by
 * resumeUnfinishedTasks, run rebuilds them from the saved history or the prompt. Handlers and the
 * history provider should therefore be set before tasks are resumed.
 */
#include "agents/AsyncTaskManager.h"

#include "agents/ModelClient.h"
#include "core/Async.h"
#include "core/Errors.h"
#include "core/Log.h"
#include "platform/UserDefaults.h"
#include "store/CloudTask.h"
#include "store/EffortPreferences.h"
#include "store/ModelContext.h"
#include "store/PersistenceController.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView asyncTaskManagerTag = u"CloudTask";
// Changing this key would give the device a new id, and resumeUnfinishedTasks would no longer find
// the rows stored under the old one.
const QString deviceIDKey = u"background_task_device_id"_s;
// These four values are written into stored rows and used in queries, so changing one cuts off the
// rows that already hold it.
const QString pending = u"pending"_s;
const QString running = u"running"_s;
const QString completed = u"completed"_s;
const QString failed = u"failed"_s;
constexpr qint64 keptSeconds = 2592000; // 30 days

// Returns the same id on every launch by storing the one it makes. An empty stored value counts as
// missing and is replaced.
QString storedDeviceID(UserDefaults &defaults)
{
    if (const std::optional<QString> stored = defaults.string(deviceIDKey); stored && !stored->isEmpty())
        return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.set(deviceIDKey, made);
    return made;
}

FetchCondition statusIs(const QString &status)
{
    return {CloudTask::StatusRaw, FetchCondition::Equal, status};
}
} // namespace

AsyncTaskManager::Services AsyncTaskManager::sharedServices()
{
    return {PersistenceController::shared().container().mainContext(), ModelClient::shared(), UserDefaults::shared()};
}

AsyncTaskManager::AsyncTaskManager(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_deviceID(storedDeviceID(services.defaults))
{
}

AsyncTaskManager::~AsyncTaskManager() = default;

void AsyncTaskManager::setOnTaskCompleted(std::function<void(const CloudTask &)> handler)
{
    m_onTaskCompleted = std::move(handler);
}

void AsyncTaskManager::setOnTaskFailed(std::function<void(const QString &)> handler)
{
    m_onTaskFailed = std::move(handler);
}

// Asked only for rows without in-memory input, which means resumed ones. Without a provider, or
// when it returns nothing, the prompt alone becomes the history.
void AsyncTaskManager::setSavedHistory(std::function<std::optional<QList<ChatMessage>>(const CloudTask &)> provider)
{
    m_savedHistory = std::move(provider);
}

void AsyncTaskManager::setLastError(std::optional<QString> text)
{
    if (text == m_lastError)
        return;
    m_lastError = std::move(text);
    Q_EMIT lastErrorChanged();
}

void AsyncTaskManager::setRunning(const QUuid &id, bool isRunning)
{
    // Returns when the set already matches the request, so runningIDsChanged is emitted only on a
    // real change.
    if (isRunning ? m_runningIDs.contains(id) : !m_runningIDs.contains(id))
        return;
    if (isRunning)
        m_runningIDs.insert(id);
    else
        m_runningIDs.remove(id);
    Q_EMIT runningIDsChanged();
}

QUuid AsyncTaskManager::dispatch(QString prompt, QList<ChatMessage> history, AIModel model,
                                 std::optional<ReasoningEffort> effort, std::optional<QUuid> conversationID)
{
    setLastError(std::nullopt);
    auto row = std::make_shared<CloudTask>(prompt.trimmed(), rawValue(model), conversationID, m_deviceID);
    m_services.context.insert(row);
    // Saved before the request starts, so the row can be found again if the app ends first.
    save();
    const QUuid id = row->id();
    // run looks this up before it first suspends, so the entry must exist before the spawn below.
    m_inputs.insert(id, TaskInput{std::move(history), effort});
    spawn(run(std::move(row)), u"CloudTask"_s);
    return id;
}

QCoro::Task<> AsyncTaskManager::run(std::shared_ptr<CloudTask> row)
{
    const QUuid id = row->id();
    // One run per row at a time, and never again once it has ended.
    if (m_runningIDs.contains(id) || (row->statusRaw() != pending && row->statusRaw() != running))
        co_return;
    setRunning(id, true);
    const std::optional<TaskInput> input = m_inputs.contains(id) ? std::optional(m_inputs.value(id)) : std::nullopt;
    // Each exit after setRunning needs this while the manager is alive; otherwise the id would
    // stay marked as running and the guard above would turn the row away.
    const auto finish = [this, id] {
        m_inputs.remove(id);
        setRunning(id, false);
    };

    // The row stores the model as text, which may name a model this build does not know.
    const std::optional<AIModel> model = fromRaw<AIModel>(row->modelSlug());
    if (!model) {
        fail(*row, u"The model "_s + row->modelSlug() + u" is no longer available."_s);
        finish();
        co_return;
    }
    row->setStatusRaw(running);
    save();

    QList<ChatMessage> history;
    std::optional<ReasoningEffort> effort;
    if (input) {
        history = input->history;
        effort = input->effort;
    } else {
        const std::optional<QList<ChatMessage>> saved = m_savedHistory ? m_savedHistory(*row) : std::nullopt;
        history = saved.value_or(QList<ChatMessage>{ChatMessage(MessageRole::User, row->prompt())});
        // The effort chosen at dispatch was held only in memory, so a resumed task takes the
        // current preference for its model.
        effort = EffortPreferences::effort(*model, m_services.defaults);
    }

    QPointer<AsyncTaskManager> self(this);
    std::optional<QString> reply;
    std::optional<QString> failure;
    try {
        auto sending = m_services.client.send(std::move(history), *model, effort, {});
        reply = co_await std::move(sending);
    } catch (const std::exception &error) {
        failure = describeError(error);
    }
    // The row stays stored as running, so a later resume sends the request again.
    if (!self)
        co_return;
    if (reply) {
        row->setResponseText(*reply);
        row->setStatusRaw(completed);
        row->setCompletedAt(QDateTime::currentDateTimeUtc());
        save();
        // Runs before finish, so the task still counts as running while the handler is called.
        if (m_onTaskCompleted)
            m_onTaskCompleted(*row);
    } else {
        fail(*row, failure.value_or(QString()));
    }
    finish();
}

// The row keeps the bare reason, while lastError and the handler get it with the "Background task
// failed: " prefix. Repeating the same message emits no lastErrorChanged, but the handler is still
// called.
void AsyncTaskManager::fail(CloudTask &row, const QString &reason)
{
    row.setStatusRaw(failed);
    row.setErrorText(reason);
    row.setCompletedAt(QDateTime::currentDateTimeUtc());
    save();
    const QString message = u"Background task failed: "_s + reason;
    setLastError(message);
    if (m_onTaskFailed)
        m_onTaskFailed(message);
    logLine(asyncTaskManagerTag, u"failed: "_s + reason, LogLevel::Warning);
}

// A failed save is only logged, and the task carries on with the row in memory.
void AsyncTaskManager::save()
{
    try {
        m_services.context.save();
    } catch (const std::exception &error) {
        logLine(asyncTaskManagerTag, u"save failed: "_s + describeError(error), LogLevel::Warning);
    }
}

void AsyncTaskManager::pruneFinishedTasks()
{
    // Age is measured from creation, not completion: a row created 31 days ago is deleted even if
    // it finished yesterday.
    const QVariant cutOff = storevalue::fromDate(QDateTime::currentDateTimeUtc().addSecs(-keptSeconds));
    QList<std::shared_ptr<CloudTask>> old;
    try {
        for (const QString &status : {completed, failed})
            old += m_services.context.fetch<CloudTask>(
                {{statusIs(status), {CloudTask::CreatedAt, FetchCondition::Less, cutOff}}, {}, std::nullopt});
    } catch (const std::exception &) {
        // If either query fails nothing is deleted, including rows the first one found.
        return;
    }
    if (old.isEmpty())
        return;
    for (const auto &row : std::as_const(old))
        m_services.context.deleteObject(row);
    save();
}

QCoro::Task<> AsyncTaskManager::resumeUnfinishedTasks()
{
    pruneFinishedTasks();
    QList<std::shared_ptr<CloudTask>> rows;
    try {
        for (const QString &status : {pending, running})
            rows += m_services.context.fetch<CloudTask>(
                {{{CloudTask::DeviceID, FetchCondition::Equal, m_deviceID}, statusIs(status)}, {}, std::nullopt});
    } catch (const std::exception &) {
        co_return;
    }
    if (rows.isEmpty())
        co_return;
    // The rows come from two queries, pending before running, so sorting restores the order of
    // creation across both.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a->createdAt() < b->createdAt(); });
    logLine(asyncTaskManagerTag, u"resuming "_s + QString::number(rows.size()) + u" unfinished task(s)"_s);
    // The tasks are started in that order without waiting for one another. The guard in run skips
    // a row that is already in progress here.
    for (const auto &row : std::as_const(rows))
        spawn(run(row), u"CloudTask"_s);
}
