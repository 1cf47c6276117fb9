/*
 * Runs background requests through AsyncTaskManager with a real database in a temporary folder and
 * a scripted model client in place of a server. A request enters by dispatch, or as a row left in
 * the database that resumeUnfinishedTasks picks up; its outcome is then read from the CloudTask
 * row, the manager's last error and the two callback lists. Requests run asynchronously, so the
 * tests call settled before they look at an outcome. Restarts are played by start, which builds a
 * new container and manager over the same files while the client and the recorded lists live on.
 */
#include "ScriptedModelClient.h"

#include "agents/AsyncTaskManager.h"
#include "core/Errors.h"
#include "platform/UserDefaults.h"
#include "store/CloudTask.h"
#include "store/EffortPreferences.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/Await.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;
using testsupport::waitUntil;

namespace {
class AsyncTaskManagerTest : public ::testing::Test
{
protected:
    AsyncTaskManagerTest() { start(); }

    // The application starting (again) on the same database and defaults.
    void start()
    {
        // The manager works on the container's main context, so it has to go first. Both are gone
        // before the database file is opened again.
        manager.reset();
        container.reset();
        container = std::make_unique<ModelContainer>(StoreConfiguration{dir.filePath(u"Vantry.store"_s)});
        manager = std::make_unique<AsyncTaskManager>(
            AsyncTaskManager::Services{container->mainContext(), client, defaults});
        // A new manager has no callbacks, so they are set at each start.
        manager->setOnTaskCompleted([this](const CloudTask &row) { completed.append(row.id()); });
        manager->setOnTaskFailed([this](const QString &text) { failures.append(text); });
    }

    // Looks through the stored rows on each call; a null result means the row is gone, which the
    // pruning test relies on.
    std::shared_ptr<CloudTask> row(const QUuid &id)
    {
        for (const auto &each : container->mainContext().fetch<CloudTask>()) {
            if (each->id() == id)
                return each;
        }
        return nullptr;
    }

    // A row as an earlier run of the application left it.
    QUuid leftBehind(const QString &status, const QString &slug, const QString &device, qint64 ageSeconds = 0)
    {
        auto made = std::make_shared<CloudTask>(u"Summarise the notes"_s, slug, std::nullopt, device);
        made->setStatusRaw(status);
        made->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds));
        // A finished row gets yesterday as its completion time whatever its age. A row made 31
        // days ago thus counts as old by its creation time alone.
        if (status == u"completed"_s || status == u"failed"_s)
            made->setCompletedAt(QDateTime::currentDateTimeUtc().addDays(-1));
        // Saved at once, so that the row outlives the container when start replaces it.
        container->mainContext().insert(made);
        container->mainContext().save();
        return made->id();
    }

    // True as soon as no request is running, also when none was started; false if waitUntil gives
    // up first.
    bool settled() { return waitUntil([this] { return manager->runningIDs().isEmpty(); }); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"defaults.conf"_s)};
    ScriptedModelClient client;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<AsyncTaskManager> manager;
    QList<QUuid> completed;
    QStringList failures;
};

const QString haikuSlug = rawValue(AIModel(AIModel::ClaudeHaiku55));

TEST_F(AsyncTaskManagerTest, ADispatchedRequestRunsAndKeepsItsReply)
{
    client.replies = {ScriptedModelClient::answer(u"A summary"_s)};
    // The delay keeps the reply away long enough for the checks on the running row below.
    client.delay = std::chrono::milliseconds(20);
    const QList<ChatMessage> history{ChatMessage(MessageRole::User, u"Summarise"_s)};
    const QUuid conversation = QUuid::createUuid();
    const QUuid id = manager->dispatch(u"  Summarise \n"_s, history, AIModel::ClaudeHaiku55, std::nullopt, conversation);

    ASSERT_TRUE(row(id));
    // The stored prompt is trimmed, while the history goes to the client unchanged, as the check
    // on chats shows.
    EXPECT_EQ(row(id)->prompt(), u"Summarise"_s);
    EXPECT_EQ(row(id)->statusRaw(), u"running"_s);
    EXPECT_EQ(row(id)->conversationID(), conversation);
    EXPECT_EQ(row(id)->deviceID(), manager->deviceID());
    EXPECT_TRUE(manager->runningIDs().contains(id));
    ASSERT_TRUE(settled());

    EXPECT_EQ(row(id)->statusRaw(), u"completed"_s);
    EXPECT_EQ(row(id)->responseText(), u"A summary"_s);
    EXPECT_TRUE(row(id)->completedAt().has_value());
    EXPECT_EQ(completed, QList<QUuid>{id});
    ASSERT_EQ(client.chats.size(), 1);
    EXPECT_EQ(client.chats.at(0).second, history);
    // No effort was chosen, so none is sent, whatever the preferences say.
    EXPECT_EQ(client.efforts.at(0), std::nullopt);
}

