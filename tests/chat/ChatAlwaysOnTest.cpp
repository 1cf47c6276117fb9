/*
 * Exercises the always-on mode, in which a chat works on a standing goal in rounds, with a wait
 * between them, until it is stopped or fails too often. Tests queue model replies, build the chat
 * with start() and switch the mode on with toggleAlwaysOn(). The loop's sleeps go to fakeSleep(),
 * which notes each wait in a FakeSleeps shared with the test and calls its onWait hook. That hook
 * is where tests look at the state between rounds, open another conversation or stop the mode.
 * Afterwards they compare the waits, the prompts sent and the messages shown or stored.
 */
#include "RunsBesideFixture.h"

#include "access/OpenRouterError.h"
#include "platform/SleepInhibitor.h"
#include "support/FakeLoginManager.h"

#include <QDBusConnection>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Status = CodeSession::TaskRecord::Status;

namespace {

// The waits the loop asked for, without waiting.
struct FakeSleeps {
    // In the order asked for. An entry is added before onWait runs, so inside the hook the size is
    // the number of the wait now beginning, 1 for the first.
    std::vector<std::chrono::milliseconds> waits;
    // Runs as each wait begins.
    std::function<void()> onWait;
    // Each wait lasts until the mode is stopped.
    bool holds = false;
};

// The parameters are taken by value because this is a coroutine: its frame then owns the shared
// state and the token for as long as it is suspended. Unless holds is set it finishes at once, so
// a test goes through hours of waits in no time.
QCoro::Task<> fakeSleep(std::shared_ptr<FakeSleeps> sleeps, std::chrono::milliseconds duration,
                        CancellationToken token)
{
    sleeps->waits.push_back(duration);
    if (sleeps->onWait)
        sleeps->onWait();
    // The hook may just have cancelled the token. Throwing here ends the wait as a cancelled sleep
    // would, so the loop does not go on as if the time had passed.
    token.throwIfCancelled();
    // An hour is far longer than a test runs, so in practice only cancelling the token ends this
    // wait.
    if (sleeps->holds)
        co_await sleepFor(std::chrono::hours(1), token);
}

// The first round sends this prompt, a round after a working one sends continuePrompt, and a round
// after an idle one sends checkBackPrompt. Tests compare them word for word with what was sent.
const QString startPrompt = u"Start on the standing goal."_s;
const QString continuePrompt = u"Continue with the next piece of work toward the standing goal."_s;
const QString checkBackPrompt =
    u"Check back: is there anything new to do for the standing goal? If not, reply with only STATUS: IDLE."_s;

// Fixture whose chat comes from start(), which must be called before stopped() because that reads
// model. Every chat built here shares the same record of waits, so a test that builds several has
// to clear it itself.
class ChatAlwaysOnTest : public RunsBesideFixture
{
protected:
    // Builds a fresh chat with the fake sleep. A second call destroys the chat before it, so
    // references from earlier calls are no longer valid.
    ChatViewModel &start(SleepInhibitor *keepAwake = nullptr)
    {
        ChatViewModel::Services withSleeps = services();
        // Captures a copy of the shared pointer and not the fixture, so the record stays alive for
        // as long as any chat or suspended wait holds it.
        withSleeps.sleep = [sleeps = sleeps](std::chrono::milliseconds duration, CancellationToken token) {
            return fakeSleep(sleeps, duration, std::move(token));
        };
        withSleeps.keepAwake = keepAwake;
        // Without this, the assignment below would build the new chat while the old one was still
        // alive, and both would use the same services for a moment.
        model.reset();
        model = std::make_unique<ChatViewModel>(withSleeps);
        return *model;
    }

    // True once the mode is off, false if that does not happen within the default time limit.
    bool stopped() { return testsupport::waitUntil([this] { return !model->alwaysOn(); }); }

    // One entry per request. The tests that use this answer each round with a single reply, so
    // there the entries are also the rounds.
    QStringList prompts() const
    {
        QStringList sent;
        for (const auto &body : client.bodies)
            sent.append(promptOf(body));
        return sent;
    }

    static ScriptedModelClient::Reply idle() { return ScriptedModelClient::answer(u"STATUS: IDLE"_s); }

