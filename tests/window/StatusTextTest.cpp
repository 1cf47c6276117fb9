/*
 * Checks the short status lines built from an agent's activity: the always-on line, the side task
 * label and the count of background tasks. Each test is a table of inputs and exact texts passed
 * to static StatusText functions, so no window or view model is needed. The locale is passed in as
 * well, which keeps the clock times independent of the machine's settings.
 */
#include "window/StatusText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
using Phase = AgentActivity::Phase;

// Each entry is a phase and a flag that is true once the phase is complete.
AgentActivity activityOf(QList<AgentActivity::Entry> entries)
{
    AgentActivity activity;
    activity.entries = std::move(entries);
    return activity;
}

TEST(StatusTextTest, AlwaysOnStatus)
{
    // An afternoon time, so that the 12-hour and 24-hour forms differ.
    const QDateTime until(QDate(2026, 3, 2), QTime(14, 5));
    struct Row {
        const char *name;
        ChatViewModel::AlwaysOn::State state;
        std::optional<AgentActivity> activity;
        QLocale locale;
        QString expected;
    };
    // The last entry not yet complete names the status: with Thinking and Making edits open and
    // Processing complete, it is "Making edits". With no open entry the line falls back to
    // "Thinking".
    const Row rows[] = {
        {"round 3, no activity", ChatViewModel::AlwaysOn::Working{}, std::nullopt, QLocale::c(),
         u"Round 3 · Thinking"_s},
        {"every entry complete", ChatViewModel::AlwaysOn::Working{},
         activityOf({{Phase::Thinking, true}, {Phase::Processing, true}}), QLocale::c(), u"Round 3 · Thinking"_s},
        {"the newest entry in progress", ChatViewModel::AlwaysOn::Working{},
         activityOf({{Phase::Thinking, false}, {Phase::MakingEdits, false}, {Phase::Processing, true}}), QLocale::c(),
         u"Round 3 · Making edits"_s},
        {"waiting, English", ChatViewModel::AlwaysOn::Waiting{until}, std::nullopt, QLocale(QLocale::English, QLocale::UnitedStates),
         u"Waiting · checks again at "_s + QLocale(QLocale::English, QLocale::UnitedStates).toString(QTime(14, 5), QLocale::ShortFormat)},
        {"waiting, German", ChatViewModel::AlwaysOn::Waiting{until}, activityOf({{Phase::Processing, false}}),
         QLocale(QLocale::German, QLocale::Germany), u"Waiting · checks again at 14:05"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The goal appears in none of the expected texts, and the round only while working.
        ChatViewModel::AlwaysOn alwaysOn;
        alwaysOn.goal = u"Keep the tests green"_s;
        alwaysOn.round = 3;
        alwaysOn.state = row.state;
        EXPECT_EQ(StatusText::alwaysOn(alwaysOn, row.activity, row.locale), row.expected);
    }
    // The English short time is the 12-hour one, not the German.
    EXPECT_TRUE(StatusText::alwaysOn(ChatViewModel::AlwaysOn{u"g"_s, std::nullopt, 1, ChatViewModel::AlwaysOn::Waiting{until}},
                                     std::nullopt, QLocale(QLocale::English, QLocale::UnitedStates))
                    .endsWith(u"PM"_s));
}

TEST(StatusTextTest, SideTaskLabel)
{
    struct Row {
        const char *name;
        std::optional<AgentActivity> activity;
        QString expected;
    };
    // Without an open entry the label is "Starting", whether the activity is absent, empty or
    // wholly complete. The always-on line says "Thinking" in such cases.
    const Row rows[] = {
        {"no activity yet", std::nullopt, u"Starting"_s},
        {"no entries", activityOf({}), u"Starting"_s},
        {"processing", activityOf({{Phase::Thinking, true}, {Phase::Processing, false}}), u"Processing"_s},
        {"all complete", activityOf({{Phase::Thinking, true}, {Phase::Done, true}}), u"Starting"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(StatusText::sideTask(row.activity), row.expected);
    }
}

TEST(StatusTextTest, RunningTasksCount)
{
    // One takes the singular, and 1200 is written without a thousands separator.
    const std::pair<qsizetype, QString> rows[] = {
        {1, u"1 task running in the background"_s},
        {3, u"3 tasks running in the background"_s},
        {1200, u"1200 tasks running in the background"_s},
    };
    for (const auto &[count, expected] : rows)
        EXPECT_EQ(StatusText::runningTasks(count), expected) << count;
}
} // namespace