TEST_F(AsyncTaskManagerTest, FailuresAreKeptWithTheirTexts)
{
    testsupport::LogCapture log;
    client.replies = {ScriptedModelClient::failure(VantryError(u"The server is busy."_s))};
    const QUuid id = manager->dispatch(u"Go"_s, {}, AIModel::ClaudeHaiku55, std::nullopt, std::nullopt);
    ASSERT_TRUE(settled());
    EXPECT_EQ(row(id)->statusRaw(), u"failed"_s);
    EXPECT_EQ(row(id)->errorText(), u"The server is busy."_s);
    // The row keeps the bare text; the last error and the callback get it with a prefix.
    EXPECT_EQ(manager->lastError(), u"Background task failed: The server is busy."_s);
    EXPECT_EQ(failures, QStringList{u"Background task failed: The server is busy."_s});

    // A model that no longer exists fails without a request.
    const QUuid gone = leftBehind(u"pending"_s, u"vendor/retired-model"_s, manager->deviceID());
    // The slug matches no known model, so the row must fail before the client is asked: the number
    // of chats stays at 1, from the dispatch above.
    EXPECT_TRUE(awaitTask(manager->resumeUnfinishedTasks()).ok());
    ASSERT_TRUE(settled());
    EXPECT_EQ(row(gone)->statusRaw(), u"failed"_s);
    EXPECT_EQ(row(gone)->errorText(), u"The model vendor/retired-model is no longer available."_s);
    EXPECT_EQ(client.chats.size(), 1);
    EXPECT_FALSE(log.matching(u"[CloudTask] failed: The model vendor/retired-model is no longer available."_s).isEmpty());

    // A new dispatch clears the last error.
    client.replies = {ScriptedModelClient::answer(u"ok"_s)};
    manager->dispatch(u"Again"_s, {}, AIModel::ClaudeHaiku55, std::nullopt, std::nullopt);
    ASSERT_TRUE(settled());
    EXPECT_EQ(manager->lastError(), std::nullopt);
}

TEST_F(AsyncTaskManagerTest, RowsLeftByAKilledProcessRunOnceAtTheNextStart)
{
    const QString device = manager->deviceID();
    // The ages fit the expected order: the row made 60 seconds ago goes before the one made 30
    // seconds ago and so takes the first reply.
    const QUuid running = leftBehind(u"running"_s, haikuSlug, device, 60);
    const QUuid waiting = leftBehind(u"pending"_s, haikuSlug, device, 30);
    const QUuid foreign = leftBehind(u"pending"_s, haikuSlug, u"ANOTHER-COMPUTER"_s);
    // A resumed row has no effort passed in, so the preference for its model is sent, unlike after
    // a dispatch without one.
    EffortPreferences::set(ReasoningEffort::High, AIModel::ClaudeHaiku55, defaults);
    start();
    EXPECT_EQ(manager->deviceID(), device);
    const QList<ChatMessage> saved{ChatMessage(MessageRole::User, u"from the conversation"_s)};
    // Gives a history for one row only. The other gets nothing and falls back to a single message
    // made of its stored prompt.
    manager->setSavedHistory([&saved, running](const CloudTask &row) -> std::optional<QList<ChatMessage>> {
        if (row.id() == running)
            return saved;
        return std::nullopt;
    });

    // Keeps the requests unfinished while resumeUnfinishedTasks is called a second time.
    client.delay = std::chrono::milliseconds(50);
    client.replies = {ScriptedModelClient::answer(u"first"_s), ScriptedModelClient::answer(u"second"_s)};
    testsupport::LogCapture log;
    EXPECT_TRUE(awaitTask(manager->resumeUnfinishedTasks()).ok());
    // A second start while the first runs are going sends nothing again.
    EXPECT_TRUE(awaitTask(manager->resumeUnfinishedTasks()).ok());
    ASSERT_TRUE(settled());
    // Two, not three: the row of the other computer is left alone and stays pending.
    EXPECT_FALSE(log.matching(u"[CloudTask] resuming 2 unfinished task(s)"_s).isEmpty());

    ASSERT_EQ(client.chats.size(), 2);
    EXPECT_EQ(client.chats.at(0).second, saved);
    ASSERT_EQ(client.chats.at(1).second.size(), 1);
    EXPECT_EQ(client.chats.at(1).second.at(0).content, u"Summarise the notes"_s);
    EXPECT_EQ(client.efforts.at(0), EffortPreferences::effort(AIModel::ClaudeHaiku55, defaults));
    EXPECT_EQ(row(running)->responseText(), u"first"_s);
    EXPECT_EQ(row(waiting)->responseText(), u"second"_s);
    EXPECT_EQ(row(foreign)->statusRaw(), u"pending"_s);
    EXPECT_EQ(completed, (QList<QUuid>{running, waiting}));

    // Finished rows are never run again.
    EXPECT_TRUE(awaitTask(manager->resumeUnfinishedTasks()).ok());
    ASSERT_TRUE(settled());
    EXPECT_EQ(client.chats.size(), 2);
}