    // Starts the mode in `startIn`, opens `other` during the first wait and stops at the second.
    void runLeavingDuringTheFirstWait(ChatViewModel &chat, const QUuid &startIn, const QUuid &other)
    {
        chat.select(startIn);
        EXPECT_EQ(chat.currentConversationID(), startIn);
        // The first wait follows round 1, so round 2 runs while the other conversation is open,
        // and the second wait ends the mode after two rounds.
        sleeps->onWait = [&] {
            if (sleeps->waits.size() == 1)
                chat.select(other);
            else
                chat.stopAlwaysOn();
        };
        chat.toggleAlwaysOn(u"keep going"_s);
        EXPECT_TRUE(stopped());
        // The hook refers to this function's parameters, so it must not remain set after the
        // return.
        sleeps->onWait = nullptr;
    }

    // The same in Code mode from a terminal chat: the turns of the chat's file afterwards.
    QList<TerminalChat::Turn> roundsFromATerminalChat(QList<ScriptedModelClient::Reply> replies)
    {
        const TerminalChat terminal = terminalChat();
        const Conversation other = stored({said(u"elsewhere"_s)}, u"Other"_s);
        client.replies = std::move(replies);
        ChatViewModel &chat = start();
        chat.setMode(AppMode::Code);
        runLeavingDuringTheFirstWait(chat, terminal.id, other.id);
        // A chat that cannot be read gives an empty list, so the caller's comparison fails instead
        // of an empty optional being dereferenced.
        return terminalChats.chat(terminal.id).value_or(TerminalChat()).turns;
    }

