#include "app/OwnKeyRowsModel.h"

#include "access/FakeProviders.h"
#include "access/KeysOnDisk.h"
#include "access/MemorySecretBackend.h"

#include "access/OwnKeyCoverage.h"
#include "access/OwnKeyRouting.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::awaitTask;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {
using P = KeyProvider;

// The path each provider's key check arrives at on the fake server.
QString checkPath(P provider, const QString &region = u"us-east-1"_s)
{
    switch (provider) {
    case P::Anthropic:
        return u"/anthropic/v1/models"_s;
    case P::OpenAI:
        return u"/openai/v1/models"_s;
    case P::Google:
        return u"/google/v1beta/openai/models"_s;
    case P::DeepSeek:
        return u"/deepseek/models"_s;
    case P::OpenRouter:
        return u"/openrouter/api/v1/key"_s;
    case P::Bedrock:
        return u"/bedrock-control/"_s + region + u"/*"_s;
    }
    return {};
}

const QByteArray bedrockCatalog = R"({"inferenceProfileSummaries":[{"inferenceProfileId":"global.anthropic.claude-opus-5","status":"ACTIVE"}],
                                      "modelSummaries":[{"modelId":"openai.gpt-oss-120b-1:0"}]})";

class OwnKeyRowsModelTest : public ::testing::Test
{
protected:
    OwnKeyRowsModelTest() { load(); }

    void load() { ASSERT_TRUE(awaitTask(routing.load()).ok()); }

    void accept(P provider, const QString &region = u"us-east-1"_s, std::chrono::milliseconds delay = 0ms)
    {
        ScriptedReply reply = ScriptedReply::json(200, provider == P::Bedrock ? bedrockCatalog : QByteArray("{}"));
        reply.delay = delay;
        server.on("GET", checkPath(provider, region), reply);
    }

    void type(P provider, const QString &draft) { model.setDraft(OwnKeyRowsModel::rowFor(provider), draft); }
    void typeRegion(const QString &region) { model.setRegion(OwnKeyRowsModel::rowFor(P::Bedrock), region); }
    void save(P provider) { ASSERT_TRUE(awaitTask(model.saveRow(provider)).ok()); }

    [[nodiscard]] std::optional<OwnKeys> stored() const
    {
        const auto data = backend.items.constFind(u"byok_keys"_s);
        return data == backend.items.constEnd() ? std::nullopt : OwnKeys::fromJson(*data);
    }
    [[nodiscard]] QVariant role(P provider, int role) const
    {
        return model.data(model.index(OwnKeyRowsModel::rowFor(provider)), role);
    }

    testsupport::TempHome home;
    FakeServer server;
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
    MemorySecretBackend backend;
    SecretStore secrets{backend, defaults};
    QNetworkAccessManager network;
    OwnKeyRouting routing{secrets, defaults, network, fakeProviders(server)};
    OwnKeyCoverage coverage{routing};
    OwnKeyRowsModel model{routing, coverage, network, fakeProviders(server)};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};
} // namespace

TEST_F(OwnKeyRowsModelTest, OneRowPerProviderInOrder)
{
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(role(P::Anthropic, OwnKeyRowsModel::NameRole), u"Anthropic"_s);
    EXPECT_EQ(role(P::OpenRouter, OwnKeyRowsModel::CoversRole), u"Every model"_s);
    EXPECT_EQ(role(P::Bedrock, OwnKeyRowsModel::PlaceholderRole), u"ABSK…"_s);
    EXPECT_EQ(role(P::Bedrock, OwnKeyRowsModel::RegionRole), u"us-east-1"_s);
    EXPECT_EQ(role(P::Google, OwnKeyRowsModel::KeyPageRole), u"https://aistudio.google.com/apikey"_s);
    for (const auto &[provider, title] : {std::pair{P::Google, u"Get a Google AI Studio key"_s},
                                          {P::Anthropic, u"Get an Anthropic key"_s},
                                          {P::OpenAI, u"Get an OpenAI key"_s},
                                          {P::DeepSeek, u"Get a DeepSeek key"_s}}) {
        EXPECT_EQ(role(provider, OwnKeyRowsModel::KeyPageTitleRole), title);
    }
    EXPECT_EQ(role(P::Google, OwnKeyRowsModel::IsBedrockRole), false);
}

