/*
 * Checks SecretStore against a backend held in memory that can refuse reads or writes, delay
 * writes and record its calls. An account is loaded first; after that data and lookup answer
 * without waiting, while set goes through to the backend and reports whether it was accepted. The
 * tests also follow older copies in the user defaults, which move to the backend on load and stay
 * put until the backend has accepted a value. The last ones pin down the order of overlapping
 * writes.
 */
#include "platform/SecretStore.h"

#include "access/KeysOnDisk.h"
#include "access/MemorySecretBackend.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::awaitTask;

namespace {
// Writes `first`, then, from its continuation, `then`; gives the second write's result.
QCoro::Task<bool> writeThen(SecretStore *store, QByteArray first, QByteArray then, QString account)
{
    // The byte arrays and the account are taken by value because a coroutine's parameters must
    // outlive its suspensions; a reference to a caller's temporary would dangle.
    auto writing = store->set(std::move(first), account);
    co_await std::move(writing);
    // Runs as the continuation of the first write, so this request is made at the moment that
    // write is reported done.
    auto next = store->set(std::move(then), account);
    co_return co_await std::move(next);
}

class SecretStoreTest : public ::testing::Test
{
protected:
    void load(const QString &account)
    {
        ASSERT_TRUE(awaitTask(store.load({account})).ok());
    }
    bool set(std::optional<QByteArray> data, const QString &account)
    {
        auto result = awaitTask(store.set(std::move(data), account));
        EXPECT_TRUE(result.ok());
        // A task that gave no value counts as a refused write.
        return result.value.value_or(false);
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"defaults.conf"_s)};
    MemorySecretBackend backend;
    // Declared last because it is built from backend and defaults, and so that it is destroyed
    // before them.
    SecretStore store{backend, defaults};
};
} // namespace

TEST_F(SecretStoreTest, AnAccountWithNothingStoredReadsAsNothingWithoutALogLine)
{
    testsupport::LogCapture log;
    load(u"byok_keys"_s);
    EXPECT_EQ(store.data(u"byok_keys"_s), std::nullopt);
    // data gives nothing both for an absent item and for one that was not loaded; lookup is what
    // tells NotFound from Failed.
    EXPECT_TRUE(std::holds_alternative<KeychainManager::NotFound>(store.lookup(u"byok_keys"_s)));
    EXPECT_TRUE(log.matching(u"[Keychain]"_s).isEmpty());
    EXPECT_EQ(backend.writes(), 0);
}

TEST_F(SecretStoreTest, ServesLoadedItemsAndWritesThrough)
{
    backend.items.insert(u"a"_s, "first");
    load(u"a"_s);
    EXPECT_EQ(store.data(u"a"_s), QByteArray("first"));

    EXPECT_TRUE(set(QByteArray("second"), u"a"_s));
    EXPECT_EQ(backend.items.value(u"a"_s), "second");
    EXPECT_EQ(store.data(u"a"_s), QByteArray("second"));

    EXPECT_TRUE(set(std::nullopt, u"a"_s));
    EXPECT_FALSE(backend.items.contains(u"a"_s));
    EXPECT_EQ(store.data(u"a"_s), std::nullopt);
    // Deleting what is not there succeeds and leaves nothing behind in memory.
    EXPECT_TRUE(set(std::nullopt, u"a"_s));
    EXPECT_EQ(store.data(u"a"_s), std::nullopt);
}

TEST_F(SecretStoreTest, ARefusedWriteIsReportedAndServedFromMemoryForTheRun)
{
    backend.items.insert(u"a"_s, "stored");
    load(u"a"_s);
    backend.refuseWrites = true;

    testsupport::LogCapture log;
    EXPECT_FALSE(set(QByteArray("meant"), u"a"_s));
    // The store and the backend now disagree on purpose: callers see what was meant to be saved,
    // while the backend keeps the old item.
    EXPECT_EQ(store.data(u"a"_s), QByteArray("meant"));
    EXPECT_EQ(backend.items.value(u"a"_s), "stored");

    // A refused deletion reads as nothing, although the item is still there.
    EXPECT_FALSE(set(std::nullopt, u"a"_s));
    EXPECT_EQ(store.data(u"a"_s), std::nullopt);
    EXPECT_EQ(backend.items.value(u"a"_s), "stored");

    // A later successful write ends the memory-only value.
    backend.refuseWrites = false;
    EXPECT_TRUE(set(QByteArray("kept"), u"a"_s));
    EXPECT_EQ(store.data(u"a"_s), QByteArray("kept"));
    EXPECT_EQ(backend.items.value(u"a"_s), "kept");
    // Log lines about refused or accepted writes must not contain the secret values themselves.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(u"meant"_s) || line.contains(u"kept"_s)) << line.toStdString();
}

TEST_F(SecretStoreTest, MovesAnOlderCopyFromTheUserDefaults)
{
    defaults.set(u"google.oauth.session"_s, QByteArray("session-bytes"));
    // Loading does the move: the value is written to the backend, removed from the defaults and
    // served from the store.
    load(u"google.oauth.session"_s);
    EXPECT_EQ(backend.items.value(u"google.oauth.session"_s), "session-bytes");
    EXPECT_FALSE(defaults.contains(u"google.oauth.session"_s));
    EXPECT_EQ(store.data(u"google.oauth.session"_s), QByteArray("session-bytes"));
}

