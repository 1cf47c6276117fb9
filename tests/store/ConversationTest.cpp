/*
 * Checks how Conversation is read from JSON, written back and compared, and how chat kinds map to
 * their stored names, all in memory and without a database. Most inputs start from minimal(), and
 * with() changes one key of it, so a failing case points at that key. Required keys must be
 * present and well formed, optional ones may be missing or null, and a malformed value rejects the
 * whole conversation.
 */
#include "store/Conversation.h"

#include "core/Uuid.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Text that does not parse gives an empty object, so a typing error in a literal shows up as a
// failed read and not as a crash.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A conversation with only the five required keys.
QJsonObject minimal()
{
    // The two dates are written differently on purpose: 09:30 at +02:00 has to be read as 07:30
    // UTC.
    return object(R"({"id":"0B7C2F1E-8A3D-4C5B-9E6F-7A8B9C0D1E2F","title":"Trip","messages":[],
                      "createdAt":"2025-05-01T08:00:00Z","updatedAt":"2025-05-02T09:30:00+02:00"})");
}

QJsonObject with(const QString &key, const QJsonValue &value)
{
    QJsonObject o = minimal();
    // Undefined takes the key out, while Null is inserted as a value, which lets the tests tell a
    // missing key from a null one.
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}
} // namespace

TEST(Conversation, OptionalRecordsAreAbsentAndStayUnwritten)
{
    const auto conversation = Conversation::fromJson(minimal());
    ASSERT_TRUE(conversation);
    EXPECT_EQ(uuidText(conversation->id), u"0B7C2F1E-8A3D-4C5B-9E6F-7A8B9C0D1E2F"_s);
    EXPECT_TRUE(conversation->messages.isEmpty());
    EXPECT_EQ(conversation->createdAt, QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(conversation->updatedAt, QDateTime(QDate(2025, 5, 2), QTime(7, 30), Qt::UTC));
    EXPECT_EQ(conversation->pendingPlan, std::nullopt);
    EXPECT_EQ(conversation->customTitle, std::nullopt);
    EXPECT_EQ(conversation->contextSummary, std::nullopt);

    const QJsonObject written = conversation->toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list. The three optional keys
    // must be absent, not written as null.
    EXPECT_EQ(written.keys(), (QStringList{u"createdAt"_s, u"id"_s, u"messages"_s, u"title"_s, u"updatedAt"_s}));
    // Times are written in UTC, so the text differs from the input although the moment is the
    // same.
    EXPECT_EQ(written.value(u"updatedAt"_s), u"2025-05-02T07:30:00Z"_s);
    EXPECT_EQ(Conversation::fromJson(written), conversation);
}

TEST(Conversation, ReadsStrictly)
{
    const QJsonObject plan{{u"request"_s, u"r"_s}, {u"plan"_s, u"p"_s}};
    const QJsonObject summary{{u"text"_s, u"s"_s}, {u"through"_s, u"0b7c2f1e-8a3d-4c5b-9e6f-7a8b9c0d1e2f"_s}};
    const QJsonObject message{{u"id"_s, u"1B7C2F1E-8A3D-4C5B-9E6F-7A8B9C0D1E2F"_s}, {u"role"_s, u"user"_s},
                              {u"content"_s, u"hi"_s}};
    struct Row {
        const char *name;
        QJsonObject json;
        bool reads;
    };
    // Null is accepted for the optional plan and custom title but not for the required title. An
    // optional record that is present but has the wrong shape is an error and is not treated as
    // absent.
    const Row rows[] = {
        {"minimal", minimal(), true},
        {"unknown keys ignored", with(u"colour"_s, u"blue"_s), true},
        {"no updatedAt", with(u"updatedAt"_s, QJsonValue::Undefined), false},
        {"no title", with(u"title"_s, QJsonValue::Undefined), false},
        {"title null", with(u"title"_s, QJsonValue::Null), false},
        {"messages missing", with(u"messages"_s, QJsonValue::Undefined), false},
        {"messages with a good message", with(u"messages"_s, QJsonArray{message}), true},
        {"messages with a broken message", with(u"messages"_s, QJsonArray{message, QJsonObject{{u"role"_s, u"user"_s}}}), false},
        {"id not a UUID", with(u"id"_s, u"chat-1"_s), false},
        {"date without zone", with(u"createdAt"_s, u"2025-05-01T08:00:00"_s), false},
        {"date with fractions", with(u"createdAt"_s, u"2025-05-01T08:00:00.5Z"_s), false},
        {"date as a number", with(u"createdAt"_s, 1000), false},
        {"plan present", with(u"pendingPlan"_s, plan), true},
        {"plan null", with(u"pendingPlan"_s, QJsonValue::Null), true},
        {"plan without plan", with(u"pendingPlan"_s, QJsonObject{{u"request"_s, u"r"_s}}), false},
        {"plan a string", with(u"pendingPlan"_s, u"do it"_s), false},
        {"summary present, lower-case UUID", with(u"contextSummary"_s, summary), true},
        {"summary through not a UUID",
         with(u"contextSummary"_s, QJsonObject{{u"text"_s, u"s"_s}, {u"through"_s, u"last"_s}}), false},
        {"custom title null", with(u"customTitle"_s, QJsonValue::Null), true},
        {"custom title a number", with(u"customTitle"_s, 5), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Conversation::fromJson(row.json).has_value(), row.reads);
    }
    // The table only asks whether reading succeeds; this checks that request and plan end up in
    // the right fields.
    const auto planned = Conversation::fromJson(with(u"pendingPlan"_s, plan));
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->pendingPlan, (PendingPlan{u"r"_s, u"p"_s}));
}

