/*
 * Checks the translation between local chats and the JSON the sync server exchanges. The upload
 * half covers which IDs, chats and turns may go up and how they are cut to the limits: 200 units
 * for a title, 200,000 for a text, 2,000 messages and 1,000,000 bytes for a chat. The decoding
 * half covers which odd values are tolerated and which make a chat or a whole page unreadable.
 * Small builders make the turns and drafts, and most tests run a table of rows, with SCOPED_TRACE
 * naming the row that failed.
 */
#include "sync/ChatSyncFormat.h"

#include "core/Uuid.h"

#include "support/Await.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The base of the other turn builders: no model, no media and not a local note. The values are
// given by position, so they must follow the order of LocalTurn's fields.
LocalTurn said(const QString &key, const QString &text, const QString &role = u"user"_s, qint64 at = 1)
{
    return LocalTurn{key, role, text, at, std::nullopt, false, false};
}

LocalTurn note(const QString &key, const QString &text)
{
    LocalTurn turn = said(key, text);
    turn.isLocalNote = true;
    return turn;
}

// The caption is the turn's text, so an empty one leaves a turn with nothing but media.
LocalTurn picture(const QString &key, const QString &caption)
{
    LocalTurn turn = said(key, caption, u"assistant"_s);
    turn.hasMedia = true;
    return turn;
}

// The times 10 and 20 are the creation and update times that the upload test looks for.
ChatSyncFormat::ChatDraft draft(QList<LocalTurn> turns, const QString &title = u"Title"_s,
                                const QString &id = u"chat-12345"_s)
{
    return {id, title, u"mac"_s, 10, 20, std::move(turns)};
}

// Turns keyed m0, m1 and so on, oldest first, with the user on even numbers and the assistant on
// odd ones. The key gives a turn's place, so a test can tell from the keys which turns were
// dropped.
QList<LocalTurn> numbered(qsizetype count, const QString &text)
{
    QList<LocalTurn> turns;
    for (qsizetype i = 0; i < count; ++i)
        turns.append(said(u"m%1"_s.arg(i), text, i % 2 ? u"assistant"_s : u"user"_s, i));
    return turns;
}

// A text of `units` UTF-16 units: letters, then a character of two units at the end when asked.
QString textOf(qsizetype units, bool endsInPair = false)
{
    if (!endsInPair)
        return QString(units, u'a');
    return QString(units - 2, u'a') + u"😀"_s;
}
} // namespace

TEST(ChatSyncFormat, ValidIdsAreEightToSixtyFourPlainCharacters)
{
    struct Row {
        const char *name;
        QString id;
        bool valid;
    };
    // Lengths are tried on both sides of the limits, 7 and 8, 64 and 65. The accented letter has a
    // valid length and fails only because it lies outside ASCII.
    const Row rows[] = {
        {"eight letters", u"abcdefgh"_s, true},
        {"digits, underscore and hyphen", u"AZ09_-xy"_s, true},
        {"sixty-four", QString(64, u'x'), true},
        {"upper-case UUID", uuidText(QUuid::createUuid()), true},
        {"seven", u"abcdefg"_s, false},
        {"sixty-five", QString(65, u'x'), false},
        {"full stop", u"abcd.efgh"_s, false},
        {"accented letter", u"abcdéfgh"_s, false},
        {"space", u"abcd efgh"_s, false},
        {"empty", QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatSyncFormat::isValidID(row.id), row.valid);
        // The upload form exists exactly for valid ids.
        EXPECT_EQ(ChatSyncFormat::chat(draft({said(u"k1"_s, u"hi"_s)}, u"t"_s, row.id)).has_value(), row.valid);
    }
}

