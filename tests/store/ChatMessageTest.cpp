/*
 * Pins down how a chat message becomes the content sent to a model, and how it is written to and
 * read from JSON. The fixture puts real files in the media folder, and apiContent looks attachment
 * names up there: it gives picture parts to a model that sees pictures, or a written note to one
 * that doesn't. The remaining tests need no files: they encode and decode messages, damage one key
 * at a time, and compare messages for equality.
 */
#include "store/ChatMessage.h"

#include "core/Uuid.h"
#include "store/GeneratedImageStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Holds the temporary home for the length of one test. The home is a member, so it exists before
// SetUp asks for the media folder, and writeMedia needs the path that SetUp stores. A failed
// ASSERT in SetUp makes GoogleTest skip the test body, so no test runs with an empty media path.
class ChatMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto folder = GeneratedImageStore::folder();
        ASSERT_TRUE(folder);
        media = *folder;
    }

    void writeMedia(const QString &name, const QByteArray &bytes) const
    {
        QFile file(media + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static ChatMessage message(const QString &content, const QStringList &attachments)
    {
        ChatMessage m(MessageRole::User, content);
        m.attachments = attachments;
        return m;
    }

    // The part expected for a picture: its bytes in base64 inside a data URL. The media type is
    // fixed as JPEG, whatever the file's name or bytes.
    static QJsonObject picture(const QByteArray &bytes)
    {
        return QJsonObject{{u"type"_s, u"image_url"_s},
                           {u"image_url"_s, QJsonObject{{u"url"_s, u"data:image/jpeg;base64,"_s + QString::fromLatin1(bytes.toBase64())}}}};
    }

    static QJsonObject textPart(const QString &text)
    {
        return QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}};
    }

    testsupport::TempHome home;
    QString media;
};

// Wraps either kind of top-level JSON as a value, so a row can also hand fromJson an array. Text
// that doesn't parse would arrive as an empty object.
QJsonValue parsed(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}
} // namespace

TEST_F(ChatMessageTest, ApiContentForModelsThatSeePictures)
{
    // Not JPEG data at all, and a .png name: the media type is still JPEG.
    const QByteArray first("\xff\xd8 first photo", 14);
    // The explicit length keeps the zero byte; without it the array would end after "second ". The
    // space after the escape matters too, since the b of "bytes" is a hex digit and would be read
    // as part of it.
    const QByteArray second("second \x00 bytes", 14);
    writeMedia(u"a.jpg"_s, first);
    writeMedia(u"b.png"_s, second);

    struct Row {
        const char *name;
        ChatMessage message;
        QJsonValue expected;
    };
    // The kind of JSON value depends on what is left to send. If there are neither attachments nor
    // readable pictures with an empty text, the content is a plain string; otherwise it is an
    // array with the text part first, if there is text, and then the pictures that could be read.
    const Row rows[] = {
        {"no attachments: the text unchanged", message(u"hello"_s, {}), u"hello"_s},
        {"no attachments, empty text", message(QString(), {}), QString()},
        {"text then pictures in attachment order", message(u"look"_s, {u"b.png"_s, u"a.jpg"_s}),
         QJsonArray{textPart(u"look"_s), picture(second), picture(first)}},
        {"white space counts as text", message(u" "_s, {u"a.jpg"_s}), QJsonArray{textPart(u" "_s), picture(first)}},
        {"empty text: pictures only", message(QString(), {u"a.jpg"_s, u"b.png"_s}),
         QJsonArray{picture(first), picture(second)}},
        {"missing files are skipped", message(u"see"_s, {u"gone.jpg"_s, u"a.jpg"_s}),
         QJsonArray{textPart(u"see"_s), picture(first)}},
        {"all missing: the text part alone", message(u"see"_s, {u"gone.jpg"_s}), QJsonArray{textPart(u"see"_s)}},
        {"all missing, empty text: the empty text", message(QString(), {u"gone.jpg"_s}), QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.message.apiContent(true), row.expected);
    }
}

