#include "access/ProviderBodies.h"
#include "access/ProviderExtras.h"
#include "access/ProviderReplies.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

// Golden cases for the provider request bodies and the extras store: each case is a pair of files
// in tests/access/fixtures/<folder>/, "<name>.in.json" and "<name>.out.json".
//
// The input object may hold:
//   "before":   steps applied in order to a fresh extras store:
//               {"remember": extras, "keys": [...]}, {"fill": n} (n entries "fill:0".. in one
//               remember), {"anthropicReply": reply}, {"openAIMessage": message, "provider": raw}
//   "body" and "builds": a chat-completions body and the bodies to build from it, each named by a
//               label: a provider's raw value, optionally followed by "stream" and/or "plain"
//   "turnKeys": {"text": ..., "ids": [...]}
//   "kept":     assistant messages to look up
//   "replies":  provider replies to convert in order, each {"provider": raw, "reply": object}
//   "lookup":   keys to read from the store (after the replies)
// The output object holds one member per label of "builds" (the built body), and "turnKeys",
// "kept" (an array of extras), "replies" (an array of converted replies) and "lookup" ({"size": n, "found": {key: extras or null}}) when the
// input asks for them.
namespace {

const auto inSuffix = ".in.json"_L1;
const auto outSuffix = ".out.json"_L1;

QString folderPath(const QString &folder)
{
    return testsupport::testDataPath(u"access/fixtures/"_s + folder);
}

QStringList texts(const QJsonValue &value)
{
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array)
        list.append(item.toString());
    return list;
}

void applyStep(ProviderExtras &store, const QJsonObject &step)
{
    if (step.contains("fill"_L1)) {
        QStringList keys;
        for (int i = 0; i < step.value("fill"_L1).toInt(); ++i)
            keys.append(u"fill:"_s + QString::number(i));
        store.remember({}, keys);
    } else if (step.contains("remember"_L1)) {
        store.remember(step.value("remember"_L1).toObject(), texts(step.value("keys"_L1)));
    } else if (step.contains("anthropicReply"_L1)) {
        store.keepAnthropicExtras(step.value("anthropicReply"_L1).toObject());
    } else if (step.contains("openAIMessage"_L1)) {
        const std::optional<KeyProvider> provider = fromRaw<KeyProvider>(step.value("provider"_L1).toString());
        ASSERT_TRUE(provider) << "unknown provider in step";
        store.keepOpenAIExtras(step.value("openAIMessage"_L1).toObject(), *provider);
    } else {
        ADD_FAILURE() << "unknown step " << QJsonDocument(step).toJson().toStdString();
    }
}

// "deepseek plain stream" -> the body DeepSeek gets for a streamed plain request.
QJsonValue build(const ProviderExtras &store, const QJsonObject &body, const QString &label)
{
    QStringList words = label.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        ADD_FAILURE() << "empty build label";
        return {};
    }
    const std::optional<KeyProvider> provider = fromRaw<KeyProvider>(words.value(0));
    words.removeFirst();
    const bool stream = words.removeAll(u"stream"_s) > 0;
    const bool plain = words.removeAll(u"plain"_s) > 0;
    if (!provider || !words.isEmpty()) {
        ADD_FAILURE() << "unreadable build label " << label.toStdString();
        return {};
    }
    const KeyProvider to = provider.value_or(KeyProvider::OpenAI);
    if (to == KeyProvider::Anthropic)
        return ProviderBodies::anthropicBody(body, stream, plain, store);
    if (to == KeyProvider::Bedrock)
        return ProviderBodies::bedrockBody(body);
    return ProviderBodies::openAIBody(body, to, stream, plain, store);
}

