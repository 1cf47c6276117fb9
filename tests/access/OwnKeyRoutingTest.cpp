#include "access/OwnKeyRouting.h"

#include "KeysOnDisk.h"
#include "MemorySecretBackend.h"

#include "core/Network.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

namespace {
const QString anthropicKey = u"sk-ant-vantrytestkey-anthropic"_s;
const QString openRouterKey = u"sk-or-vantrytestkey-openrouter"_s;

class OwnKeyRoutingTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        defaults.sync();
        const QStringList files = filesHoldingTestKeys(dir.path());
        EXPECT_TRUE(files.isEmpty()) << files.join(u' ').toStdString();
    }

    void load() { ASSERT_TRUE(awaitTask(routing.load()).ok()); }
    bool save(const OwnKeys &keys)
    {
        auto result = awaitTask(routing.setSaved(keys));
        EXPECT_TRUE(result.ok());
        return result.value.value_or(false);
    }
    [[nodiscard]] std::optional<OwnKeys> stored() const
    {
        return OwnKeys::fromJson(backend.items.value(u"byok_keys"_s));
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"defaults.conf"_s)};
    MemorySecretBackend backend;
    SecretStore store{backend, defaults};
    QNetworkAccessManager network;
    OwnKeyRouting routing{store, defaults, network, OwnKeyClient::Config()};
};
} // namespace

TEST_F(OwnKeyRoutingTest, AFirstStartStoresAnEmptySet)
{
    EXPECT_EQ(routing.saved(), OwnKeys{});
    load();
    EXPECT_TRUE(routing.isLoaded());
    EXPECT_EQ(routing.saved(), OwnKeys{});
    ASSERT_TRUE(stored());
    EXPECT_EQ(*stored(), OwnKeys{});
}

TEST_F(OwnKeyRoutingTest, MovesTheOlderSingleOpenRouterKey)
{
    defaults.set(u"byok_openrouter_key"_s, u"  sk-or-legacy-1  "_s);
    load();
    EXPECT_EQ(routing.saved().key(KeyProvider::OpenRouter), u"sk-or-legacy-1"_s);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->key(KeyProvider::OpenRouter), u"sk-or-legacy-1"_s);
    EXPECT_FALSE(defaults.contains(u"byok_openrouter_key"_s));
}

TEST_F(OwnKeyRoutingTest, MovesAnOlderCopyOfTheWholeSet)
{
    OwnKeys keys;
    keys.setKey(KeyProvider::DeepSeek, u"sk-legacy-ds"_s);
    keys.bedrockRegion = u"eu-west-1"_s;
    defaults.set(u"byok_keys"_s, keys.toJson());
    load();
    EXPECT_EQ(routing.saved(), keys);
    EXPECT_EQ(stored(), keys);
    EXPECT_FALSE(defaults.contains(u"byok_keys"_s));
}

TEST_F(OwnKeyRoutingTest, ReadsTheStoredSetWithoutWriting)
{
    OwnKeys keys;
    keys.setKey(KeyProvider::Anthropic, anthropicKey);
    keys.bedrockRegion = u"ap-south-1"_s;
    backend.items.insert(u"byok_keys"_s, keys.toJson());
    load();
    EXPECT_EQ(routing.saved(), keys);
    EXPECT_EQ(backend.writes(), 0);
    // Loading again changes nothing.
    load();
    EXPECT_EQ(backend.calls, QStringList{u"lookup byok_keys"_s});
}

TEST_F(OwnKeyRoutingTest, ReplacesAnUnreadableStoredSet)
{
    backend.items.insert(u"byok_keys"_s, "not json");
    defaults.set(u"byok_openrouter_key"_s, u"sk-or-legacy-2"_s);
    load();
    OwnKeys expected;
    expected.setKey(KeyProvider::OpenRouter, u"sk-or-legacy-2"_s);
    EXPECT_EQ(routing.saved(), expected);
    EXPECT_EQ(stored(), expected);
}

TEST_F(OwnKeyRoutingTest, ARefusedReadNeverWritesOverTheStoredKeys)
{
    OwnKeys keys;
    keys.setKey(KeyProvider::Anthropic, anthropicKey);
    backend.items.insert(u"byok_keys"_s, keys.toJson());
    defaults.set(u"byok_openrouter_key"_s, u"sk-or-legacy-3"_s);
    backend.refuseReads = true;
    load();

    OwnKeys inMemory;
    inMemory.setKey(KeyProvider::OpenRouter, u"sk-or-legacy-3"_s);
    EXPECT_EQ(routing.saved(), inMemory);
    EXPECT_EQ(backend.writes(), 0);
    EXPECT_EQ(stored(), keys);
    EXPECT_EQ(defaults.string(u"byok_openrouter_key"_s), u"sk-or-legacy-3"_s);
}

