/*
 * Checks how a reasoning effort chosen for a model is kept in a settings file and read back. Each
 * test works on its own settings file in a temporary home, so no choice leaks from one test into
 * another. Reads give nothing for a model without efforts and fall back to the model's default
 * when the stored text is of no use, while writes that the model does not support leave the
 * settings as they were.
 */
#include "store/EffortPreferences.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
class EffortPreferencesTest : public ::testing::Test
{
protected:
    // Declared before defaults, whose path is taken from it: members are built in this order and
    // destroyed in reverse.
    testsupport::TempHome home;
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
};
} // namespace

TEST_F(EffortPreferencesTest, KeyIsEffortDotSlug)
{
    EXPECT_EQ(EffortPreferences::key(AIModel::ClaudeOpus55), u"effort.anthropic/claude-opus-5.5"_s);
}

TEST_F(EffortPreferencesTest, ReadsAStoredChoiceOnlyWhenTheModelSupportsIt)
{
    struct Row {
        const char *name;
        AIModel model;
        std::optional<QString> stored;
        std::optional<ReasoningEffort> expected;
    };
    const Row rows[] = {
        {"no efforts, nothing stored", AIModel::Gemma4_31B, std::nullopt, std::nullopt},
        {"no efforts, a value stored", AIModel::DeepSeekR1, u"high"_s, std::nullopt},
        {"mix takes no effort", AIModel::Mix, u"low"_s, std::nullopt},
        {"random free takes no effort", AIModel::AutoFree, u"medium"_s, std::nullopt},
        {"nothing stored gives the default", AIModel::GptOSS120B, std::nullopt, ReasoningEffort::Medium},
        {"unsupported stored value gives the default", AIModel::GptOSS120B, u"max"_s, ReasoningEffort::Medium},
        {"supported stored value wins", AIModel::GptOSS120B, u"low"_s, ReasoningEffort::Low},
        {"capitalised value is not a raw value", AIModel::GptOSS120B, u"Low"_s, ReasoningEffort::Medium},
        {"unknown word gives the default", AIModel::ClaudeOpus5, u"extreme"_s, ReasoningEffort::High},
    };
    // The rows share one settings object and several share a model, so each row first sets or
    // removes its key and does not depend on the row before.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = EffortPreferences::key(row.model);
        if (row.stored)
            defaults.set(key, *row.stored);
        else
            defaults.remove(key);
        EXPECT_EQ(EffortPreferences::effort(row.model, defaults), row.expected);
    }
}

TEST_F(EffortPreferencesTest, SettingAnUnsupportedEffortKeepsTheEarlierChoice)
{
    EffortPreferences::set(ReasoningEffort::Low, AIModel::ClaudeSonnet5, defaults);
    EXPECT_EQ(defaults.string(u"effort.anthropic/claude-sonnet-5"_s), u"low"_s);

    // This model does not take Minimal, and the refused write must neither replace nor remove the
    // stored "low".
    EffortPreferences::set(ReasoningEffort::Minimal, AIModel::ClaudeSonnet5, defaults);
    EXPECT_EQ(defaults.string(u"effort.anthropic/claude-sonnet-5"_s), u"low"_s);
    EXPECT_EQ(EffortPreferences::effort(AIModel::ClaudeSonnet5, defaults), ReasoningEffort::Low);

    EffortPreferences::set(ReasoningEffort::High, AIModel::Gemma4_31B, defaults);
    EXPECT_FALSE(defaults.contains(EffortPreferences::key(AIModel::Gemma4_31B)));
}