// One broken element rejects the whole list, so a caller never takes a shortened history for a
// complete one. An empty array is a valid empty list, distinct from no value, and an object in
// place of an array is refused.
TEST(Conversation, AListFailsWithAnyOfItsElements)
{
    EXPECT_EQ(Conversation::listFromJson(QJsonArray{minimal(), minimal()})->size(), 2);
    EXPECT_EQ(Conversation::listFromJson(QJsonArray()), QList<Conversation>());
    EXPECT_EQ(Conversation::listFromJson(QJsonArray{minimal(), with(u"updatedAt"_s, QJsonValue::Undefined)}),
              std::nullopt);
    EXPECT_EQ(Conversation::listFromJson(minimal()), std::nullopt);
}

TEST(Conversation, EqualityComparesEveryField)
{
    Conversation base;
    base.title = u"T"_s;
    base.messages = {ChatMessage(MessageRole::User, u"one"_s), ChatMessage(MessageRole::Assistant, u"two"_s)};

    // The copy shares the ids and times of base, so the two start out equal. Resetting it before
    // each change keeps the differences from adding up.
    Conversation other = base;
    EXPECT_EQ(base, other);
    other.customTitle = u"Mine"_s;
    EXPECT_NE(base, other);

    other = base;
    other.messages[1].content = u"changed"_s;
    EXPECT_NE(base, other);

    other = base;
    other.updatedAt = base.updatedAt.addSecs(1);
    EXPECT_NE(base, other);

    other = base;
    other.contextSummary = ContextSummary{u"s"_s, base.messages[0].id};
    EXPECT_NE(base, other);
    // The two plans differ by one trailing space, so text is compared exactly and not trimmed.
    EXPECT_NE((PendingPlan{u"a"_s, u"b"_s}), (PendingPlan{u"a"_s, u"b "_s}));
}

TEST(Conversation, KindsAreStoredByTheirNames)
{
    EXPECT_EQ(rawValue(ChatKind::Voduzo), u"voduzo"_s);
    // Adding a kind means raising this number.
    EXPECT_EQ(allCases<ChatKind>().size(), 5);
    // Stored names are lower case and matched exactly, so the capital letter yields no value.
    EXPECT_EQ(fromRaw<ChatKind>(u"Video"), std::nullopt);
}