TEST_F(OwnKeyRoutingTest, ASaveAfterARefusedReadReadsAgainFirst)
{
    OwnKeys keys;
    keys.setKey(KeyProvider::Anthropic, anthropicKey);
    backend.items.insert(u"byok_keys"_s, keys.toJson());
    backend.refuseReads = true;
    load();

    // Still locked: the save is refused with a clear reason and the stored keys stay.
    OwnKeys withOpenRouter = routing.saved();
    withOpenRouter.setKey(KeyProvider::OpenRouter, openRouterKey);
    auto refused = awaitTask(routing.setSaved(withOpenRouter));
    EXPECT_TRUE(refused.threw<StoredKeysUnreadableError>());
    EXPECT_EQ(refused.errorText(), u"Your saved API keys could not be read from the keyring, so nothing was saved. "
                                   "Unlock the keyring and try again."_s);
    EXPECT_EQ(stored(), keys);
    EXPECT_EQ(backend.writes(), 0);

    // Unlocked: the stored keys are read, and the change is made to them.
    backend.refuseReads = false;
    EXPECT_TRUE(save(withOpenRouter));
    OwnKeys both = keys;
    both.setKey(KeyProvider::OpenRouter, openRouterKey);
    EXPECT_EQ(stored(), both);
    EXPECT_EQ(routing.saved(), both);
}

TEST_F(OwnKeyRoutingTest, SavesAndReportsARefusedWrite)
{
    load();
    OwnKeys keys;
    keys.setKey(KeyProvider::OpenRouter, openRouterKey);
    EXPECT_TRUE(save(keys));
    EXPECT_EQ(stored(), keys);
    EXPECT_EQ(routing.saved(), keys);

    backend.refuseWrites = true;
    OwnKeys more = keys;
    more.setKey(KeyProvider::Anthropic, anthropicKey);
    EXPECT_FALSE(save(more));
    // This run goes on with the set the user meant; the key store keeps what it had.
    EXPECT_EQ(routing.saved(), more);
    EXPECT_EQ(stored(), keys);
    EXPECT_EQ(OwnKeys::fromJson(store.data(u"byok_keys"_s).value_or(QByteArray())), more);
}

TEST_F(OwnKeyRoutingTest, TheOlderKeyGoesOnlyOnceTheSetIsStored)
{
    defaults.set(u"byok_openrouter_key"_s, u"sk-or-legacy-4"_s);
    backend.refuseWrites = true;
    load();
    EXPECT_EQ(routing.saved().key(KeyProvider::OpenRouter), u"sk-or-legacy-4"_s);
    EXPECT_TRUE(defaults.contains(u"byok_openrouter_key"_s));

    backend.refuseWrites = false;
    EXPECT_TRUE(save(routing.saved()));
    EXPECT_FALSE(defaults.contains(u"byok_openrouter_key"_s));
}

TEST_F(OwnKeyRoutingTest, SharesOneClientUntilTheKeysOrRegionChange)
{
    load();
    const auto first = routing.client();
    EXPECT_EQ(routing.client(), first);

    OwnKeys keys = routing.saved();
    keys.setKey(KeyProvider::Bedrock, u"ABSK-vantrytestkey"_s);
    ASSERT_TRUE(save(keys));
    const auto second = routing.client();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->keys(), keys);
    EXPECT_EQ(routing.client(), second);

    keys.bedrockRegion = u"eu-west-2"_s;
    ASSERT_TRUE(save(keys));
    EXPECT_NE(routing.client(), second);
    EXPECT_EQ(routing.client()->keys().bedrockRegion, u"eu-west-2"_s);
}

// Runs against the desktop's real Secret Service, which scripts/test starts.
TEST(OwnKeyRoutingSecretService, SavesLoadsAgainAndRemovesTheKeys)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (qEnvironmentVariableIsSet("VANTRY_REQUIRE_SECRET_SERVICE"))
            FAIL() << "no session bus, but the Secret Service is required";
        GTEST_SKIP() << "no session bus";
    }
    // A service of its own, so that a developer's real keys are never touched.
    KeychainBackend backend(u"app.vantry.test."_s + QUuid::createUuid().toString(QUuid::Id128));
    UserDefaults &defaults = UserDefaults::shared();
    OwnKeys keys;
    keys.setKey(KeyProvider::Anthropic, anthropicKey);
    keys.setKey(KeyProvider::OpenRouter, openRouterKey);
    keys.bedrockRegion = u"eu-north-1"_s;
    {
        SecretStore store(backend, defaults);
        OwnKeyRouting routing(store, defaults, sharedNetwork(), OwnKeyClient::Config());
        ASSERT_TRUE(awaitTask(routing.load()).ok());
        auto saved = awaitTask(routing.setSaved(keys));
        ASSERT_TRUE(saved.ok());
        ASSERT_TRUE(*saved.value);
    }
    {
        // A fresh memory: everything comes from the Secret Service.
        SecretStore store(backend, defaults);
        OwnKeyRouting routing(store, defaults, sharedNetwork(), OwnKeyClient::Config());
        ASSERT_TRUE(awaitTask(routing.load()).ok());
        EXPECT_EQ(routing.saved(), keys);
        auto removed = awaitTask(store.set(std::nullopt, u"byok_keys"_s));
        ASSERT_TRUE(removed.ok());
        EXPECT_TRUE(*removed.value);
    }
    SecretStore store(backend, defaults);
    ASSERT_TRUE(awaitTask(store.load({u"byok_keys"_s})).ok());
    EXPECT_TRUE(std::holds_alternative<KeychainManager::NotFound>(store.lookup(u"byok_keys"_s)));
    defaults.sync();
    EXPECT_TRUE(filesHoldingTestKeys(testsupport::processHome()).isEmpty());
}