TEST_F(OwnKeyRowsModelTest, EachProviderAcceptedRefusedOrUnreachable)
{
    for (const P provider : allCases<P>()) {
        SCOPED_TRACE(rawValue(provider).toStdString());
        const QString key = u"  "_s + testKey(provider) + u"\n"_s;

        // Refused: nothing stored, the typed key stays for correcting.
        server.on("GET", checkPath(provider), ScriptedReply::json(401, QByteArray(R"({"error":{"message":"bad key"}})")));
        type(provider, key);
        save(provider);
        EXPECT_EQ(model.outcome(provider),
                  (OwnKeyRowsModel::Outcome{false, KeyProviders::name(provider)
                                                       + u" didn't accept your key (HTTP 401): bad key"_s}));
        EXPECT_EQ(model.draft(provider), key);
        EXPECT_FALSE(coverage.ownKeys().key(provider));
        EXPECT_FALSE(stored() && stored()->key(provider));

        // Accepted: stored trimmed, draft emptied, the provider's text shown.
        accept(provider);
        save(provider);
        const QString accepted = provider == P::Bedrock
            ? u"Bedrock accepted the key: 2 models and profiles in us-east-1."_s
            : KeyProviders::name(provider) + u" accepted the key."_s;
        EXPECT_EQ(model.outcome(provider), (OwnKeyRowsModel::Outcome{true, accepted}));
        EXPECT_EQ(model.draft(provider), QString());
        EXPECT_FALSE(model.isChecking(provider));
        EXPECT_EQ(coverage.ownKeys().key(provider), testKey(provider));
        EXPECT_EQ(routing.saved().key(provider), testKey(provider));
        ASSERT_TRUE(testsupport::waitUntil([&] { return stored() && stored()->key(provider); }));
        EXPECT_EQ(stored()->key(provider), testKey(provider));
        EXPECT_EQ(role(provider, OwnKeyRowsModel::PlaceholderRole), u"Paste a new key to replace it"_s);
    }
}

TEST_F(OwnKeyRowsModelTest, UnreachableProviderStoresTheKeyAnyway)
{
    OwnKeyClient::Config nowhere = fakeProviders(u"http://127.0.0.1:1"_s);
    OwnKeyRowsModel offline{routing, coverage, network, nowhere};
    offline.setDraft(OwnKeyRowsModel::rowFor(P::OpenAI), testKey(P::OpenAI));
    ASSERT_TRUE(awaitTask(offline.saveRow(P::OpenAI)).ok());
    const auto outcome = offline.outcome(P::OpenAI);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->saved);
    EXPECT_TRUE(outcome->text.startsWith(u"Saved, but it couldn't be checked: "_s)) << outcome->text.toStdString();
    EXPECT_GT(outcome->text.size(), 36);
    EXPECT_EQ(offline.draft(P::OpenAI), QString());
    EXPECT_EQ(coverage.ownKeys().key(P::OpenAI), testKey(P::OpenAI));
}

TEST_F(OwnKeyRowsModelTest, ClosingTheSectionDuringACheckStillSavesAnAcceptedKey)
{
    // The provider answers only once the section is closed.
    accept(P::DeepSeek, u"us-east-1"_s, 300ms);
    auto section = std::make_unique<OwnKeyRowsModel>(routing, coverage, network, fakeProviders(server));
    section->setDraft(OwnKeyRowsModel::rowFor(P::DeepSeek), testKey(P::DeepSeek));
    section->save(OwnKeyRowsModel::rowFor(P::DeepSeek));
    EXPECT_TRUE(section->isChecking(P::DeepSeek));
    section.reset(); // the sheet closes; its rows and the typed key go, the check goes on
    ASSERT_TRUE(testsupport::waitUntil([&] { return coverage.ownKeys().key(P::DeepSeek).has_value(); }));
    EXPECT_EQ(routing.saved().key(P::DeepSeek), testKey(P::DeepSeek));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stored() && stored()->key(P::DeepSeek); }));
    // A refused key from a closed section is not saved.
    server.on("GET", checkPath(P::OpenAI), ScriptedReply::json(401, QByteArray(R"({"error":{"message":"bad"}})")));
    auto closing = std::make_unique<OwnKeyRowsModel>(routing, coverage, network, fakeProviders(server));
    closing->setDraft(OwnKeyRowsModel::rowFor(P::OpenAI), testKey(P::OpenAI));
    closing->save(OwnKeyRowsModel::rowFor(P::OpenAI));
    closing.reset();
    ASSERT_TRUE(server.waitForRequests(2));
    type(P::Google, testKey(P::Google));
    accept(P::Google);
    save(P::Google); // the loop runs on past the refused check
    EXPECT_FALSE(routing.saved().key(P::OpenAI));
}