    std::shared_ptr<FakeSleeps> sleeps = std::make_shared<FakeSleeps>();
};

// The wait grows with each idle round in a row, and one working round puts it back to the start.
TEST_F(ChatAlwaysOnTest, IdleRoundsWaitLongerEachTimeUntilAWorkingRound)
{
    for (int i = 0; i < 7; ++i)
        client.replies.append(idle());
    // The status is written in lower case here and must be recognised all the same.
    client.replies.append(ScriptedModelClient::answer(u"Fixed the flaky test.\nstatus: working"_s));
    client.replies.append(idle());
    ChatViewModel &chat = start();
    std::vector<bool> waiting;
    sleeps->onWait = [&] {
        // Noted during each wait: idle waits are shown as the Waiting state, while the short pause
        // after a working round is not.
        waiting.push_back(std::holds_alternative<ChatViewModel::AlwaysOn::Waiting>(chat.alwaysOn()->state));
        if (sleeps->waits.size() == 9)
            chat.stopAlwaysOn();
    };

    chat.toggleAlwaysOn(u"keep the tests passing"_s);
    ASSERT_TRUE(stopped());

    // Seven idle rounds climb from one minute to thirty and stay there, as the second 1800s shows.
    // The working round is followed by 2s only, and the idle round after it starts again at 60s.
    EXPECT_EQ(sleeps->waits,
              (std::vector<std::chrono::milliseconds>{60s, 120s, 300s, 600s, 1200s, 1800s, 1800s, 2s, 60s}));
    EXPECT_EQ(waiting, (std::vector<bool>{true, true, true, true, true, true, true, false, true}));
    // Round 1 starts, rounds 2 to 8 check back because the round before each was idle, and round 9
    // continues because round 8 was working.
    QStringList expected{startPrompt};
    for (int i = 0; i < 7; ++i)
        expected.append(checkBackPrompt);
    expected.append(continuePrompt);
    EXPECT_EQ(prompts(), expected);
    // Idle replies add nothing; the working one is shown without its status line.
    EXPECT_EQ(contents(chat.messages()),
              (QStringList{u"/voduzo keep the tests passing"_s, u"Fixed the flaky test."_s,
                           u"Always-on Voduzo is off. It worked through 9 rounds."_s}));
    EXPECT_EQ(chat.messages().at(1).respondingModel, chat.directModel());
    // The closing line is written by the app and not by a model, so it names none.
    EXPECT_FALSE(chat.messages().at(2).respondingModel);
    EXPECT_EQ(storedMessages(*chat.currentConversationID()), chat.messages());
}

// Only failures in a row count: a round that succeeds sets the count back to zero.
TEST_F(ChatAlwaysOnTest, FifthFailureInARowEndsTheModeWithTheLastError)
{
    const OpenRouterError busy(OpenRouterError::HttpError{503, u"Busy"_s});
    const OpenRouterError down(OpenRouterError::HttpError{502, u"Upstream down"_s});
    // Two failures and then a success. If the count were not reset, the mode would end at the
    // third of the failures that follow, which is round 6 and not round 8.
    client.replies = {ScriptedModelClient::failure(busy), ScriptedModelClient::failure(busy),
                      ScriptedModelClient::answer(u"Renamed the module.\nSTATUS: WORKING"_s)};
    for (int i = 0; i < 4; ++i)
        client.replies.append(ScriptedModelClient::failure(busy));
    // The fifth failure in a row has an error text of its own, so the closing line shows whether
    // it quotes the last error or an earlier one.
    client.replies.append(ScriptedModelClient::failure(down));
    ChatViewModel &chat = start();

    chat.toggleAlwaysOn(u"tidy the modules"_s);
    ASSERT_TRUE(stopped());

    // Eight rounds but seven waits, since the last failure ends the mode without another one.
    // Failures wait 60s each time and do not climb as idle rounds do.
    EXPECT_EQ(sleeps->waits, (std::vector<std::chrono::milliseconds>{60s, 60s, 2s, 60s, 60s, 60s, 60s}));
    // A failed round is tried again with its own prompt.
    EXPECT_EQ(prompts(), (QStringList{startPrompt, startPrompt, startPrompt, continuePrompt, continuePrompt,
                                      continuePrompt, continuePrompt, continuePrompt}));
    EXPECT_EQ(contents(chat.messages()),
              (QStringList{u"/voduzo tidy the modules"_s, u"Renamed the module."_s,
                           u"Always-on Voduzo stopped after 8 rounds: it failed five times in a row ("_s
                               + down.errorDescription() + u")."_s}));
    std::vector<Status> statuses;
    for (const auto &task : session.tasks())
        statuses.push_back(task.status);
    EXPECT_EQ(statuses, (std::vector<Status>{Status::Failed, Status::Failed, Status::Done, Status::Failed,
                                             Status::Failed, Status::Failed, Status::Failed, Status::Failed}));
    // Failed rounds are counted too, so the first success is round 3.
    EXPECT_EQ(session.tasks().at(2).title, u"Always-on Voduzo, round 3: tidy the modules"_s);
}

// The words that stop the mode are matched as the whole text and in any case. "off please" only
// begins with one, so it is taken for a new goal and refused.
TEST_F(ChatAlwaysOnTest, OffWordsStopAndAnyOtherTextIsANewGoalRefused)
{
    struct Row {
        const char *name;
        QString text;
        bool stops;
    };
    const Row rows[] = {
        {"Off", u"Off"_s, true},      {"STOP", u"STOP"_s, true},       {"end", u"end"_s, true},
        {"qUIT", u"qUIT"_s, true},    {"nothing", QString(), true},     {"off please", u"off please"_s, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        client.replies = {idle()};
        sleeps->waits.clear();
        // Keeps the mode in its first wait, so the second toggle always meets a mode that is on
        // and has done exactly one round.
        sleeps->holds = true;
        ChatViewModel &chat = start();
        chat.toggleAlwaysOn(u"keep the docs current"_s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return sleeps->waits.size() == 1; }));

        chat.toggleAlwaysOn(row.text);

        // Checked without waiting: both the stop and the refusal must take effect within the call.
        if (row.stops) {
            EXPECT_FALSE(chat.alwaysOn());
            EXPECT_FALSE(chat.errorMessage());
            const QString echo = row.text.isEmpty() ? u"/voduzo"_s : u"/voduzo "_s + row.text;
            EXPECT_EQ(contents(chat.messages()),
                      (QStringList{u"/voduzo keep the docs current"_s, echo,
                                   u"Always-on Voduzo is off. It worked through 1 round."_s}));
        } else {
            // A refusal changes nothing but the error line: the mode stays on with its old goal,
            // and the refused text is not added to the conversation.
            ASSERT_TRUE(chat.alwaysOn());
            EXPECT_EQ(chat.alwaysOn()->goal, u"keep the docs current"_s);
            EXPECT_EQ(chat.errorMessage(), u"Always-on Voduzo is already working on “keep the docs current”. Send "
                                           "/voduzo off first, then the new goal."_s);
            EXPECT_EQ(contents(chat.messages()), QStringList{u"/voduzo keep the docs current"_s});
        }
    }
}