TEST_F(SecretStoreTest, KeepsTheOlderCopyUntilTheKeyStoreHoldsIt)
{
    defaults.set(u"google.oauth.session"_s, QByteArray("session-bytes"));
    backend.refuseWrites = true;
    load(u"google.oauth.session"_s);
    EXPECT_EQ(store.data(u"google.oauth.session"_s), QByteArray("session-bytes"));
    // Removing the older copy after a refused write would lose the session at the next start,
    // since memory would be its last holder.
    EXPECT_EQ(defaults.data(u"google.oauth.session"_s), QByteArray("session-bytes"));

    // A write that is refused leaves the older copy too; the first accepted one removes it.
    EXPECT_FALSE(set(QByteArray("newer"), u"google.oauth.session"_s));
    EXPECT_TRUE(defaults.contains(u"google.oauth.session"_s));
    backend.refuseWrites = false;
    EXPECT_TRUE(set(QByteArray("newer"), u"google.oauth.session"_s));
    EXPECT_FALSE(defaults.contains(u"google.oauth.session"_s));
    EXPECT_EQ(backend.items.value(u"google.oauth.session"_s), "newer");
}

TEST_F(SecretStoreTest, NeverWritesAnOlderCopyOverAnItemItCouldNotRead)
{
    backend.items.insert(u"a"_s, "real");
    defaults.set(u"a"_s, QByteArray("older"));
    // A failed read does not mean that there is no item. Treating it so would start the move and
    // replace "real" with "older".
    backend.refuseReads = true;
    testsupport::LogCapture log;
    load(u"a"_s);
    EXPECT_EQ(log.matching(u"[Keychain] read failed for a: locked"_s).size(), 1);
    EXPECT_TRUE(std::holds_alternative<KeychainManager::Failed>(store.lookup(u"a"_s)));
    // The older copy is still served, although lookup reports the failure.
    EXPECT_EQ(store.data(u"a"_s), QByteArray("older"));
    EXPECT_EQ(backend.writes(), 0);
    EXPECT_EQ(backend.items.value(u"a"_s), "real");
    EXPECT_TRUE(defaults.contains(u"a"_s));
}

TEST_F(SecretStoreTest, AnAccountNeverLoadedReadsAsARefusal)
{
    EXPECT_EQ(store.data(u"other"_s), std::nullopt);
    // Not NotFound, because the store has not asked the backend and cannot claim that the item is
    // absent.
    EXPECT_TRUE(std::holds_alternative<KeychainManager::Failed>(store.lookup(u"other"_s)));
}

TEST_F(SecretStoreTest, CarriesOutOverlappingWritesInTheOrderAsked)
{
    load(u"a"_s);
    backend.writeDelay = 50ms;
    auto first = store.set(QByteArray("first"), u"a"_s);
    // The delay drops from 50 ms to none between the two requests, so a second write that did not
    // wait its turn could overtake the first and leave "first" stored.
    backend.writeDelay = 0ms;
    auto second = store.set(QByteArray("second"), u"a"_s);
    auto deleted = store.set(std::nullopt, u"b"_s);
    // Awaited in the reverse of the order asked, which must not change the order of the writes.
    EXPECT_TRUE(awaitTask(std::move(deleted)).ok());
    EXPECT_TRUE(awaitTask(std::move(second)).ok());
    EXPECT_TRUE(awaitTask(std::move(first)).ok());
    // The removal of b comes after both saves of a, so the writes wait in one line across
    // accounts. The single lookup comes from load.
    EXPECT_EQ(backend.calls, (QStringList{u"lookup a"_s, u"save a"_s, u"save a"_s, u"remove b"_s}));
    EXPECT_EQ(backend.items.value(u"a"_s), "second");
    EXPECT_EQ(store.data(u"a"_s), QByteArray("second"));
}

TEST_F(SecretStoreTest, ReadsFromAnyThread)
{
    backend.items.insert(u"a"_s, "value");
    load(u"a"_s);
    // Here data is called away from the main thread, on an item that was loaded beforehand.
    auto reading = runOffMainThread([this] { return store.data(u"a"_s); });
    auto result = awaitTask(std::move(reading));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.value, QByteArray("value"));
}

TEST_F(SecretStoreTest, WritesLandInTheOrderTheyWereAskedFor)
{
    backend.writeDelay = 20ms;
    // A is under way, B waits, and C is asked for the moment A ends: C is the newest.
    auto aThenC = writeThen(&store, "A", "C", u"a"_s);
    // B queues behind A. When A ends, both B and the continuation that asks for C can proceed; if
    // C went ahead of B, B would land last and the newest value would be lost.
    auto b = store.set(QByteArray("B"), u"a"_s);
    EXPECT_TRUE(awaitTask(std::move(aThenC)).ok());
    EXPECT_TRUE(awaitTask(std::move(b)).ok());
    EXPECT_EQ(backend.items.value(u"a"_s), "C");
    EXPECT_EQ(store.data(u"a"_s), QByteArray("C"));
}