TEST_F(OwnKeyRowsModelTest, CanSaveAndRegionChanged)
{
    struct Row {
        const char *name;
        P provider;
        QString draft;
        QString region;
        bool keySaved;
        bool canSave;
        bool regionChanged;
    };
    const Row rows[] = {
        {"a typed key", P::Anthropic, u"sk-ant-x"_s, {}, false, true, false},
        {"only blanks", P::Anthropic, u"  \n "_s, {}, false, false, false},
        {"blanks on a saved key", P::Anthropic, u"  "_s, {}, true, false, false},
        {"bedrock, same region", P::Bedrock, {}, u"us-east-1"_s, true, false, false},
        {"bedrock, same region in capitals", P::Bedrock, {}, u" US-EAST-1 "_s, true, false, false},
        {"bedrock, new region, key saved", P::Bedrock, u" "_s, u"eu-west-1"_s, true, true, true},
        {"bedrock, new region, no key", P::Bedrock, {}, u"eu-west-1"_s, false, false, true},
        {"bedrock, new key", P::Bedrock, u"ABSKx"_s, u"us-east-1"_s, false, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        coverage.setOwnKeys(row.keySaved ? testKeys({row.provider}) : OwnKeys{});
        type(row.provider, row.draft);
        if (row.provider == P::Bedrock)
            typeRegion(row.region);
        EXPECT_EQ(model.canSave(row.provider), row.canSave);
        EXPECT_EQ(role(row.provider, OwnKeyRowsModel::CanSaveRole), row.canSave);
        EXPECT_EQ(model.regionChanged(row.provider), row.regionChanged);
    }
}

TEST_F(OwnKeyRowsModelTest, BedrockRegion)
{
    // Rejected: quoted exactly as typed, nothing stored, no check.
    type(P::Bedrock, testKey(P::Bedrock));
    typeRegion(u"  EU west 1 "_s);
    save(P::Bedrock);
    EXPECT_EQ(model.outcome(P::Bedrock),
              (OwnKeyRowsModel::Outcome{false, u"“  EU west 1 ” isn't an AWS region, like us-east-1."_s}));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(model.draft(P::Bedrock), testKey(P::Bedrock));
    typeRegion(u"eu-west"_s);
    save(P::Bedrock);
    EXPECT_EQ(model.outcome(P::Bedrock)->text, u"“eu-west” isn't an AWS region, like us-east-1."_s);

    // A region change alone is checked with the saved key in the new region.
    const OwnKeys saved = testKeys({P::Bedrock});
    ASSERT_TRUE(awaitTask(routing.setSaved(saved)).ok());
    coverage.setOwnKeys(saved);
    type(P::Bedrock, {});
    typeRegion(u" EU-WEST-1\t"_s);
    ASSERT_TRUE(model.canSave(P::Bedrock));
    accept(P::Bedrock, u"eu-west-1"_s);
    save(P::Bedrock);
    EXPECT_EQ(model.outcome(P::Bedrock),
              (OwnKeyRowsModel::Outcome{true, u"Bedrock accepted the key: 2 models and profiles in eu-west-1."_s}));
    ASSERT_GE(server.requestCount(), 1);
    EXPECT_TRUE(server.requests().constLast().path.startsWith(u"/bedrock-control/eu-west-1/"_s));
    EXPECT_EQ(server.requests().constLast().header("Authorization"), "Bearer " + testKey(P::Bedrock).toUtf8());
    EXPECT_EQ(coverage.ownKeys().bedrockRegion, u"eu-west-1"_s);
    EXPECT_EQ(coverage.ownKeys().key(P::Bedrock), testKey(P::Bedrock));
    EXPECT_FALSE(model.regionChanged(P::Bedrock));

    // Removing the Bedrock key keeps the region.
    model.remove(OwnKeyRowsModel::rowFor(P::Bedrock));
    EXPECT_FALSE(coverage.ownKeys().key(P::Bedrock));
    EXPECT_EQ(coverage.ownKeys().bedrockRegion, u"eu-west-1"_s);
    EXPECT_FALSE(model.outcome(P::Bedrock));
}

TEST_F(OwnKeyRowsModelTest, TwoRowsSavingAtOnceKeepBoth)
{
    accept(P::Anthropic, {}, 150ms);
    accept(P::OpenRouter, {}, 50ms);
    type(P::Anthropic, testKey(P::Anthropic));
    type(P::OpenRouter, testKey(P::OpenRouter));
    model.save(OwnKeyRowsModel::rowFor(P::Anthropic));
    model.save(OwnKeyRowsModel::rowFor(P::OpenRouter));
    EXPECT_TRUE(model.isChecking(P::Anthropic));
    EXPECT_TRUE(model.isChecking(P::OpenRouter));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isChecking(P::Anthropic) && !model.isChecking(P::OpenRouter); }));
    EXPECT_EQ(coverage.ownKeys().providers(), (QList<P>{P::Anthropic, P::OpenRouter}));
    EXPECT_EQ(routing.saved().providers(), (QList<P>{P::Anthropic, P::OpenRouter}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stored() && stored()->providers().size() == 2; }));
}