TEST(ChatSyncFormat, LocalUUIDKeepsUUIDsAndHashesOtherIds)
{
    const QUuid uuid = QUuid::fromString(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    // Both spellings must give one UUID, or the same chat would get two local IDs depending on the
    // case it came in.
    EXPECT_EQ(ChatSyncFormat::localUUID(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s), uuid);
    EXPECT_EQ(ChatSyncFormat::localUUID(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s), uuid);

    // SHA-256 of "vantry-sync:chat-12345", first 16 bytes, version 5, variant 10.
    const QUuid hashed = ChatSyncFormat::localUUID(u"chat-12345"_s);
    // The exact value is pinned because the hash must come out the same every time: a change in
    // the prefix or the hashing would give a known chat a new local ID.
    EXPECT_EQ(uuidText(hashed), u"8CCF2D7E-6FEC-5222-B257-C02C351FB0C2"_s);
    EXPECT_EQ(ChatSyncFormat::localUUID(u"chat-12345"_s), hashed);
    EXPECT_NE(ChatSyncFormat::localUUID(u"chat-12346"_s), hashed);
    // QUuid would read the braced form as a UUID, yet here it is hashed like other text. Its own
    // version digit is 4, from the group 495A, so the 5 checked below shows that it was not taken
    // over.
    for (const QString &id : {u"chat-12345"_s, u"x"_s, u"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"_s}) {
        const QByteArray bytes = ChatSyncFormat::localUUID(id).toRfc4122();
        // In RFC 4122 order the high half of byte 6 is the version and the top two bits of byte 8
        // are the variant. For the value above, 52 gives 5, and B2 starts with the bits 10, which
        // is 2.
        EXPECT_EQ(quint8(bytes[6]) >> 4, 5) << id.toStdString();
        EXPECT_EQ(quint8(bytes[8]) >> 6, 2) << id.toStdString();
    }
}

TEST(ChatSyncFormat, KindsAndTurnsDecideWhatMaySync)
{
    struct Row {
        const char *name;
        std::optional<QString> kind;
        QList<LocalTurn> turns;
        bool syncable;
    };
    // A known kind decides alone: a chat holding just a note may sync, and code made of plain
    // turns may not. Without a kind the turns decide, and a single local note or uncaptioned
    // picture keeps the whole chat back. A chat without turns has nothing to hold it back, and a
    // caption of white space counts as none.
    const Row rows[] = {
        {"chat", u"chat"_s, {note(u"n"_s, u"x"_s)}, true},
        {"code, whatever its turns", u"code"_s, {said(u"a"_s, u"hi"_s)}, false},
        {"voduzo", u"voduzo"_s, {}, false},
        {"photo", u"photo"_s, {}, false},
        {"video", u"video"_s, {}, false},
        {"no kind, plain turns", std::nullopt, {said(u"a"_s, u"hi"_s), said(u"b"_s, u"yo"_s, u"assistant"_s)}, true},
        {"no kind, no turns", std::nullopt, {}, true},
        {"no kind, a local note", std::nullopt, {said(u"a"_s, u"hi"_s), note(u"n"_s, u"x"_s)}, false},
        {"no kind, captioned picture", std::nullopt, {picture(u"p"_s, u"Sunset"_s)}, true},
        {"no kind, picture without caption", std::nullopt, {picture(u"p"_s, u" \n"_s)}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatSyncFormat::isSyncable(row.kind, row.turns), row.syncable);
    }
}

TEST(ChatSyncFormat, PrefixCutsAtCharacterBoundariesCountingUnits)
{
    struct Row {
        const char *name;
        QString text;
        qsizetype limit;
        QString expected;
    };
    // The limit counts UTF-16 units, but the cut falls between whole characters as a reader sees
    // them, so the result may be shorter than the limit. The flag takes four units after the
    // letter, five in all, and with a limit of 4 only the letter is left. The last row is one
    // character of 51 units, of which nothing fits into 20.
    const Row rows[] = {
        {"short enough", u"abc"_s, 3, u"abc"_s},
        {"plain cut", u"abcdef"_s, 4, u"abcd"_s},
        {"surrogate pair at the cut", u"ab😀c"_s, 3, u"ab"_s},
        {"pair fits", u"ab😀c"_s, 4, u"ab😀"_s},
        {"combining accent stays with its letter", u"abe\u0301f"_s, 3, u"ab"_s},
        {"flag of two pairs", u"a🇫🇷b"_s, 4, u"a"_s},
        {"zero", u"abc"_s, 0, QString()},
        {"CR LF stays whole", u"ab\r\nc"_s, 3, u"ab"_s},
        {"one long character", u"e"_s + QString(50, QChar(0x0301)), 20, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatSyncFormat::prefix(row.text, row.limit), row.expected);
    }
}

TEST(ChatSyncFormat, UploadFormKeepsSyncedTurnsWithinTheLimits)
{
    // A missing upload form gives an empty list, so the comparison fails with readable texts
    // instead of reading an empty optional.
    const auto messageTexts = [](const std::optional<SyncedChat> &chat) {
        QStringList texts;
        if (chat) {
            for (const SyncedMessage &message : chat->messages)
                texts.append(message.text);
        }
        return texts;
    };

    // Only synced turns travel, untrimmed; media play no part.
    LocalTurn answer = said(u"A1"_s, u"  answer \n"_s, u"assistant"_s, 7);
    answer.model = u"some-model"_s;
    // Of these seven turns three go up. The note, the system turn, the blank text and the picture
    // without a caption are left out, while the captioned picture travels as its caption.
    const auto mixed = ChatSyncFormat::chat(draft({note(u"N"_s, u"note"_s), said(u"U1"_s, u"question"_s), answer,
                                                   said(u"S"_s, u"system"_s, u"system"_s), said(u"B"_s, u"  "_s),
                                                   picture(u"P"_s, QString()), picture(u"C"_s, u"caption"_s)}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(messageTexts(mixed), (QStringList{u"question"_s, u"  answer \n"_s, u"caption"_s}));
    EXPECT_EQ(mixed->messages[1], (SyncedMessage{u"A1"_s, u"assistant"_s, u"  answer \n"_s, 7, u"some-model"_s}));
    EXPECT_EQ(mixed->id, u"chat-12345"_s);
    EXPECT_EQ(mixed->source, u"mac"_s);
    EXPECT_EQ(mixed->createdAt, 10);
    EXPECT_EQ(mixed->updatedAt, 20);
    EXPECT_FALSE(mixed->deleted.has_value());

    // Three turns, none of which may sync: without a single message there is no upload form at
    // all, rather than an empty one.
    EXPECT_FALSE(ChatSyncFormat::chat(draft({note(u"N"_s, u"x"_s), said(u"B"_s, u"\t"_s), said(u"S"_s, u"x"_s, u"tool"_s)})));
    // What came from the server goes back as it came, whatever its role or text, and each id once.
    LocalTurn blank = said(u"B"_s, u"\t"_s);
    blank.fromServer = true;
    LocalTurn tool = said(u"S"_s, u"x"_s, u"tool"_s);
    tool.fromServer = true;
    // The second turn with key S is dropped although its text differs, because the first one has
    // already taken that ID. That leaves three of the four turns, with K in third place.
    const auto passed = ChatSyncFormat::chat(draft({blank, tool, said(u"S"_s, u"again"_s), said(u"K"_s, u"y"_s)}));
    ASSERT_TRUE(passed);
    ASSERT_EQ(passed->messages.size(), 3);
    EXPECT_EQ(passed->messages[0].text, u"\t"_s);
    EXPECT_EQ(passed->messages[1].role, u"tool"_s);
    EXPECT_EQ(passed->messages[2].id, u"K"_s);
    EXPECT_FALSE(ChatSyncFormat::chat(draft({})));

    struct TitleRow {
        const char *name;
        QString title;
        QString expected;
    };
    // The title is trimmed and then cut to 200 units at a character boundary. With 199 letters the
    // emoji would need units 200 and 201, so it goes as a whole. The last title is one character
    // of 301 units, which leaves nothing.
    const TitleRow titles[] = {
        // A blank title goes up as none, never as the placeholder a window shows for it.
        {"blanks", u"   "_s, u""_s},
        {"trimmed", u" \n Trip \n"_s, u"Trip"_s},
        {"300 characters", QString(300, u't'), QString(200, u't')},
        {"pair at the cut", QString(199, u't') + u"😀"_s, QString(199, u't')},
        {"one character past the limit", u"e"_s + QString(300, QChar(0x0301)), u""_s},
    };
    for (const TitleRow &row : titles) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatSyncFormat::chat(draft({said(u"k"_s, u"x"_s)}, row.title))->title, row.expected);
    }

    struct TextRow {
        const char *name;
        QString text;
        QString expected;
    };
    // A text over the limit is cut to 199,999 units so that the ellipsis brings it to 200,000 at
    // most. In the third row that cut falls inside the first emoji, so 199,998 letters and the
    // ellipsis remain. In the fourth the marked letter runs from unit 190,000 to 206,001 and is
    // dropped whole, far below the limit. In the last, no character fits and the ellipsis stands
    // alone.
    const TextRow texts[] = {
        {"exactly 200,000 units", textOf(200'000), textOf(200'000)},
        {"200,001 units", textOf(200'001), textOf(199'999) + u"…"_s},
        {"a pair across the cut", textOf(199'998) + u"😀😀"_s, textOf(199'998) + u"…"_s},
        {"16,000 marks at the cut", textOf(190'000) + u"e"_s + QString(16'000, QChar(0x0301)),
         textOf(190'000) + u"…"_s},
        {"one character of 200,101 units", u"e"_s + QString(200'100, QChar(0x0301)), u"…"_s},
    };
    for (const TextRow &row : texts) {
        SCOPED_TRACE(row.name);
        const auto form = ChatSyncFormat::chat(draft({said(u"k"_s, row.text)}));
        ASSERT_TRUE(form);
        EXPECT_EQ(form->messages[0].text.size(), row.expected.size());
        EXPECT_EQ(form->messages[0].text, row.expected);
    }

    // 2,500 turns upload as the newest 2,000.
    const auto many = ChatSyncFormat::chat(draft(numbered(2500, u"hi"_s)));
    ASSERT_TRUE(many);
    ASSERT_EQ(many->messages.size(), 2000);
    // The count is cut from the old end: 2,500 less 2,000 drops m0 to m499.
    EXPECT_EQ(many->messages.first().id, u"m500"_s);
    EXPECT_EQ(many->messages.last().id, u"m2499"_s);
}

TEST(ChatSyncFormat, SizeCapDropsTheOldestTurnsUntilTheChatFits)
{
    struct Row {
        const char *name;
        qsizetype count;
        QString text;
        qsizetype kept; // -1: no upload form
    };
    // Twenty-four messages of 40,000 bytes would fit too, at 960,000 plus their frames, so the 23
    // shows that turns are dropped in steps and not one at a time. Five of 200,000 make exactly
    // 1,000,000 before any frame, so one has to go. No text here is longer than the 200,000 units
    // allowed, so the per-text cut plays no part.
    const Row rows[] = {
        // 30 x 40,000 bytes: loses 3, then 2 (27 > 1 MB), then 2 (25 plus the frame > 1 MB).
        {"thirty of 40,000", 30, QString(40'000, u'a'), 23},
        // Two bytes a unit: the cap counts bytes, not characters.
        {"two-byte letters", 30, QString(20'000, u'é'), 23},
        // Escapes count as written: a quote takes two bytes.
        {"escaped quotes", 30, QString(20'000, u'"'), 23},
        {"five just over", 5, QString(200'000, u'a'), 4},
        // A control character is written as a six-byte escape.
        {"one message over 1 MB", 1, QString(200'000, QChar(1)), -1},
        {"two over 1 MB each", 2, QString(200'000, QChar(1)), -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto form = ChatSyncFormat::chat(draft(numbered(row.count, row.text)));
        // 200,000 control characters take 1,200,000 bytes once escaped. Dropping older turns can't
        // help when even the newest is too big alone, so there is no form.
        if (row.kept < 0) {
            EXPECT_FALSE(form);
            continue;
        }
        ASSERT_TRUE(form);
        EXPECT_EQ(form->messages.size(), row.kept);
        // The newest turn must survive, whatever was dropped before it.
        EXPECT_EQ(form->messages.last().id, u"m%1"_s.arg(row.count - 1));
        EXPECT_LE(ChatSyncFormat::size(*form), 1'000'000);
        // The size the cap is measured with must agree with the bytes really written, or a chat
        // could pass the check and still be too large.
        EXPECT_EQ(ChatSyncFormat::size(*form), form->encoded().size());
    }
}

TEST(ChatSyncFormat, LeftOutKeysAreTheSyncedTurnsTheUploadFormDrops)
{
    // Exactly 2,000 turns is still within the limit, so nothing is left out.
    EXPECT_TRUE(ChatSyncFormat::leftOutKeys(draft(numbered(2000, u"hi"_s))).isEmpty());
    QList<LocalTurn> turns = numbered(2003, u"hi"_s);
    turns.prepend(note(u"N"_s, u"note"_s));
    // The note is not reported, as it was no candidate for upload, and it takes none of the 2,000
    // places: 2,003 synced turns leave out just the three oldest.
    EXPECT_EQ(ChatSyncFormat::leftOutKeys(draft(turns)), (QSet<QString>{u"m0"_s, u"m1"_s, u"m2"_s}));
    const auto big = ChatSyncFormat::leftOutKeys(draft(numbered(30, QString(40'000, u'a'))));
    // The same thirty turns as in the size test, where 23 are kept: the other seven are m0 to m6,
    // and m7 is the oldest that goes up.
    EXPECT_EQ(big.size(), 7);
    EXPECT_TRUE(big.contains(u"m6"_s));
    EXPECT_FALSE(big.contains(u"m7"_s));
    // Nothing can be uploaded: every synced turn stays out.
    EXPECT_EQ(ChatSyncFormat::leftOutKeys(draft({said(u"k"_s, QString(200'000, QChar(1))), note(u"n"_s, u"x"_s)})),
              QSet<QString>{u"k"_s});
}

TEST(ChatSyncFormat, LargeDraftsBuildTheSameFormInTheBackground)
{
    // Forty turns of 30,000 bytes make 1,200,000, over the cap, so the comparison covers the
    // dropping of old turns as well as the plain conversion.
    const auto turns = numbered(40, QString(30'000, u'a'));
    const auto awaited = testsupport::awaitTask(ChatSyncFormat::chatInBackground(draft(turns)));
    ASSERT_TRUE(awaited.ok());
    EXPECT_EQ(*awaited.value, ChatSyncFormat::chat(draft(turns)));
}

TEST(ChatSyncFormat, AutomaticTitleComesFromTheFirstUserMessage)
{
    const auto message = [](const QString &role, const QString &text) {
        return SyncedMessage{u"id"_s, role, text, 0, std::nullopt};
    };
    struct Row {
        const char *name;
        QList<SyncedMessage> messages;
        QString expected;
    };
    // The text is trimmed and its line break becomes a space. Here the ellipsis is added after 44
    // characters, so a cut title has 45, unlike message texts, where it counts towards the limit.
    // An assistant's message gives no title, and neither does a blank one from the user.
    const Row rows[] = {
        {"no messages", {}, u"New Chat"_s},
        {"assistant only", {message(u"assistant"_s, u"Hello"_s)}, u"New Chat"_s},
        {"first user message", {message(u"assistant"_s, u"x"_s), message(u"user"_s, u" Plan\na trip \n"_s)},
         u"Plan a trip"_s},
        {"blank", {message(u"user"_s, u" \n "_s)}, u"New Chat"_s},
        {"44 characters", {message(u"user"_s, QString(44, u'q'))}, QString(44, u'q')},
        {"50 characters", {message(u"user"_s, QString(50, u'q'))}, QString(44, u'q') + u"…"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatSyncFormat::automaticTitle(row.messages), row.expected);
    }
}

TEST(SyncedChat, EncodesTheWireKeysAndLeavesOutWhatIsAbsent)
{
    // The last value marks the chat as deleted, so that the key list below can show that the mark
    // is not written.
    SyncedChat chat{u"chat-12345"_s, u"T"_s, u"mac"_s, 1, 2,
                    {{u"m1"_s, u"user"_s, u"hi"_s, 3, std::nullopt}, {u"m2"_s, u"assistant"_s, u"yo"_s, 4, u"gpt"_s}},
                    true};
    const QJsonObject object = QJsonDocument::fromJson(chat.encoded()).object();
    // QJsonObject returns its keys sorted, so the expected lists are alphabetical and say nothing
    // about the order on the wire.
    EXPECT_EQ(object.keys(), (QStringList{u"createdAt"_s, u"id"_s, u"messages"_s, u"source"_s, u"title"_s, u"updatedAt"_s}));
    const QJsonArray messages = object.value(u"messages"_s).toArray();
    EXPECT_EQ(messages[0].toObject().keys(), (QStringList{u"at"_s, u"id"_s, u"role"_s, u"text"_s}));
    EXPECT_EQ(messages[1].toObject().value(u"model"_s).toString(), u"gpt"_s);
    // None of the values holds a space, so one found here would come from JSON that isn't compact.
    EXPECT_FALSE(chat.encoded().contains(' '));

    // The mark has to go before the round trip: it isn't encoded, so the decoded chat would lack
    // it and the two would differ.
    chat.deleted.reset();
    EXPECT_EQ(SyncedChat::decode(chat.encoded()), chat);
}

TEST(SyncedChat, DecodingIsLenientWhereTheFormatSaysAndStrictElsewhere)
{
    // Only the ID and the update time are given. The creation time then takes the update time,
    // here 5, the title and source are empty, there are no messages, and the unknown key is passed
    // over.
    const SyncedChat minimal = SyncedChat::decode(R"({"id":"abcdefgh","updatedAt":5,"extra":[1]})");
    EXPECT_EQ(minimal, (SyncedChat{u"abcdefgh"_s, QString(), QString(), 5, 5, {}, std::nullopt}));

    struct Row {
        const char *name;
        QByteArray json;
        std::optional<bool> deleted; // when readable
        bool readable;
    };
    // The ID, the update time and the fields of a message are strict, while a wrong type in title,
    // source, createdAt or deleted counts as absent. A number is taken as a deletion mark, with 0
    // meaning false. Null is accepted for the messages and for a model, but another wrong type
    // there makes the chat unreadable. 5.0 is a whole number and passes; 5.5 does not.
    const Row rows[] = {
        {"deleted true", R"({"id":"abcdefgh","updatedAt":5,"deleted":true})", true, true},
        {"deleted 1", R"({"id":"abcdefgh","updatedAt":5,"deleted":1})", true, true},
        {"deleted 0", R"({"id":"abcdefgh","updatedAt":5,"deleted":0})", false, true},
        {"deleted as text", R"({"id":"abcdefgh","updatedAt":5,"deleted":"yes"})", std::nullopt, true},
        {"deleted null", R"({"id":"abcdefgh","updatedAt":5,"deleted":null})", std::nullopt, true},
        {"title of another type", R"({"id":"abcdefgh","updatedAt":5,"title":3,"source":null})", std::nullopt, true},
        {"createdAt as text", R"({"id":"abcdefgh","updatedAt":5,"createdAt":"x"})", std::nullopt, true},
        {"messages null", R"({"id":"abcdefgh","updatedAt":5,"messages":null})", std::nullopt, true},
        {"an integral 5.0", R"({"id":"abcdefgh","updatedAt":5.0})", std::nullopt, true},
        {"model null", R"({"id":"abcdefgh","updatedAt":5,"messages":[{"id":"m","role":"x","text":"","at":1,"model":null}]})",
         std::nullopt, true},
        {"no id", R"({"updatedAt":5})", std::nullopt, false},
        {"no updatedAt", R"({"id":"abcdefgh"})", std::nullopt, false},
        {"fractional time", R"({"id":"abcdefgh","updatedAt":5.5})", std::nullopt, false},
        {"id of another type", R"({"id":12345678,"updatedAt":5})", std::nullopt, false},
        {"messages an object", R"({"id":"abcdefgh","updatedAt":5,"messages":{}})", std::nullopt, false},
        {"message without text", R"({"id":"abcdefgh","updatedAt":5,"messages":[{"id":"m","role":"user","at":1}]})",
         std::nullopt, false},
        {"message a string", R"({"id":"abcdefgh","updatedAt":5,"messages":["m"]})", std::nullopt, false},
        {"model a number", R"({"id":"abcdefgh","updatedAt":5,"messages":[{"id":"m","role":"user","text":"","at":1,"model":4}]})",
         std::nullopt, false},
        {"not an object", R"([1])", std::nullopt, false},
        {"not JSON", "{", std::nullopt, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<SyncedChat> chat;
        // A format error leaves the optional empty, so one check serves both the readable and the
        // unreadable rows.
        try {
            chat = SyncedChat::decode(row.json);
        } catch (const SyncFormatError &) {
        }
        ASSERT_EQ(chat.has_value(), row.readable);
        if (chat) {
            EXPECT_EQ(chat->deleted, row.deleted);
            EXPECT_EQ(chat->updatedAt, 5);
        }
    }

    try {
        const auto chat = SyncedChat::decode(
            R"({"id":"abcdefgh","updatedAt":5,"messages":[{"id":"m","role":"user","text":"","at":1},{"id":"m"}]})");
        FAIL() << "read an unreadable message";
    } catch (const SyncFormatError &error) {
        // The reason gives the path to the first fault, counting messages from 0. The second
        // message lacks its role, text and time, and the role is the one reported.
        EXPECT_EQ(error.reason(), u"messages[1].role: missing"_s);
    }
}

TEST(SyncedChat, TimesAndCursorsPast2To53AreReadExactly)
{
    // A double holds every whole number only up to 9007199254740992. These odd values lie past
    // that, so a reader going through double would return a neighbouring even number, such as
    // 9007199254740992 for the creation time.
    const SyncedChat chat = SyncedChat::decode(
        R"({"id":"abcdefgh","createdAt":9007199254740993,"updatedAt":9007199254740995,)"
        R"("messages":[{"id":"m","role":"user","text":"hi","at":9007199254740997}]})");
    EXPECT_EQ(chat.createdAt, 9007199254740993);
    EXPECT_EQ(chat.updatedAt, 9007199254740995);
    EXPECT_EQ(chat.messages.constFirst().at, 9007199254740997);
    // Writing has to be exact as well, since a rounded time would make the chats differ here.
    EXPECT_EQ(SyncedChat::decode(chat.encoded()), chat);
    // The update time is the largest a qint64 can hold; the cursor rejected below is one more than
    // that.
    const SyncedChatList page = SyncedChatList::decode(
        R"({"chats":[{"id":"abcdefgh","updatedAt":9223372036854775807}],"cursor":9007199254740993})");
    EXPECT_EQ(page.cursor, 9007199254740993);
    EXPECT_EQ(page.chats.constFirst().updatedAt, std::numeric_limits<qint64>::max());
    // Past 64 bits a time is not an integer.
    EXPECT_THROW(SyncedChatList::decode(R"({"chats":[],"cursor":9223372036854775808})"), SyncFormatError);
}

TEST(SyncedChat, ChangeListPagesAreReadWholeOrNotAtAll)
{
    const SyncedChatList page = SyncedChatList::decode(
        R"({"chats":[{"id":"abcdefgh","updatedAt":7,"title":"T"},{"id":"ijklmnop","updatedAt":8,"deleted":"yes","title":2},
                     {"id":"qrstuvwx","updatedAt":9,"deleted":3}],"cursor":42,"more":true})");
    EXPECT_EQ(page.cursor, 42);
    EXPECT_EQ(page.more, true);
    // In a summary the deletion mark is a plain yes or no, so a text value reads as false, where a
    // full chat would have no value. The number 3 reads as true, and a title that isn't text
    // becomes none.
    EXPECT_EQ(page.chats, (QList<SyncedChatSummary>{{u"abcdefgh"_s, u"T"_s, 7, false},
                                                    {u"ijklmnop"_s, std::nullopt, 8, false},
                                                    {u"qrstuvwx"_s, std::nullopt, 9, true}}));
    // A page that doesn't say whether more follow is kept apart from one that says no.
    EXPECT_EQ(SyncedChatList::decode(R"({"chats":[],"cursor":0})").more, std::nullopt);

    // One unreadable entry rejects the whole page, including the good chat before it and the
    // cursor. Skipping the entry instead would let a caller take a cursor that already lies past a
    // chat it has not read. The other rows show that the cursor must be a number, the list must be
    // present and a wrong type for more is an error, not an absent value.
    for (const char *json : {R"({"chats":[{"id":"abcdefgh","updatedAt":7},{"id":"ijklmnop"}],"cursor":1})",
                             R"({"chats":[],"cursor":"1"})", R"({"cursor":1})", R"({"chats":[],"cursor":1,"more":"yes"})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(SyncedChatList::decode(json), SyncFormatError);
    }
}
