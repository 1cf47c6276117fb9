/*
 * Checks how one terminal chat is read from JSON, written back and turned into other forms: a
 * title, messages for the model, messages for display, a Markdown transcript and a branch. Reading
 * is tolerant of missing or wrong optional values but gives no chat at all for data it can't use.
 * The same full.json fixture feeds most of the derived forms, so a change to it affects several
 * tests at once.
 */
#include "code/TerminalChat.h"
#include "core/Uuid.h"
#include "platform/HomeFolder.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Gives an empty optional when the data is not a usable chat, so tests assert on it before they
// use the value.
std::optional<TerminalChat> fixture(const char *name)
{
    return TerminalChat::fromJsonData(testsupport::testData(u"code/fixtures/terminal-chats/"_s + QLatin1String(name)));
}

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate).toUTC();
}

// The fixed date and the missing id keep turns comparable, so two calls with the same arguments
// give equal turns.
TerminalChat::Turn turn(const QString &role, const QString &content, std::optional<QString> model = std::nullopt)
{
    return {role, content, std::move(model), utc("2026-03-01T09:00:00Z"), std::nullopt};
}

TEST(TerminalChat, AFileWithOnlyAnIdReadsWithEveryDefault)
{
    // The second of slack keeps the comparison below true even if a default date were cut to whole
    // seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto chat = fixture("only-id.json");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->id, QUuid(u"6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"_s));
    EXPECT_EQ(chat->title, u"New conversation"_s);
    EXPECT_GE(chat->created, before);
    EXPECT_LE(chat->created, QDateTime::currentDateTimeUtc());
    // Exact equality means that the two defaults must not come from separate readings of the
    // clock.
    EXPECT_EQ(chat->updated, chat->created);
    EXPECT_TRUE(chat->turns.isEmpty());
    EXPECT_FALSE(chat->parentID);
    EXPECT_TRUE(chat->workspace.isEmpty());
    EXPECT_FALSE(chat->namedByUser);
}

TEST(TerminalChat, WrongTypesOfOptionalKeysFallBackAndUnknownTurnKeysAreDropped)
{
    const auto chat = fixture("full.json");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->id, QUuid(u"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"_s)) << "a lower-case id reads";
    EXPECT_EQ(chat->title, u"New conversation"_s) << "a number is no title";
    EXPECT_FALSE(chat->parentID) << "an invalid parent reads as none";
    EXPECT_FALSE(chat->namedByUser);
    EXPECT_EQ(chat->created, utc("2026-03-01T09:30:00Z"));
    // Dates are compared as points in time, so a value written with an offset equals the same
    // moment in UTC.
    EXPECT_EQ(chat->updated, utc("2026-03-02T09:00:00Z")) << "a zone offset is read";
    ASSERT_EQ(chat->turns.size(), 4);
    EXPECT_EQ(chat->turns[0].id, u"t1"_s);
    EXPECT_FALSE(chat->turns[1].id) << "null is none";
    EXPECT_EQ(chat->turns[1].model, u"anthropic/claude-sonnet-5.5"_s) << "an escaped slash reads";
    // The extra key is not kept in the turn, so writing this chat back out can't bring it along.
    EXPECT_FALSE(chat->turns[0].toJson().contains(u"tokens"_s));
}

TEST(TerminalChat, UnreadableFiles)
{
    for (const char *name : {"bad-turn.json", "turns-object.json", "not-json.json", "bad-model-type.json",
                             "bad-id.json", "fractional-date.json"}) {
        SCOPED_TRACE(name);
        // Here the whole chat is refused, in contrast to the wrong optional values in full.json,
        // which only fall back to their defaults.
        EXPECT_FALSE(fixture(name));
    }
}

TEST(TerminalChat, WritesEveryKeyCompactlyAndReadsItBack)
{
    TerminalChat chat;
    // Given in lower case on purpose: the id is expected in upper case in the JSON below.
    chat.id = QUuid(u"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"_s);
    chat.title = u"Refactor"_s;
    chat.created = utc("2026-03-01T09:30:00Z");
    chat.updated = utc("2026-03-01T10:00:00Z");
    chat.turns = {turn(u"user"_s, u"hi"_s), turn(u"assistant"_s, u"hello"_s, u"openai/gpt-5"_s)};
    chat.workspace = u"/srv/demo"_s;

    const QJsonObject object = chat.toJson();
    EXPECT_EQ(object.value(u"id"_s).toString(), u"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"_s);
    EXPECT_EQ(object.value(u"created"_s).toString(), u"2026-03-01T09:30:00Z"_s);
    EXPECT_FALSE(object.contains(u"parentID"_s)) << "written only when set";
    // Written even when false, while parentID appears only once it has a value.
    EXPECT_EQ(object.value(u"namedByUser"_s), QJsonValue(false));
    const QJsonObject first = object.value(u"turns"_s).toArray().at(0).toObject();
    // The keys come back sorted. This turn has no model and no id, and both are left out rather
    // than written as null.
    EXPECT_EQ(first.keys(), (QStringList{u"content"_s, u"date"_s, u"role"_s}));
    EXPECT_EQ(TerminalChat::fromJson(object), chat);

    chat.parentID = QUuid::createUuid();
    EXPECT_EQ(chat.toJson().value(u"parentID"_s).toString(), uuidText(*chat.parentID));
    EXPECT_EQ(TerminalChat::fromJson(chat.toJson()), chat);
}