TEST_F(ChatMessageTest, ApiContentForModelsThatDoNotSeePictures)
{
    writeMedia(u"a.jpg"_s, "x");
    // The singular wording has no number. From two names on the note counts them, and a blank line
    // separates it from the text unless the text is empty.
    const QString one = u"[The user attached a photo here, which this model cannot see.]"_s;
    struct Row {
        const char *name;
        ChatMessage message;
        QString expected;
    };
    // The count comes from the names and not from the files: a.jpg, gone.jpg and a.jpg again make
    // 3 photos, though one is missing and another is repeated.
    const Row rows[] = {
        {"one photo after text", message(u"What is this?"_s, {u"a.jpg"_s}), u"What is this?\n\n"_s + one},
        {"one missing photo, empty text", message(QString(), {u"gone.jpg"_s}), one},
        {"three photos, one missing, empty text", message(QString(), {u"a.jpg"_s, u"gone.jpg"_s, u"a.jpg"_s}),
         u"[The user attached 3 photos here, which this model cannot see.]"_s},
        {"two photos after text", message(u"Two"_s, {u"a.jpg"_s, u"a.jpg"_s}),
         u"Two\n\n[The user attached 2 photos here, which this model cannot see.]"_s},
        {"no photos: the text", message(u"plain"_s, {}), u"plain"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.message.apiContent(false), QJsonValue(row.expected));
    }
}

TEST_F(ChatMessageTest, AttachmentNamesNeverReadOutsideTheMediaFolder)
{
    // Files that a hostile record might point at, one level above the media folder and elsewhere.
    QFile outside(QDir(media).filePath(u"../x"_s));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("secret next to the folder");
    outside.close();
    // The file a/b really exists, so leaving it out shows that the name's form is refused and not
    // that the file is missing.
    QDir(media).mkdir(u"a"_s);
    writeMedia(u"a/b"_s, "inside a subfolder");
    // The link has a plain name and lies inside the media folder, so a check of the name alone
    // would let it through; it is skipped because of where it leads.
    ASSERT_TRUE(QFile::link(u"/etc/hosts"_s, media + u"/hosts-link"_s));
    writeMedia(u"fine.jpg"_s, "fine");

    for (const QString &name : {u"../x"_s, u"a/b"_s, u"/etc/hosts"_s, u"hosts-link"_s, u".."_s, u"a\\b"_s}) {
        SCOPED_TRACE(name.toStdString());
        // A good picture follows the refused name, which shows that one refusal doesn't stop the
        // attachments after it.
        const ChatMessage m = message(u"t"_s, {name, u"fine.jpg"_s});
        EXPECT_EQ(m.apiContent(true), (QJsonArray{textPart(u"t"_s), picture("fine")}));
        // The note still counts every name: the model is told of both photos.
        EXPECT_TRUE(m.apiContent(false).toString().contains(u"attached 2 photos"_s));
    }
}

TEST(ChatMessage, EncodesOnlyTheKeysItHas)
{
    ChatMessage user(MessageRole::User, u"hi"_s);
    const QJsonObject plain = user.toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list. The model, image and video
    // keys are absent when unset and not written as null, while attachments and isLocal are
    // written even when empty or false.
    EXPECT_EQ(plain.keys(), (QStringList{u"attachments"_s, u"content"_s, u"id"_s, u"isLocal"_s, u"role"_s}));
    EXPECT_EQ(plain.value(u"id"_s).toString(), uuidText(user.id));
    // 32 hex digits and 4 hyphens make 36 characters, so there are no braces around the id.
    EXPECT_EQ(plain.value(u"id"_s).toString().size(), 36);
    EXPECT_EQ(plain.value(u"attachments"_s), QJsonArray());
    EXPECT_EQ(plain.value(u"isLocal"_s), false);

    ChatMessage reply(MessageRole::Assistant, u"done"_s);
    reply.respondingModel = AIModel::Grok46;
    reply.imageFilename = u"p.png"_s;
    reply.videoFilename = u"v.mp4"_s;
    reply.attachments = {u"a.jpg"_s};
    reply.isLocal = true;
    const QJsonObject full = reply.toJson();
    EXPECT_EQ(full.value(u"role"_s), u"assistant"_s);
    EXPECT_EQ(full.value(u"respondingModel"_s), u"x-ai/grok-4.6"_s);
    // Both the fullest and the barest form must decode to an equal message, ids included.
    EXPECT_EQ(ChatMessage::fromJson(full), reply);
    EXPECT_EQ(ChatMessage::fromJson(plain), user);
}