TEST_F(AsyncTaskManagerTest, PrunesFinishedRowsByTheirAge)
{
    constexpr qint64 day = 24 * 3600;
    // The rows at 31 and 29 days stand on either side of the age limit. Finished rows go whichever
    // device made them, while an unfinished row of another device stays even at 40 days.
    const QUuid oldDone = leftBehind(u"completed"_s, haikuSlug, manager->deviceID(), 31 * day);
    const QUuid oldFailedElsewhere = leftBehind(u"failed"_s, haikuSlug, u"ANOTHER-COMPUTER"_s, 31 * day);
    const QUuid recentDone = leftBehind(u"completed"_s, haikuSlug, manager->deviceID(), 29 * day);
    const QUuid oldWaitingElsewhere = leftBehind(u"pending"_s, haikuSlug, u"ANOTHER-COMPUTER"_s, 40 * day);
    EXPECT_TRUE(awaitTask(manager->resumeUnfinishedTasks()).ok());
    EXPECT_FALSE(row(oldDone));
    EXPECT_FALSE(row(oldFailedElsewhere));
    EXPECT_TRUE(row(recentDone));
    EXPECT_TRUE(row(oldWaitingElsewhere));
    EXPECT_TRUE(client.chats.isEmpty());
}

TEST_F(AsyncTaskManagerTest, TheDeviceIdIsKeptAndIsNotTheMachineId)
{
    const QString id = manager->deviceID();
    EXPECT_EQ(defaults.string(u"background_task_device_id"_s), id);
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(id, id.toUpper());
    QFile machine(u"/etc/machine-id"_s);
    // Where the file cannot be opened the comparison is left out. The machine id is written
    // without hyphens, so those are taken out of the device id before the two are compared.
    if (machine.open(QIODevice::ReadOnly)) {
        const QString raw = QString::fromUtf8(machine.readAll().trimmed());
        EXPECT_NE(QString(id).remove(u'-').toLower(), raw.toLower());
    }
    start();
    EXPECT_EQ(manager->deviceID(), defaults.string(u"background_task_device_id"_s));
}
} // namespace

namespace {
// Each set of user defaults gets its own random id, kept under its key from then on.
TEST_F(AsyncTaskManagerTest, TheDeviceIdIsARandomUuidKeptInTheDefaults)
{
    const QString first = manager->deviceID();
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    EXPECT_EQ(defaults.string(u"background_task_device_id"_s), first);
    // Separate defaults and a separate database, so the second manager has no stored id to pick
    // up.
    UserDefaults otherDefaults{dir.filePath(u"other.conf"_s)};
    ModelContainer otherContainer{StoreConfiguration{dir.filePath(u"Other.store"_s)}};
    AsyncTaskManager other{AsyncTaskManager::Services{otherContainer.mainContext(), client, otherDefaults}};
    EXPECT_NE(other.deviceID(), first);
    EXPECT_FALSE(QUuid::fromString(other.deviceID()).isNull());
}
} // namespace
