/*
 * Checks how a typed name finds its model, how far apart two names are, which names are suggested
 * for a mistyped one, and which short names a model has. Many expected values rest on the rows of
 * the alias table and their order, so editing that table can mean editing these tests.
 */
#include "code/ModelAliases.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ModelAliases, ResolvesExactNamesFirstThenOneUnambiguousBeginning)
{
    // An exact name wins even where it also begins others: "gpt" resolves although "gpt-oss"
    // starts with it. No expected model covers both an unknown name and an ambiguous beginning.
    const struct {
        QString typed;
        std::optional<AIModel> expected;
    } cases[] = {
        {u"sonnet"_s, AIModel::ClaudeSonnet55},
        {u"  SoNNet\t"_s, AIModel::ClaudeSonnet55},
        {u"claude"_s, AIModel::ClaudeSonnet5},
        {u"gpt"_s, AIModel::GptAstra6},
        {u"anthropic/claude-opus-5"_s, AIModel::ClaudeOpus5},
        {u"grok 4.6"_s, AIModel::Grok46},
        {u"GROK 4.6"_s, AIModel::Grok46},
        {u"Vor"_s, AIModel::Mix},
        // Beginnings: one row only.
        {u"haik"_s, AIModel::ClaudeHaiku55},
        {u"fab"_s, AIModel::ClaudeFable51},
        {u"gpt-6-l"_s, AIModel::GptLuna6},
        // Several rows begin so: ambiguous.
        {u"gem"_s, std::nullopt},
        {u"deepseek-v4"_s, std::nullopt},
        // No row, or no name.
        {u"gemini-4-argon"_s, std::nullopt},
        {u"museWonder"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u" \t "_s, std::nullopt},
        // Only blanks and tabs are trimmed.
        {u"sonnet\n"_s, std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.typed.toStdString());
        const std::optional<AIModel> resolved = ModelAliases::resolve(row.typed);
        // Ends the test on a mismatch, so below it both optionals hold a value or neither does.
        ASSERT_EQ(resolved.has_value(), row.expected.has_value());
        if (resolved) {
            EXPECT_EQ(rawValue(*resolved), rawValue(*row.expected));
        }
    }
}

TEST(ModelAliases, DistanceCountsCharactersNotCodeUnits)
{
    // One inserted letter costs 1, and against an empty name the cost is the other's length.
    // "kitten" to "sitting" takes two replacements and one added letter. Case counts here, unlike
    // in closest().
    EXPECT_EQ(ModelAliases::distance(u"sonet"_s, u"sonnet"_s), 1);
    EXPECT_EQ(ModelAliases::distance(u""_s, u"opus"_s), 4);
    EXPECT_EQ(ModelAliases::distance(u"opus"_s, u""_s), 4);
    EXPECT_EQ(ModelAliases::distance(u"kitten"_s, u"sitting"_s), 3);
    EXPECT_EQ(ModelAliases::distance(u"Opus"_s, u"opus"_s), 1);
    // A flag and a skin-toned hand are one character each.
    EXPECT_EQ(ModelAliases::distance(u"a\U0001F1EB\U0001F1F7"_s, u"a"_s), 1);
    // Counted in code units, the skin tone alone would cost 2.
    EXPECT_EQ(ModelAliases::distance(u"\U0001F44B\U0001F3FD"_s, u"\U0001F44B"_s), 1);
}

TEST(ModelAliases, ClosestNamesNearestFirstInTableOrderOnTies)
{
    const QStringList suggestions = ModelAliases::closest(u"sonet"_s, 3);
    ASSERT_EQ(suggestions.size(), 3);
    EXPECT_EQ(suggestions.first(), u"sonnet"_s);
    // No threshold: a far-off name still gets as many as asked.
    EXPECT_EQ(ModelAliases::closest(u"zzzzzzzzzzzz"_s, 40).size(), 40);
    // The typed name is lower-cased; ties keep table order ("opus" of row 7 before "luna" of row 16).
    EXPECT_EQ(ModelAliases::closest(u"SOL"_s, 1), QStringList{u"sol"_s});
    // "opus" and "luna" both have four letters and no x, so each is 4 away and table order alone
    // decides.
    const QStringList ties = ModelAliases::closest(u"xxxx"_s, 60);
    EXPECT_LT(ties.indexOf(u"opus"_s), ties.indexOf(u"luna"_s));
    EXPECT_TRUE(ModelAliases::closest(u"sonnet"_s, 0).isEmpty());
}

TEST(ModelAliases, ShortNamesOfAModel)
{
    // The lists are compared in order, so swapping two short names of a model fails too.
    EXPECT_EQ(ModelAliases::aliases(AIModel::Mix), (QStringList{u"mix"_s, u"auto"_s}));
    EXPECT_EQ(ModelAliases::aliases(AIModel::GptOSS120B), (QStringList{u"oss"_s, u"gpt-oss"_s, u"free"_s}));
    EXPECT_TRUE(ModelAliases::aliases(AIModel::MuseWonder).isEmpty());
    // Adding or removing a row means changing this number.
    EXPECT_EQ(ModelAliases::table().size(), 24);
}