TEST(ChatMessage, DecodingFailsOnlyOnTheThreeRequiredKeys)
{
    const QString id = u"6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F80"_s;
    struct Row {
        const char *name;
        QByteArray json;
        bool decodes;
    };
    // An id may come in either letter case, but a role must match exactly. Content may be empty,
    // yet it has to be a string: null and 3 both make the whole message fail.
    const Row rows[] = {
        {"minimal", R"({"id":"6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F80","role":"user","content":""})", true},
        {"lower-case id", R"({"id":"6e0a1e4c-2b1d-4f7c-9e53-2d4b5c6a7f80","role":"user","content":"x"})", true},
        {"no id", R"({"role":"user","content":"x"})", false},
        {"id not a UUID", R"({"id":"abc","role":"user","content":"x"})", false},
        {"null content", R"({"id":"6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F80","role":"user","content":null})", false},
        {"content a number", R"({"id":"6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F80","role":"user","content":3})", false},
        {"role system", R"({"id":"6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F80","role":"system","content":"x"})", false},
        {"role capitalised", R"({"id":"6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F80","role":"User","content":"x"})", false},
        {"not an object", R"(["x"])", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatMessage::fromJson(parsed(row.json)).has_value(), row.decodes);
    }
    // Relies on the minimal row staying first in the table. The keys it leaves out must take their
    // defaults.
    const auto minimal = ChatMessage::fromJson(parsed(rows[0].json));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(uuidText(minimal->id), id);
    EXPECT_TRUE(minimal->attachments.isEmpty());
    EXPECT_FALSE(minimal->isLocal);
}

TEST(ChatMessage, DamagedOptionalValuesFallBack)
{
    // The base carries a key that the decoder doesn't know, so each row also shows that unknown
    // keys do no harm.
    const QJsonObject base{{u"id"_s, u"6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F80"_s}, {u"role"_s, u"assistant"_s},
                           {u"content"_s, u"ok"_s}, {u"unknownKey"_s, 1}};
    struct Row {
        const char *name;
        QString key;
        QJsonValue value;
    };
    // A damaged value is dropped whole and not repaired: the list with "a.jpg" and 2 loses its
    // good name too, and the string "true" doesn't count as true.
    const Row rows[] = {
        {"unknown slug", u"respondingModel"_s, u"openai/gpt-9"_s},
        {"slug of wrong case", u"respondingModel"_s, u"OPENAI/gpt-oss-20b"_s},
        {"model not a string", u"respondingModel"_s, 7},
        {"model null", u"respondingModel"_s, QJsonValue::Null},
        {"image not a string", u"imageFilename"_s, true},
        {"video null", u"videoFilename"_s, QJsonValue::Null},
        {"attachments not an array", u"attachments"_s, u"a.jpg"_s},
        {"attachments with a number", u"attachments"_s, QJsonArray{u"a.jpg"_s, 2}},
        {"attachments null", u"attachments"_s, QJsonValue::Null},
        {"isLocal a string", u"isLocal"_s, u"true"_s},
        {"isLocal null", u"isLocal"_s, QJsonValue::Null},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps one row's damage out of the next.
        QJsonObject object = base;
        object.insert(row.key, row.value);
        const auto decoded = ChatMessage::fromJson(object);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->respondingModel, std::nullopt);
        EXPECT_EQ(decoded->imageFilename, std::nullopt);
        EXPECT_EQ(decoded->videoFilename, std::nullopt);
        EXPECT_TRUE(decoded->attachments.isEmpty());
        EXPECT_FALSE(decoded->isLocal);
        EXPECT_EQ(decoded->content, u"ok"_s);
    }
}

TEST(ChatMessage, EqualityComparesEveryFieldIdIncluded)
{
    const ChatMessage a(MessageRole::User, u"same"_s);
    ChatMessage b(MessageRole::User, u"same"_s);
    // Each message gets its own id when it is made, so equal role and text aren't enough until the
    // id is copied.
    EXPECT_NE(a, b);
    b.id = a.id;
    EXPECT_EQ(a, b);
    b.isLocal = true;
    EXPECT_NE(a, b);
}