TEST_F(OwnKeyRowsModelTest, MaskedKeysAndTheShapeWarning)
{
    OwnKeys keys;
    keys.setKey(P::OpenAI, u"sk-12345"_s);  // 8 characters
    keys.setKey(P::DeepSeek, u"sk-123456"_s); // 9
    coverage.setOwnKeys(keys);
    EXPECT_EQ(role(P::OpenAI, OwnKeyRowsModel::MaskedKeyRole), u"…"_s);
    EXPECT_EQ(role(P::DeepSeek, OwnKeyRowsModel::MaskedKeyRole), u"…3456"_s);
    EXPECT_EQ(role(P::Google, OwnKeyRowsModel::MaskedKeyRole), QString());
    EXPECT_EQ(role(P::Google, OwnKeyRowsModel::HasKeyRole), false);

    type(P::Bedrock, u"  key-123 "_s);
    EXPECT_EQ(role(P::Bedrock, OwnKeyRowsModel::WarningRole),
              u"Amazon Bedrock keys usually start with ABSK or bedrock-api-key-. Check it is the right key."_s);
    EXPECT_TRUE(model.canSave(P::Bedrock)); // the warning never stops a save
    type(P::Bedrock, u" ABSKabc"_s);
    EXPECT_EQ(role(P::Bedrock, OwnKeyRowsModel::WarningRole), QString());
}

TEST_F(OwnKeyRowsModelTest, AnswerLine)
{
    QSignalSpy answers(&model, &OwnKeyRowsModel::answerChanged);
    EXPECT_FALSE(model.hasAnswer());
    EXPECT_EQ(model.answerValue(), QString());

    model.setCurrentModel(rawValue(AIModel(AIModel::ClaudeOpus5)));
    EXPECT_TRUE(model.hasAnswer());
    EXPECT_EQ(model.answerLabel(), AIModel(AIModel::ClaudeOpus5).displayName());
    EXPECT_EQ(model.answerValue(), u"→ the Vantry server"_s);

    struct Row {
        const char *name;
        OwnKeys keys;
        AIModel model;
        QString answer;
    };
    OwnKeys bedrockOnly = testKeys({P::Bedrock});
    bedrockOnly.bedrockRegion = u"eu-west-1"_s;
    const Row rows[] = {
        {"maker's key over OpenRouter", testKeys({P::Anthropic, P::OpenRouter}), AIModel::ClaudeOpus5,
         u"your Anthropic key"_s},
        {"Bedrock for Claude", bedrockOnly, AIModel::ClaudeOpus5, u"your Amazon Bedrock key (eu-west-1)"_s},
        {"OpenRouter for the rest", testKeys({P::OpenRouter}), AIModel::Grok47, u"your OpenRouter key"_s},
        {"no key", OwnKeys{}, AIModel::Grok47, u"the Vantry server"_s},
        {"Vor, every model covered", testKeys({P::OpenRouter}), AIModel::Mix, u"your own keys"_s},
        {"Vor, some covered", testKeys({P::Anthropic}), AIModel::Mix,
         u"your own keys where they cover a model, the Vantry server for the others"_s},
        {"Vor, no key", OwnKeys{}, AIModel::Mix, u"the Vantry server"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        coverage.setOwnKeys(row.keys);
        EXPECT_EQ(model.answer(row.model), row.answer);
    }

    // Removing the key that served the model changes the line at once.
    coverage.setOwnKeys(testKeys({P::Anthropic}));
    answers.clear();
    model.remove(OwnKeyRowsModel::rowFor(P::Anthropic));
    EXPECT_FALSE(answers.isEmpty());
    EXPECT_EQ(model.answerValue(), u"→ the Vantry server"_s);
    model.setCurrentModel({});
    EXPECT_FALSE(model.hasAnswer());
}

TEST_F(OwnKeyRowsModelTest, ASavedKeyIsNowhereButTheKeyStore)
{
    testsupport::LogCapture log;
    accept(P::Anthropic);
    const QString key = testKey(P::Anthropic);
    type(P::Anthropic, key);
    save(P::Anthropic);
    ASSERT_TRUE(model.outcome(P::Anthropic)->saved);
    ASSERT_TRUE(testsupport::waitUntil([&] { return stored() && stored()->key(P::Anthropic); }));
    defaults.sync();

    EXPECT_TRUE(filesHoldingTestKeys(home.path()).isEmpty());
    const QStringList lines = log.lines();
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QLatin1StringView(testKeyMarker))) << line.toStdString();
    const QHash<int, QByteArray> roles = model.roleNames();
    for (int row = 0; row < model.rowCount(); ++row) {
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            EXPECT_FALSE(model.data(model.index(row), it.key()).toString().contains(QLatin1StringView(testKeyMarker)))
                << it.value().toStdString();
    }
}