// The first part covers a mode that is off, where a stop word is no goal either. The second stops
// the mode between switching on and its first round.
TEST_F(ChatAlwaysOnTest, WithoutAGoalNothingStartsAndAStopBeforeTheFirstRoundCountsNone)
{
    ChatViewModel &chat = start();
    // Both texts give the same hint, and neither may leave a message behind.
    for (const QString &text : {QString(), u"off"_s}) {
        chat.toggleAlwaysOn(text);
        EXPECT_FALSE(chat.alwaysOn());
        EXPECT_EQ(chat.errorMessage(), u"Say what it should keep working on, for example: /voduzo keep the tests "
                                       "passing and fix whatever breaks."_s);
        EXPECT_TRUE(chat.messages().isEmpty());
    }

    chat.toggleAlwaysOn(u"watch the build"_s);
    // The mode is on as soon as the call returns, but round 1 begins only later, so the round
    // number is still 0 and the stop below comes in time.
    ASSERT_TRUE(chat.alwaysOn());
    EXPECT_EQ(chat.alwaysOn()->round, 0);
    chat.toggleAlwaysOn(u"off"_s);
    EXPECT_EQ(chat.messages().constLast().content, u"Always-on Voduzo is off. It worked through 0 rounds."_s);
    // The loop that was about to begin finds the mode off.
    EXPECT_FALSE(testsupport::waitUntil([&] { return !client.bodies.isEmpty(); }, 100ms));
}

// Rounds read at most twelve messages of the mode's own conversation, never starting with a reply,
// and keep writing there while another conversation is open.
TEST_F(ChatAlwaysOnTest, RoundsReadAndWriteTheirOwnConversationWhicheverIsOpen)
{
    QList<ChatMessage> earlier;
    // Even numbers are from the user and odd ones are replies, so the role at the place where the
    // history is cut can be worked out from its number.
    for (int i = 0; i < 20; ++i)
        earlier.append(said(u"earlier %1"_s.arg(i), i % 2 == 0 ? MessageRole::User : MessageRole::Assistant));
    const Conversation own = stored(earlier, u"Own"_s);
    const Conversation other = stored({said(u"elsewhere"_s)}, u"Other"_s);
    client.replies = {ScriptedModelClient::answer(u"Did one.\nSTATUS: WORKING"_s),
                      ScriptedModelClient::answer(u"Did two.\nSTATUS: IDLE"_s)};
    ChatViewModel &chat = start();
    runLeavingDuringTheFirstWait(chat, own.id, other.id);

    ASSERT_EQ(client.bodies.size(), 2);
    const QJsonArray first = historyOf(client.bodies.at(0));
    const QJsonArray second = historyOf(client.bodies.at(1));
    // 21 messages with the command; the twelfth from the end is a reply and is dropped.
    EXPECT_EQ(first.size(), 11);
    EXPECT_EQ(first.at(0).toObject().value(u"content"_s).toString(), u"earlier 10"_s);
    // The first reply makes it 22 messages, and the last twelve now begin at "earlier 10". That
    // one is from the user, so nothing is dropped and all twelve are sent.
    EXPECT_EQ(second.size(), 12);
    EXPECT_EQ(second.at(0).toObject().value(u"role"_s).toString(), u"user"_s);
    EXPECT_EQ(second.last().toObject().value(u"content"_s).toString(), u"Did one."_s);

    EXPECT_EQ(chat.currentConversationID(), other.id);
    EXPECT_EQ(contents(chat.messages()), QStringList{u"elsewhere"_s});
    // Skips the 20 earlier messages, leaving what the mode itself wrote: the command, both replies
    // and the closing line.
    EXPECT_EQ(contents(storedMessages(own.id).mid(20)),
              (QStringList{u"/voduzo keep going"_s, u"Did one."_s, u"Did two."_s,
                           u"Always-on Voduzo is off. It worked through 2 rounds."_s}));
    EXPECT_EQ(contents(storedMessages(other.id)), QStringList{u"elsewhere"_s});
}

