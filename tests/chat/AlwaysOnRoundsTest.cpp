/*
 * Checks the rules that drive repeated rounds on a standing goal, on plain values with no model or
 * timer. A reply is split into its text and an idle flag; Pacing takes such a flag, or a failure,
 * and gives the wait and the prompt for the next round. Pacing is the one object here that keeps
 * state between calls, so the order of calls in its tests matters. The rest covers the words that
 * turn the mode off, the messages kept for a round and the closing text.
 */
#include "chat/AlwaysOnRounds.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

TEST(AlwaysOnRoundsTest, StatusLineIsReadFromTheLastLineThatHasOne)
{
    struct Row {
        const char *name;
        QString reply;
        QString text;
        bool idle;
    };
    // Idle is what a reply falls back to: a missing status, an empty reply or an unknown word such
    // as “unsure” all give true, and only WORKING gives false. The status line is cut out wherever
    // it stands, so “Step one.” and “Trailing note.” end up on neighbouring lines.
    const Row rows[] = {
        {"working", u"Fixed the parser.\nSTATUS: WORKING"_s, u"Fixed the parser."_s, false},
        {"idle", u"All green.\n\nSTATUS: IDLE\n"_s, u"All green."_s, true},
        {"only the idle line", u"STATUS: IDLE"_s, QString(), true},
        {"no status line", u"Did a thing."_s, u"Did a thing."_s, true},
        {"lower case working", u"Renamed it.\nstatus: working"_s, u"Renamed it."_s, false},
        {"anything but working", u"Done.\nStatus: unsure"_s, u"Done."_s, true},
        {"earlier status line stays", u"I said STATUS: WORKING before.\nNow done.\nSTATUS: IDLE"_s,
         u"I said STATUS: WORKING before.\nNow done."_s, true},
        {"status line mid-text", u"Step one.\nSTATUS: WORKING\nTrailing note."_s, u"Step one.\nTrailing note."_s,
         false},
        {"carriage returns", u"Fixed it.\r\nSTATUS: WORKING\r\n"_s, u"Fixed it."_s, false},
        {"empty reply", QString(), QString(), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto status = alwaysOnRounds::splitStatus(row.reply);
        EXPECT_EQ(status.text, row.text);
        EXPECT_EQ(status.idle, row.idle);
    }
}

TEST(AlwaysOnRoundsTest, OffWordsAreWholeTextsInAnyCase)
{
    // An empty text counts as off as well. The words must match the whole text, so “offline” below
    // does not.
    for (const QString &text : {u""_s, u"off"_s, u"Off"_s, u"STOP"_s, u"end"_s, u"qUiT"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(alwaysOnRounds::meansOff(text));
    }
    for (const QString &text : {u"off please"_s, u"stop the build"_s, u"offline"_s, u"keep tests green"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(alwaysOnRounds::meansOff(text));
    }
}

TEST(AlwaysOnRoundsTest, IdleRoundsInARowWaitLongerUpToHalfAnHour)
{
    alwaysOnRounds::Pacing pacing;
    EXPECT_EQ(pacing.prompt(), u"Start on the standing goal."_s);
    std::vector<std::chrono::seconds> waits;
    for (int i = 0; i < 7; ++i)
        waits.push_back(pacing.roundEnded(true, true));
    // Each idle round moves one step along the list. The sixth reaches 1800 seconds, and the
    // seventh stays there.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{60s, 120s, 300s, 600s, 1200s, 1800s, 1800s}));
    EXPECT_EQ(pacing.prompt(),
              u"Check back: is there anything new to do for the standing goal? If not, reply with only STATUS: IDLE."_s);

    // A working round starts the sequence again.
    EXPECT_EQ(pacing.roundEnded(false, true), 2s);
    EXPECT_EQ(pacing.prompt(), u"Continue with the next piece of work toward the standing goal."_s);
    EXPECT_EQ(pacing.roundEnded(true, true), 60s);
    EXPECT_EQ(pacing.roundEnded(true, true), 120s);
}

TEST(AlwaysOnRoundsTest, RoundThatUsedUpItsStepsCountsAsWorkingWhateverItsStatus)
{
    alwaysOnRounds::Pacing pacing;
    EXPECT_EQ(pacing.roundEnded(true, true), 60s);
    // The second argument is false when the round ran out of steps. It then outweighs the idle
    // flag: the wait is 2 seconds, and the next idle round begins at 60 again instead of going on
    // to 120.
    EXPECT_EQ(pacing.roundEnded(true, false), 2s);
    EXPECT_EQ(pacing.prompt(), u"Continue with the next piece of work toward the standing goal."_s);
    EXPECT_EQ(pacing.roundEnded(true, true), 60s);
}

TEST(AlwaysOnRoundsTest, FifthFailureInARowStopsAndARoundBetweenStartsTheCountAgain)
{
    alwaysOnRounds::Pacing pacing;
    // One finished round first, so the prompt compared below is no longer the opening one.
    pacing.roundEnded(false, true);
    const QString prompt = pacing.prompt();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pacing.roundFailed(), alwaysOnRounds::Pacing::Next::Continue);
    // A failed round is tried again with its own prompt.
    EXPECT_EQ(pacing.prompt(), prompt);

    // A finished round clears the count. Eight failures happen in this test before the one that
    // stops it, but no more than four of them in a row.
    pacing.roundEnded(true, true);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pacing.roundFailed(), alwaysOnRounds::Pacing::Next::Continue);
    EXPECT_EQ(pacing.roundFailed(), alwaysOnRounds::Pacing::Next::Stop);
}

TEST(AlwaysOnRoundsTest, RecentMessagesKeepTheLastAndNeverStartWithAReply)
{
    // Builds one message for each letter, u for the user and any other for the assistant. The
    // content is the message's index, so the first one kept tells where the cut fell.
    const auto conversation = [](const QString &roles) {
        QList<ChatMessage> messages;
        for (qsizetype i = 0; i < roles.size(); ++i)
            messages.append(ChatMessage(roles.at(i) == u'u' ? MessageRole::User : MessageRole::Assistant,
                                        QString::number(i)));
        return messages;
    };
    const auto firstKept = [](const QList<ChatMessage> &messages) {
        return messages.isEmpty() ? -1 : messages.first().content.toInt();
    };
    struct Row {
        const char *name;
        QString roles;
        int limit;
        qsizetype kept;
        int first;
    };
    // In the second row 15 messages with a limit of 12 put the cut at index 3, a reply, so that
    // goes too and 11 stay from index 4. In the third, 16 put it at index 4, a question, and all
    // 12 stay. In the fourth, the replies from 3 to 12 are dropped, which leaves 13 and 14.
    const Row rows[] = {
        {"short", u"ua"_s, 12, 2, 0},
        {"cut to the limit at a question", u"uauauauauauauau"_s, 12, 11, 4},
        {"cut at a reply", u"uauauauauauauaua"_s, 12, 12, 4},
        {"replies after the cut dropped", u"uaaaaaaaaaaaaua"_s, 12, 2, 13},
        {"only replies", u"aaa"_s, 12, 0, -1},
        {"empty", QString(), 12, 0, -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto recent = alwaysOnRounds::recentMessages(conversation(row.roles), row.limit);
        EXPECT_EQ(recent.size(), row.kept);
        EXPECT_EQ(firstKept(recent), row.first);
        EXPECT_LE(recent.size(), row.limit);
        if (!recent.isEmpty()) {
            EXPECT_EQ(recent.first().role, MessageRole::User);
        }
    }
}

TEST(AlwaysOnRoundsTest, StopTextCountsRounds)
{
    // No reason means the mode was turned off, and a reason gives the “stopped” wording. Only a
    // count of 1 takes the singular, so 0 reads “0 rounds”.
    EXPECT_EQ(alwaysOnRounds::stoppedText(0, std::nullopt), u"Always-on Voduzo is off. It worked through 0 rounds."_s);
    EXPECT_EQ(alwaysOnRounds::stoppedText(1, std::nullopt), u"Always-on Voduzo is off. It worked through 1 round."_s);
    EXPECT_EQ(alwaysOnRounds::stoppedText(5, alwaysOnRounds::failureReason(u"The server is busy."_s)),
              u"Always-on Voduzo stopped after 5 rounds: it failed five times in a row (The server is busy.)."_s);
}

} // namespace
