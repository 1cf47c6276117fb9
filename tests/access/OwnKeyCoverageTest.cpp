#include "access/OwnKeyCoverage.h"

#include "FakeProviders.h"
#include "MemorySecretBackend.h"

#include "access/OwnKeyRouting.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(OwnKeyCoverage, AnswersForOneModelAndForEveryModel)
{
    using P = KeyProvider;
    struct Row {
        const char *name;
        OwnKeys keys;
        bool everyModel;
        QList<AIModel> covered, uncovered;
    };
    const Row rows[] = {
        {"no keys", OwnKeys(), false, {}, {AIModel::Mix, AIModel::ClaudeOpus5, AIModel::AutoFree}},
        {"only OpenRouter", testKeys({P::OpenRouter}), true,
         {AIModel::Mix, AIModel::AutoFree, AIModel::Grok47, AIModel::ClaudeOpus55}, {}},
        {"every key but OpenRouter", testKeys({P::Anthropic, P::OpenAI, P::Google, P::DeepSeek, P::Bedrock}), false,
         {AIModel::ClaudeOpus55, AIModel::GptOSS20B, AIModel::Gemma4_31B, AIModel::DeepSeekV4Pro},
         {AIModel::Mix, AIModel::AutoFree, AIModel::Grok47, AIModel::DeepSeekR1, AIModel::DeepSeekV41Flash1017}},
        {"only Bedrock", testKeys({P::Bedrock}), false, {AIModel::ClaudeHaiku55, AIModel::GptOSS120B},
         {AIModel::GptSol61, AIModel::GeminiFlash38, AIModel::Mix}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const OwnKeyCoverage coverage(row.keys);
        EXPECT_EQ(coverage.ownKeysCoverEveryModel(), row.everyModel);
        for (const AIModel model : row.covered)
            EXPECT_TRUE(coverage.ownKeyCovers(model)) << rawValue(model).toStdString();
        for (const AIModel model : row.uncovered)
            EXPECT_FALSE(coverage.ownKeyCovers(model)) << rawValue(model).toStdString();
    }
}

TEST(OwnKeyCoverage, NotifiesOnlyWhenTheSetChanges)
{
    OwnKeyCoverage coverage(testKeys({KeyProvider::Anthropic}));
    QSignalSpy changed(&coverage, &OwnKeyCoverage::ownKeysChanged);
    coverage.setOwnKeys(testKeys({KeyProvider::Anthropic}));
    EXPECT_EQ(changed.count(), 0);

    OwnKeys moved = testKeys({KeyProvider::Anthropic});
    moved.bedrockRegion = u"eu-central-1"_s;
    coverage.setOwnKeys(moved);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(coverage.ownKeys(), moved);

    coverage.setOwnKeys(OwnKeys());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(coverage.ownKeyCovers(AIModel::ClaudeOpus5));
}

TEST(OwnKeyCoverage, FollowsTheSavedKeysAndAnswersTheViews)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(u"defaults.conf"_s));
    MemorySecretBackend backend;
    SecretStore store(backend, defaults);
    QNetworkAccessManager network;
    OwnKeyRouting routing(store, defaults, network, OwnKeyClient::Config());
    OwnKeyCoverage coverage(routing);
    QSignalSpy changed(&coverage, &OwnKeyCoverage::ownKeysChanged);

    ASSERT_TRUE(testsupport::awaitTask(routing.setSaved(testKeys({KeyProvider::Anthropic}))).ok());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(coverage.activeOwnKeys(), testKeys({KeyProvider::Anthropic}));
    EXPECT_TRUE(coverage.ownKeyCovers(AIModel::ClaudeOpus5));

    // The views ask by slug, through the meta-object.
    bool covered = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(&coverage, "ownKeyCovers", Q_RETURN_ARG(bool, covered),
                                          Q_ARG(QString, rawValue(AIModel(AIModel::ClaudeOpus5)))));
    EXPECT_TRUE(covered);
    ASSERT_TRUE(QMetaObject::invokeMethod(&coverage, "ownKeyCovers", Q_RETURN_ARG(bool, covered),
                                          Q_ARG(QString, u"no/such-model"_s)));
    EXPECT_FALSE(covered);
}