TEST(TerminalChat, MakeTitle)
{
    const QString sixty = QString(60, u'a');
    const struct {
        const char *name;
        QString text;
        // Up to 60 characters are kept; anything longer is cut to 57 and gets an ellipsis, so 61
        // become 58. Characters are graphemes: the thumb with its skin tone takes four UTF-16
        // units but counts as one, so one emoji and 60 letters shorten to the emoji, 56 letters
        // and the ellipsis. Empty lines at the start are skipped, but a first line of spaces is
        // not, and gives the default title.
        QString title;
    } rows[] = {
        {"first line", u"Fix the tests\nand the build"_s, u"Fix the tests"_s},
        {"leading line feeds", u"\n\nword"_s, u"word"_s},
        {"first line only spaces", u"   \nsecond"_s, u"New conversation"_s},
        {"tabs and wide spaces trimmed", u"\t\u3000 title \t"_s, u"title"_s},
        {"carriage return kept", u"title\r\nmore"_s, u"title\r"_s},
        {"empty", QString(), u"New conversation"_s},
        {"exactly sixty", sixty, sixty},
        {"sixty-one", sixty + u'b', QString(57, u'a') + u'…'},
        {"graphemes, not code units", QString(61, u'x').replace(0, 1, u"👍🏽"_s),
         u"👍🏽"_s + QString(56, u'x') + u'…'},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TerminalChat::makeTitle(row.text), row.title);
    }
}

TEST(TerminalChat, DerivedMessagesByRole)
{
    const auto chat = fixture("full.json");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->exchanges(), 1) << "only user turns count";

    const QList<ChatMessage> history = chat->modelHistory();
    // The fixture has four turns. The model gets three of them, with the summary rephrased as a
    // user message, while the display list below keeps all four.
    ASSERT_EQ(history.size(), 3) << "the unknown role is left out";
    EXPECT_EQ(history[1].role, MessageRole::Assistant);
    // The model name is carried only by the display messages, where the same turn has one.
    EXPECT_FALSE(history[1].respondingModel);
    EXPECT_EQ(history[2].role, MessageRole::User);
    EXPECT_EQ(history[2].content, u"Summary of our conversation so far:\n\nWe fixed it."_s);

    const QList<ChatMessage> shown = chat->displayMessages();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[1].respondingModel, AIModel(AIModel::ClaudeSonnet55));
    EXPECT_EQ(shown[2].role, MessageRole::Assistant) << "an unknown role shows as a reply";
    EXPECT_FALSE(shown[2].isLocal);
    EXPECT_EQ(shown[3].content, u"**Summary of earlier conversation**\n\nWe fixed it."_s);
    EXPECT_TRUE(shown[3].isLocal);
    // Ids from one call can't be used to find a message in the list from another call.
    EXPECT_NE(chat->displayMessages()[0].id, shown[0].id) << "fresh ids on every call";
}

TEST(TerminalChat, MarkdownTranscript)
{
    // The transcript prints the month by name, so the default locale is fixed for the call. It
    // applies to the whole process and is therefore set back to C before the checks.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto chat = fixture("full.json");
    ASSERT_TRUE(chat);
    chat->title = u"Build"_s;
    chat->workspace = HomeFolder::real() + u"/code/demo"_s;
    const QString text = chat->markdown();
    QLocale::setDefault(QLocale::c());

    EXPECT_TRUE(text.startsWith(u"# Build\n\n_Vantry · Mar "_s)) << text.toStdString();
    // Only the month and year are checked; the day and the time are left open.
    EXPECT_TRUE(text.contains(u", 2026, "_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u" · ~/code/demo_\n\n## You\n\nFix the build\n\n"
                              u"## Vantry (anthropic/claude-sonnet-5.5)\n\nDone.\n\n"
                              u"## Vantry\n\nran make\n\n"
                              u"## Summary of earlier conversation\n\nWe fixed it.\n\n"_s))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"We fixed it.\n\n"_s));

    // With no slash in between, a home of /home/u gives /home/uother/demo, which begins with the
    // same text but lies outside the home. It must stay unshortened.
    chat->workspace = HomeFolder::real() + u"other/demo"_s;
    EXPECT_TRUE(chat->markdown().contains(u" · "_s + chat->workspace + u"_\n\n"_s)) << "not a folder of the home";
}

TEST(TerminalChat, BranchNamedOrNot)
{
    auto source = fixture("full.json");
    ASSERT_TRUE(source);
    // The flag is set on the source so that the false expected in the unnamed branch shows it is
    // not copied along.
    source->namedByUser = true;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    const TerminalChat unnamed = source->branched(std::nullopt);
    EXPECT_NE(unnamed.id, source->id);
    // The branch points back to its source by id and otherwise takes over the turns and the
    // workspace, with new dates of its own.
    EXPECT_EQ(unnamed.parentID, source->id);
    EXPECT_EQ(unnamed.title, source->title + u" (branch)"_s);
    EXPECT_FALSE(unnamed.namedByUser);
    EXPECT_GE(unnamed.created, before);
    EXPECT_EQ(unnamed.updated, unnamed.created);
    EXPECT_EQ(unnamed.turns, source->turns);
    EXPECT_EQ(unnamed.workspace, source->workspace);

    // Any value other than nullopt counts as a name given by the user: it is taken as it is,
    // without the " (branch)" ending, and sets namedByUser.
    const TerminalChat named = source->branched(QString());
    EXPECT_EQ(named.title, QString());
    EXPECT_TRUE(named.namedByUser);
}
} // namespace