// An always-on round brings its own tools: it can write files, and its changes can be undone,
// although the chat is in Chat mode with tools switched off.
TEST_F(ChatAlwaysOnTest, RoundsUseTheLocalToolsAndUndoHistoryWithVoduzoOff)
{
    // Both replies belong to one round: the first calls a tool, and the second ends the round once
    // the file is written.
    client.replies = {writes(u"notes.txt"_s, u"Writing the notes."_s),
                      ScriptedModelClient::answer(u"Wrote notes.txt.\nSTATUS: IDLE"_s)};
    ChatViewModel &chat = start();
    // These two are the point of the test: with tools already on, finding write_file in the
    // request would prove nothing.
    ASSERT_EQ(chat.mode(), AppMode::Chat);
    ASSERT_FALSE(chat.toolsEnabled());
    sleeps->onWait = [&] { chat.stopAlwaysOn(); };

    chat.toggleAlwaysOn(u"keep notes"_s);
    ASSERT_TRUE(stopped());

    EXPECT_TRUE(toolsOf(client.bodies.at(0)).contains(u"write_file"_s));
    EXPECT_TRUE(QFile::exists(project + u"/notes.txt"_s));
    const auto checkpoints = undo.checkpoints(chat.currentConversationID());
    // One checkpoint for the round, although it took two requests. It has the same title as the
    // task and is closed by the time the mode is off.
    ASSERT_EQ(checkpoints.size(), 1);
    EXPECT_EQ(checkpoints.at(0).title, u"Always-on Voduzo, round 1: keep notes"_s);
    EXPECT_TRUE(checkpoints.at(0).isFinished);
    EXPECT_EQ(contents(chat.messages()),
              (QStringList{u"/voduzo keep notes"_s, u"Writing the notes."_s, u"Wrote notes.txt."_s,
                           u"Always-on Voduzo is off. It worked through 1 round."_s}));
    EXPECT_TRUE(systemOf(client.bodies.at(0)).contains(u"Standing goal: keep notes"_s));
}

// A round that used tools and ended with only its status line: what it said on the way is saved
// before the wait, so a pull during the wait cannot erase it.
TEST_F(ChatAlwaysOnTest, AnIdleRoundsInBetweenTextIsSavedBeforeTheWait)
{
    client.replies = {writes(u"notes.txt"_s, u"Writing the notes."_s), idle()};
    ChatViewModel &chat = start();
    QStringList storedWhileWaiting;
    // Reads the store as the wait begins and before the stop, because stopping adds a closing line
    // and could save the text by itself.
    sleeps->onWait = [&] {
        storedWhileWaiting = contents(storedMessages(*chat.currentConversationID()));
        chat.stopAlwaysOn();
    };

    chat.toggleAlwaysOn(u"keep notes"_s);
    ASSERT_TRUE(stopped());

    EXPECT_EQ(storedWhileWaiting, (QStringList{u"/voduzo keep notes"_s, u"Writing the notes."_s}));
}

// Started in a terminal chat, each round's reply is written to that chat's file, also once the
// window shows another conversation.
TEST_F(ChatAlwaysOnTest, RoundsStartedInATerminalChatWriteToIt)
{
    // Two rounds, the second run while the window shows the other conversation.
    const QList<TerminalChat::Turn> turns =
        roundsFromATerminalChat({ScriptedModelClient::answer(u"Did one.\nSTATUS: WORKING"_s),
                                 ScriptedModelClient::answer(u"Did two.\nSTATUS: IDLE"_s)});
    QStringList replies;
    for (const TerminalChat::Turn &turn : turns) {
        // The file holds the prompts of the rounds as turns too, and only the replies matter here.
        if (turn.role == u"assistant"_s)
            replies.append(turn.content);
    }
    EXPECT_EQ(replies, (QStringList{u"Did one."_s, u"Did two."_s}));
}

