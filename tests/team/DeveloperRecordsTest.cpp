/*
 * Feeds small JSON literals through the DeveloperRecords decoders and compares each result with a
 * whole expected value. A literal goes through parsed() to become a QJsonValue, then to the
 * decoder under test, which answers with an optional. The tables pair accepted input with near
 * misses that differ in one key or type, so a failing row points to a single rule. No state is
 * shared between rows or tests.
 */
#include "team/DeveloperRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QJsonValue parsed(const char *text)
{
    // QJsonDocument takes an object or array at the top level, so the brackets let a row hold a
    // bare null or "members" too. A literal with a syntax error yields an Undefined value here,
    // with no parse error reported.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}
} // namespace

// One bad element fails its whole array; optional keys take null as absent but not another type.
TEST(DeveloperRecordsTest, ArraysDecodeWholeOrNotAtAll)
{
    struct Row {
        const char *name;
        const char *members;
        // nullopt means the input was refused; an empty list is a successful decode, so "[]" and
        // "null" expect different results.
        std::optional<QList<DeveloperTeamPerson>> expected;
    };
    // Unknown keys such as "extra" are ignored, while signed_in has to be a whole number: 1
    // passes, "1" and 1.5 do not.
    const Row people[] = {
        {"two members", R"([{"email":"a@x.com","role":"owner","signed_in":1},{"email":"b@x.com","role":"member","signed_in":0,"extra":true}])",
         QList<DeveloperTeamPerson>{{u"a@x.com"_s, u"owner"_s, 1}, {u"b@x.com"_s, u"member"_s, 0}}},
        {"signed_in as text", R"([{"email":"a@x.com","role":"owner","signed_in":1},{"email":"b@x.com","role":"member","signed_in":"1"}])",
         std::nullopt},
        {"no role", R"([{"email":"a@x.com","signed_in":1}])", std::nullopt},
        {"null email", R"([{"email":null,"role":"owner","signed_in":1}])", std::nullopt},
        {"signed_in not whole", R"([{"email":"a@x.com","role":"owner","signed_in":1.5}])", std::nullopt},
        {"an element that is no object", R"([{"email":"a@x.com","role":"owner","signed_in":1}, 3])", std::nullopt},
        {"an empty array", "[]", QList<DeveloperTeamPerson>{}},
        {"null", "null", std::nullopt},
        {"text", R"("members")", std::nullopt},
        {"an object", "{}", std::nullopt},
    };
    for (const Row &row : people) {
        // EXPECT_EQ carries on after a mismatch, so the trace is what tells which row failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DeveloperRecords::people(parsed(row.members)), row.expected);
    }

    struct AssignmentRow {
        const char *name;
        const char *assignments;
        std::optional<QList<DeveloperAssignment>> expected;
    };
    // A null slug and a missing endpoint both come out as nullopt inside an accepted record,
    // whereas slug 7 refuses the list.
    const AssignmentRow assignments[] = {
        {"slug null and no endpoint", R"([{"id":"1","email":"a@x.com","name":"GitHub","slug":null}])",
         QList<DeveloperAssignment>{{u"1"_s, u"a@x.com"_s, u"GitHub"_s, std::nullopt, std::nullopt}}},
        {"slug and endpoint", R"([{"id":"1","email":"a@x.com","name":"Both","slug":"github","endpoint":"https://m.example/mcp"}])",
         QList<DeveloperAssignment>{{u"1"_s, u"a@x.com"_s, u"Both"_s, u"github"_s, u"https://m.example/mcp"_s}}},
        {"slug as a number", R"([{"id":"1","email":"a@x.com","name":"GitHub","slug":7}])", std::nullopt},
        {"id as a number", R"([{"id":1,"email":"a@x.com","name":"GitHub"}])", std::nullopt},
    };
    for (const AssignmentRow &row : assignments) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DeveloperRecords::assignments(parsed(row.assignments)), row.expected);
    }

    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(DeveloperRecords::teamChats(parsed(R"([{"id":"c1","title":"Plan","pinned":true}])")),
              (QList<DeveloperTeamChat>{{u"c1"_s, u"Plan"_s}}));
    // The second chat has no title, so the valid "c1" is lost with it.
    EXPECT_EQ(DeveloperRecords::teamChats(parsed(R"([{"id":"c1","title":"Plan"},{"id":"c2"}])")), std::nullopt);
}

TEST(DeveloperRecordsTest, TheMcpListNeedsItsConnections)
{
    struct Row {
        const char *name;
        const char *reply;
        std::optional<DeveloperMCPList> expected;
    };
    // An empty connections array equals a default-constructed list, but a missing or null one is
    // refused.
    const Row rows[] = {
        {"an empty list", R"({"connections":[]})", DeveloperMCPList{}},
        {"one server", R"({"connections":[{"id":"m1","name":"Tools","endpoint":"https://t.example/mcp"}],"next":null})",
         DeveloperMCPList{{{u"m1"_s, u"Tools"_s, u"https://t.example/mcp"_s}}}},
        {"an empty object", "{}", std::nullopt},
        {"connections null", R"({"connections":null})", std::nullopt},
        {"a server without endpoint", R"({"connections":[{"id":"m1","name":"Tools"}]})", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DeveloperRecords::mcpList(parsed(row.reply)), row.expected);
    }
}