QJsonObject run(const QJsonObject &input)
{
    ProviderExtras store;
    const QJsonArray steps = input.value("before"_L1).toArray();
    for (const QJsonValue &step : steps)
        applyStep(store, step.toObject());

    QJsonObject out;
    const QJsonObject body = input.value("body"_L1).toObject();
    const QStringList labels = texts(input.value("builds"_L1));
    for (const QString &label : labels)
        out.insert(label, build(store, body, label));

    if (input.contains("turnKeys"_L1)) {
        const QJsonObject turn = input.value("turnKeys"_L1).toObject();
        out.insert(u"turnKeys"_s, QJsonArray::fromStringList(ProviderExtras::turnKeys(
                                      turn.value("text"_L1).toString(), texts(turn.value("ids"_L1)))));
    }
    if (input.contains("kept"_L1)) {
        QJsonArray kept;
        const QJsonArray messages = input.value("kept"_L1).toArray();
        for (const QJsonValue &message : messages)
            kept.append(store.kept(message.toObject()));
        out.insert(u"kept"_s, kept);
    }
    if (input.contains("replies"_L1)) {
        QJsonArray converted;
        const QJsonArray replies = input.value("replies"_L1).toArray();
        for (const QJsonValue &entry : replies) {
            const std::optional<KeyProvider> provider =
                fromRaw<KeyProvider>(entry.toObject().value("provider"_L1).toString());
            if (!provider) {
                ADD_FAILURE() << "unknown provider in replies";
                continue;
            }
            converted.append(ProviderReplies::completion(entry.toObject().value("reply"_L1).toObject(), *provider, store));
        }
        out.insert(u"replies"_s, converted);
    }
    if (input.contains("lookup"_L1)) {
        QJsonObject found;
        const QStringList keys = texts(input.value("lookup"_L1));
        for (const QString &key : keys) {
            const std::optional<QJsonObject> extras = store.lookup(key);
            found.insert(key, extras ? QJsonValue(*extras) : QJsonValue(QJsonValue::Null));
        }
        out.insert(u"lookup"_s, QJsonObject{{u"size"_s, store.size()}, {u"found"_s, found}});
    }
    return out;
}

std::optional<QJsonObject> readObject(const QString &path)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(testsupport::testData(path), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::string pretty(const QJsonValue &value)
{
    if (value.isUndefined())
        return "(absent)";
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Indented).toStdString();
}

std::vector<std::string> cases(const QString &folder)
{
    std::vector<std::string> names;
    const QStringList files = QDir(folderPath(folder)).entryList({u"*"_s + inSuffix}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        names.push_back((folder + u'/' + file.chopped(inSuffix.size())).toStdString());
    return names;
}

QStringList unpaired(const QString &folder)
{
    const QDir dir(folderPath(folder));
    QStringList lonely;
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QString partner;
        if (file.endsWith(inSuffix))
            partner = file.chopped(inSuffix.size()) + outSuffix;
        else if (file.endsWith(outSuffix))
            partner = file.chopped(outSuffix.size()) + inSuffix;
        if (partner.isEmpty() || !dir.exists(partner))
            lonely.append(file);
    }
    return lonely;
}

void expectCase(const std::string &name)
{
    const QString base = u"access/fixtures/"_s + QString::fromStdString(name);
    const std::optional<QJsonObject> input = readObject(base + inSuffix);
    const std::optional<QJsonObject> expected = readObject(base + outSuffix);
    ASSERT_TRUE(input) << "unreadable " << base.toStdString() << ".in.json";
    ASSERT_TRUE(expected) << "unreadable " << base.toStdString() << ".out.json";

    const QJsonObject actual = run(*input);
    QStringList keys = actual.keys() + expected->keys();
    keys.removeDuplicates();
    for (const QString &key : std::as_const(keys)) {
        EXPECT_TRUE(actual.value(key) == expected->value(key))
            << "member \"" << key.toStdString() << "\"\nexpected:\n"
            << pretty(expected->value(key)) << "actual:\n"
            << pretty(actual.value(key));
    }
}

// The case name without its folder, as a test name (letters, digits and underscores).
std::string testName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param.substr(info.param.find('/') + 1);
    for (char &c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

} // namespace

class ProviderFixture : public ::testing::TestWithParam<std::string>
{
};

TEST_P(ProviderFixture, GivesExpectedJson)
{
    expectCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ProviderBodies, ProviderFixture, ::testing::ValuesIn(cases(u"bodies"_s)), testName);
INSTANTIATE_TEST_SUITE_P(ProviderExtras, ProviderFixture, ::testing::ValuesIn(cases(u"extras"_s)), testName);
INSTANTIATE_TEST_SUITE_P(ProviderReplies, ProviderFixture, ::testing::ValuesIn(cases(u"replies"_s)), testName);

TEST(ProviderFixtures, ComeInPairs)
{
    EXPECT_EQ(unpaired(u"bodies"_s), QStringList());
    EXPECT_EQ(unpaired(u"extras"_s), QStringList());
    EXPECT_EQ(unpaired(u"replies"_s), QStringList());
}
