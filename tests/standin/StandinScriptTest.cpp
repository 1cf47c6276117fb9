/*
 * Checks how parseScript turns JSON text into rules and how it explains text it cannot use. One
 * test reads four rules and looks at their fields in order, the other runs a table of faulty
 * scripts and compares the message left in the error string. The list of rules may stand under
 * "rules" in an object or be the whole text.
 */
#include "Script.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
TEST(StandinScript, ReadsRulesInOrder)
{
    QString error;
    const auto rules = parseScript(R"({"rules": [
        {"when": {"method": "post", "path": "/chat/completions", "model": "openai/gpt-5", "text": "weather"},
         "toolCalls": [{"name": "get_weather", "arguments": {"city": "Oslo"}}], "delayMs": 250},
        {"when": {"text": "busy"}, "status": 429, "message": "Slow down."},
        {"when": {"path": "/test/google/token"}, "status": 400, "body": {"error": "invalid_grant"}},
        {"hang": true}
    ]})", &error);
    ASSERT_TRUE(rules) << error.toStdString();
    ASSERT_EQ(rules->size(), 4);
    // The script says "post"; reading it turns the method into upper case.
    EXPECT_EQ((*rules)[0].method, "POST");
    EXPECT_EQ((*rules)[0].model, u"openai/gpt-5"_s);
    EXPECT_EQ((*rules)[0].toolCalls.size(), 1);
    EXPECT_EQ((*rules)[0].delay, std::chrono::milliseconds(250));
    EXPECT_EQ((*rules)[1].status, 429);
    EXPECT_EQ((*rules)[1].message, u"Slow down."_s);
    EXPECT_TRUE((*rules)[2].body);
    EXPECT_TRUE((*rules)[3].hang);
    // A rule without "when" is valid and its path simply stays empty.
    EXPECT_TRUE((*rules)[3].path.isEmpty());
}

TEST(StandinScript, BadScriptsSayWhy)
{
    // In the status row the first rule is an empty but valid object and the second is at fault, so
    // the message has to name rule 2.
    const struct {
        const char *name;
        QByteArray json;
        QString error;
    } rows[] = {
        {"not JSON", "[{", u"not JSON"_s},
        {"no rules", R"({"rule": []})", u"expected a list of rules"_s},
        {"rule not an object", "[1]", u"rule 1 is not an object"_s},
        {"status", R"([{}, {"status": 42}])", u"rule 2: \"status\" must be an HTTP status"_s},
        {"tool call without name", R"([{"toolCalls": [{}]}])", u"rule 1: each tool call needs a \"name\""_s},
        {"condition not text", R"([{"when": {"text": 3}}])", u"rule 1: \"text\" must be text"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        EXPECT_FALSE(parseScript(row.json, &error));
        // Only the beginning is compared, so a message may go on with details.
        EXPECT_TRUE(error.startsWith(row.error)) << error.toStdString();
    }
}
} // namespace