// What a round says on the way reaches the terminal chat's file too, after that round's prompt and
// before its reply, also while another conversation is open.
TEST_F(ChatAlwaysOnTest, RoundsInATerminalChatWriteTheirInBetweenTextsThere)
{
    // Four replies for two rounds, each with a tool call first and an ending after it. The first
    // round ends as working, so the second is sent the continue prompt.
    const QList<TerminalChat::Turn> written =
        roundsFromATerminalChat({writes(u"notes.txt"_s, u"Writing the notes."_s),
                                 ScriptedModelClient::answer(u"Did one.\nSTATUS: WORKING"_s),
                                 writes(u"more.txt"_s, u"Adding more."_s), idle()});
    QStringList turns;
    // Only the first line of each turn is compared, because a turn can go on with a note of what
    // was done. The idle ending has an empty first line, which is why the last entry below has no
    // text.
    for (const TerminalChat::Turn &turn : written)
        turns.append(turn.role + u": "_s + turn.content.section(u'\n', 0, 0));
    // Whatever the terminal chat held before the first round is left out of the comparison. If the
    // prompt is missing, the assertion prints all turns.
    const qsizetype first = turns.indexOf(u"user: Start on the standing goal."_s);
    ASSERT_GE(first, 0) << turns.join(u" | "_s).toStdString();
    EXPECT_EQ(turns.mid(first), (QStringList{u"user: Start on the standing goal."_s,
                                             u"assistant: Writing the notes."_s,
                                             u"assistant: Did one."_s,
                                             u"user: Continue with the next piece of work toward the standing goal."_s,
                                             u"assistant: Adding more."_s,
                                             u"assistant: "_s}));
    // The idle round said nothing at its end but what it did.
    EXPECT_TRUE(written.constLast().content.contains(u"[In this turn: "_s));
}

// While the mode is on, a pull must not replace its conversation: not in a round, and not in the
// waits between rounds either. Once it is off, pulls go through.
TEST_F(ChatAlwaysOnTest, ConversationIsBusyWhileTheModeIsOn)
{
    client.replies = {ScriptedModelClient::answer(u"Checked.\nSTATUS: IDLE"_s)};
    ChatViewModel &chat = start();
    // These begin without a value, so a hook that never ran fails the checks below instead of
    // passing as false.
    std::optional<bool> busyInRound;
    std::optional<bool> busyWaiting;
    // Asks in the middle of a round, while the request waits for its answer. The hook on the wait
    // asks the same between rounds.
    client.beforeAnswer = [&](int) { busyInRound = chat.isBusy(*chat.currentConversationID()); };
    sleeps->onWait = [&] {
        busyWaiting = chat.isBusy(*chat.currentConversationID());
        chat.stopAlwaysOn();
    };

    chat.toggleAlwaysOn(u"watch the logs"_s);
    ASSERT_TRUE(stopped());

    EXPECT_EQ(busyInRound, true);
    EXPECT_EQ(busyWaiting, true);
    EXPECT_FALSE(chat.isBusy(*chat.currentConversationID()));
}

TEST_F(ChatAlwaysOnTest, KeepsTheComputerAwakeOnlyWhileOn)
{
    testsupport::FakeLoginManager login;
    // The fake login manager needs a session bus, so the test is skipped where there is none.
    if (!login.start())
        GTEST_SKIP() << "no session bus";
    SleepInhibitor inhibitor(QDBusConnection::sessionBus(), login.service());
    // One idle round for each of the two times the mode is switched on.
    client.replies = {idle(), idle()};
    sleeps->holds = true;
    ChatViewModel &chat = start(&inhibitor);

    chat.toggleAlwaysOn(u"watch the inbox"_s);
    // The request travels over the bus, so both taking and releasing the hold have to be waited
    // for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return login.held() == 1; }));
    chat.toggleAlwaysOn(u"off"_s);
    EXPECT_TRUE(testsupport::waitUntil([&] { return login.held() == 0; }));

    // A window that closes lets go too.
    chat.toggleAlwaysOn(u"watch again"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return login.held() == 1; }));
    // Destroys the chat while the mode is still on, so chat must not be used after this. It also
    // drops the fixture's chat before the local inhibitor it points to.
    model.reset();
    EXPECT_TRUE(testsupport::waitUntil([&] { return login.held() == 0; }));
    // One request each time the mode was switched on, and none repeated for rounds or waits.
    EXPECT_EQ(login.requests(), 2);
}

} // namespace