TEST(OwnKeyRowsModelLocked, SavesNothingUntilTheStoredKeysCanBeRead)
{
    testsupport::TempHome home;
    FakeServer server;
    server.on("GET", u"/openai/v1/models"_s, ScriptedReply::json(200, QByteArray("{}")));
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
    MemorySecretBackend backend;
    backend.items.insert(u"byok_keys"_s, testKeys({P::Anthropic}).toJson());
    backend.refuseReads = true; // a keyring still locked at login
    SecretStore secrets{backend, defaults};
    QNetworkAccessManager network;
    OwnKeyRouting routing{secrets, defaults, network, fakeProviders(server)};
    ASSERT_TRUE(awaitTask(routing.load()).ok());
    OwnKeyCoverage coverage{routing};
    OwnKeyRowsModel model{routing, coverage, network, fakeProviders(server)};
    QSignalSpy unreadable(&model, &OwnKeyRowsModel::keysUnreadableChanged);
    EXPECT_TRUE(model.keysUnreadable());

    // Accepted by the provider, but saving would write over the stored Anthropic key.
    model.setDraft(OwnKeyRowsModel::rowFor(P::OpenAI), testKey(P::OpenAI));
    ASSERT_TRUE(awaitTask(model.saveRow(P::OpenAI)).ok());
    EXPECT_EQ(model.outcome(P::OpenAI), (OwnKeyRowsModel::Outcome{false, StoredKeysUnreadableError().errorDescription()}));
    EXPECT_EQ(model.draft(P::OpenAI), testKey(P::OpenAI));
    EXPECT_EQ(backend.writes(), 0);
    EXPECT_EQ(OwnKeys::fromJson(backend.items.value(u"byok_keys"_s)), testKeys({P::Anthropic}));

    // Unlocked: read again, then the save keeps both keys.
    backend.refuseReads = false;
    ASSERT_TRUE(awaitTask(model.readKeys()).ok());
    EXPECT_FALSE(model.keysUnreadable());
    EXPECT_EQ(unreadable.size(), 1);
    EXPECT_EQ(coverage.ownKeys().key(P::Anthropic), testKey(P::Anthropic));
    ASSERT_TRUE(awaitTask(model.saveRow(P::OpenAI)).ok());
    EXPECT_TRUE(model.outcome(P::OpenAI)->saved);
    EXPECT_EQ(model.draft(P::OpenAI), QString());
    ASSERT_TRUE(testsupport::waitUntil([&backend] { return backend.writes() == 1; }));
    EXPECT_EQ(OwnKeys::fromJson(backend.items.value(u"byok_keys"_s)), testKeys({P::Anthropic, P::OpenAI}));
}
