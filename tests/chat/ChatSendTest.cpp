/*
 * Checks the composer side of ChatViewModel: how typed text turns into a command chip, when
 * sending is allowed, what a refused send leaves in place and what an accepted one clears, shows
 * and saves. Replies come from a scripted client, whose delay can be set to an hour to hold a run
 * open while the test acts beside it. A run held open like that has to be ended with stopRun()
 * before the chat can answer another request. Plain requests are recorded in client.chats and the
 * others in client.bodies, so both are empty when nothing was sent.
 */
#include "ChatFixture.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// The argument flag is the only part that affects these tests: it decides whether the command can
// be sent with an empty composer.
CustomCommand ownCommand(const QString &name, bool needsArgument)
{
    CustomCommand command;
    command.name = name;
    command.summary = u"Tidy the code"_s;
    command.instructions = u"Tidy it."_s;
    command.needsArgument = needsArgument;
    return command;
}

class ChatSendTest : public ChatFixture
{
protected:
    // A main run that waits on the model until it is stopped.
    void startLongRun(ChatViewModel &chat)
    {
        // Far longer than any wait in the tests, so the run ends only when it is stopped and
        // "late" is not shown.
        client.delay = std::chrono::hours(1);
        client.replies = {ScriptedModelClient::answer(u"late"_s)};
        chat.setInputText(u"a long question"_s);
        chat.sendMessage();
        ASSERT_TRUE(chat.isLoading());
    }

    // The delay is reset only after the run has ended, so later requests are answered at once.
    // Stopping takes effect through the event loop, hence the wait.
    void stopRun(ChatViewModel &chat)
    {
        chat.stopRun();
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
        client.delay = std::chrono::milliseconds(0);
    }

    // Returns the result instead of asserting, so that ASSERT_TRUE in the caller ends the test
    // itself on a timeout.
    static bool finished(ChatViewModel &chat)
    {
        return testsupport::waitUntil([&chat] { return !chat.isLoading(); });
    }
};

// The space is the signal that the command word is complete. Before it, "/review" could still be
// the start of something else and stays plain text.
TEST_F(ChatSendTest, ATypedCommandBecomesTheChipOnceASpaceFollows)
{
    struct Row {
        const char *name;
        AppMode mode;
        QString typed;
        std::optional<SlashCommand> chip;
        QString text;
    };
    // In "/plan  add a menu " the word becomes the chip, and the text left over loses its spaces
    // at both ends, giving "add a menu".
    const QList<Row> rows{
        {"a word alone stays text", AppMode::Code, u"/review"_s, std::nullopt, u"/review"_s},
        {"a space makes the chip", AppMode::Code, u"/review "_s, SlashCommand(CodeCommand::Review), QString()},
        {"the argument stays", AppMode::Code, u"/plan  add a menu "_s, SlashCommand(CodeCommand::Plan),
         u"add a menu"_s},
        {"an unknown word stays text", AppMode::Code, u"/nosuch do it"_s, std::nullopt, u"/nosuch do it"_s},
        {"never in chat mode", AppMode::Chat, u"/plan add a menu"_s, std::nullopt, u"/plan add a menu"_s},
    };
    ChatViewModel &chat = make();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        chat.setMode(row.mode);
        // One chat serves all the rows, so a chip made by an earlier row has to go before the next
        // text is set.
        chat.setActiveCommand(std::nullopt);
        chat.setInputText(row.typed);
        chat.syncTypedCommand();
        EXPECT_EQ(chat.activeCommand(), row.chip);
        EXPECT_EQ(chat.inputText(), row.text);
    }
}

// Releasing turns the chip back into its word in front of the text: Review with "the parser" gives
// "/review the parser". With no text, the word stands alone without a trailing space.
TEST_F(ChatSendTest, ReleasingTheChipGivesTheTypedTextBack)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    chat.setActiveCommand(SlashCommand(CodeCommand::Review));
    chat.setInputText(u"the parser"_s);
    chat.releaseCommand();
    EXPECT_EQ(chat.activeCommand(), std::nullopt);
    EXPECT_EQ(chat.inputText(), u"/review the parser"_s);

    chat.setActiveCommand(SlashCommand(ownCommand(u"tidy"_s, false)));
    chat.setInputText(QString());
    chat.releaseCommand();
    EXPECT_EQ(chat.inputText(), u"/tidy"_s);
    // With no chip left, a second release must not add the word again.
    chat.releaseCommand();
    EXPECT_EQ(chat.inputText(), u"/tidy"_s);
}

TEST_F(ChatSendTest, CanSendFollowsTheComposer)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    struct Row {
        const char *name;
        std::optional<SlashCommand> chip;
        QString text;
        bool canSend;
    };
    // A chip is enough by itself only if its command can work without text: doctor and the own
    // command that needs no argument. Plan, btw, command-creation and connectors need something to
    // act on, and blanks count as nothing.
    const QList<Row> rows{
        {"empty", std::nullopt, QString(), false},
        {"blanks", std::nullopt, u"  \n "_s, false},
        {"text", std::nullopt, u"hi"_s, true},
        {"plan alone", SlashCommand(CodeCommand::Plan), QString(), false},
        {"btw alone", SlashCommand(CodeCommand::Btw), QString(), false},
        {"command-creation alone", SlashCommand(CodeCommand::CommandCreation), QString(), false},
        {"doctor alone", SlashCommand(CodeCommand::Doctor), QString(), true},
        {"connector alone", SlashCommand(SlashCommand::Connector{u"slack"_s, u"Slack"_s}), QString(), false},
        {"own command without argument", SlashCommand(ownCommand(u"tidy"_s, false)), QString(), true},
        {"own command needing one", SlashCommand(ownCommand(u"tidy"_s, true)), QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        chat.setActiveCommand(row.chip);
        chat.setInputText(row.text);
        EXPECT_EQ(chat.canSend(), row.canSend);
    }
    chat.setActiveCommand(std::nullopt);
    chat.setInputText(QString());
    // A photo counts as content, so it can be sent with neither text nor chip.
    chat.attachPhotos({photoFile()});
    EXPECT_TRUE(chat.canSend());
}

// During a run in code mode, a refused send explains itself and keeps the composer. Commands that
// don't need the main run go through, and an empty composer is ignored without a notice.
TEST_F(ChatSendTest, WhileARunGoesOnOnlyCommandsThatRunAlongsideMaySend)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    startLongRun(chat);
    const QString busy = u"A task is running. Start with /btw to ask something alongside it, or wait for it to finish."_s;
    struct Row {
        const char *name;
        QString typed;
        bool canSend;
        std::optional<QString> notice;
    };
    const QList<Row> rows{
        {"typed text", u"and another thing"_s, false, busy},
        {"a command that waits", u"/review"_s, false, busy},
        {"status runs alongside", u"/status"_s, true, std::nullopt},
        {"an empty composer", QString(), false, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        chat.setActiveCommand(std::nullopt);
        // Clears the notice of the row before, so that nullopt below means this send set none.
        chat.setErrorMessage(std::nullopt);
        chat.setInputText(row.typed);
        EXPECT_EQ(chat.canSend(), row.canSend);
        // Compared only for the refused rows, because /status is accepted and may add messages of
        // its own.
        const qsizetype before = chat.messages().size();
        chat.sendMessage();
        EXPECT_EQ(chat.errorMessage(), row.notice);
        if (row.notice) {
            EXPECT_EQ(chat.messages().size(), before);
        }
    }

    // A refused /plan keeps the chip it was resolved into, with its text.
    chat.setInputText(u"/plan add a menu"_s);
    chat.sendMessage();
    // The typed word was resolved before the refusal, so the user finds a chip and the bare text,
    // ready to send again once the run is over.
    EXPECT_EQ(chat.activeCommand(), SlashCommand(CodeCommand::Plan));
    EXPECT_EQ(chat.inputText(), u"add a menu"_s);
    EXPECT_EQ(chat.errorMessage(), busy);

    // A side question runs beside it.
    chat.setErrorMessage(std::nullopt);
    chat.setActiveCommand(std::nullopt);
    // Appended and not assigned, so that a reply still queued for the main run isn't thrown away.
    client.replies.append(ScriptedModelClient::answer(u"later"_s));
    chat.setInputText(u"/btw what now?"_s);
    EXPECT_TRUE(chat.canSend());
    chat.sendMessage();
    // The side question has its own list and shows its line in the chat at once, while the main
    // run goes on.
    EXPECT_EQ(chat.sideTasks().size(), 1);
    EXPECT_EQ(chat.messages().constLast().content, u"/btw what now?"_s);
    chat.stopSideTasks();
    // A stopped side task leaves the list only when its run has ended, so its removal has to be
    // waited for.
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return chat.sideTasks().isEmpty(); }));

    // Outside code mode nothing is said.
    chat.setMode(AppMode::Chat);
    chat.setErrorMessage(std::nullopt);
    chat.setInputText(u"more"_s);
    chat.sendMessage();
    EXPECT_EQ(chat.errorMessage(), std::nullopt);
    stopRun(chat);
}

TEST_F(ChatSendTest, RefusedSendsKeepTheComposer)
{
    ChatViewModel &chat = make();
    struct Row {
        const char *name;
        AIModel model;
        std::optional<QString> notice;
    };
    // The two refusals differ because the first is about one model's abilities and names it, while
    // Mix takes no photos at all.
    const QList<Row> rows{
        {"a model without sight", AIModel::GptOSS20B,
         AIModel(AIModel::GptOSS20B).displayName() + u" can't see photos. Pick another model, or remove the photo."_s},
        {"Vor", AIModel::Mix, u"Vor can't take photos. Pick a single model, or remove the photo."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The photo is attached under a model that can see and the model is changed afterwards, so
        // the refusal tested is the one made on sending.
        chat.setSelectedModel(AIModel::ClaudeSonnet5);
        chat.setPendingAttachments({});
        chat.attachPhotos({photoFile()});
        chat.setSelectedModel(row.model);
        chat.setInputText(u"what is this?"_s);
        chat.sendMessage();
        EXPECT_EQ(chat.errorMessage(), row.notice);
        EXPECT_EQ(chat.pendingAttachments().size(), 1);
        EXPECT_EQ(chat.inputText(), u"what is this?"_s);
        EXPECT_TRUE(chat.messages().isEmpty());
    }

    chat.setMode(AppMode::Code);
    chat.setPendingAttachments({});
    chat.setActiveCommand(SlashCommand(SlashCommand::Connector{u"slack"_s, u"Slack"_s}));
    chat.setInputText(QString());
    chat.sendMessage();
    // The message uses both parts of the connector: its name, "Slack", and its slug, "/slack".
    EXPECT_EQ(chat.errorMessage(), u"Say what Slack should do after /slack."_s);
    EXPECT_TRUE(chat.activeCommand().has_value());

    // Nothing to send, in every mode.
    for (const AppMode mode : {AppMode::Chat, AppMode::Code, AppMode::Photo, AppMode::Video}) {
        chat.setMode(mode);
        // An earlier refusal left its message behind; without this, the check for silence would
        // read the old one.
        chat.setErrorMessage(std::nullopt);
        chat.setInputText(u"  "_s);
        chat.sendMessage();
        EXPECT_FALSE(chat.isLoading());
        EXPECT_EQ(chat.errorMessage(), std::nullopt);
    }
    EXPECT_TRUE(chat.messages().isEmpty());
    // Holds for the whole test: none of the refused sends reached the model by either route.
    EXPECT_TRUE(client.bodies.isEmpty() && client.chats.isEmpty());
}

// A plain request: the line with its photos is shown and saved at once, the conversation gets its
// id, and the reply comes back as it is, credited to the selected model.
TEST_F(ChatSendTest, APlainRequestIsShownSavedAndAnswered)
{
    ChatViewModel &chat = make();
    chat.setSelectedModel(AIModel::ClaudeSonnet5);
    chat.attachPhotos({photoFile()});
    // Copied before sending, because sending empties the pending list and the message must end up
    // with the same photos.
    const QStringList photos = chat.pendingAttachments();
    client.replies = {ScriptedModelClient::answer(u" Hello there \n"_s)};
    // The typed text is trimmed to "hi", but the blanks around the reply are kept, unlike in an
    // agent run, where the final answer is trimmed.
    chat.setInputText(u"  hi \n"_s);
    chat.sendMessage();

    // Checked before the wait, so clearing the composer and giving the conversation its id must
    // happen inside sendMessage(), not when the reply arrives.
    EXPECT_TRUE(chat.inputText().isEmpty());
    EXPECT_TRUE(chat.pendingAttachments().isEmpty());
    ASSERT_TRUE(chat.currentConversationID().has_value());
    EXPECT_EQ(chat.runConversationID(), chat.currentConversationID());
    ASSERT_TRUE(finished(chat));

    EXPECT_EQ(chat.runningTask(), std::nullopt);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(0).content, u"hi"_s);
    EXPECT_EQ(chat.messages().at(0).attachments, photos);
    EXPECT_EQ(chat.messages().at(1).content, u" Hello there \n"_s);
    EXPECT_EQ(chat.messages().at(1).respondingModel, AIModel(AIModel::ClaudeSonnet5));
    // The open conversation went out, ending with the user's message.
    ASSERT_EQ(client.chats.size(), 1);
    // The second half of the entry is the list of messages sent, here just the user's line.
    EXPECT_EQ(client.chats.at(0).second.size(), 1);
    EXPECT_EQ(client.chats.at(0).second.at(0).content, u"hi"_s);
    const auto saved = otherStore().conversation(*chat.currentConversationID());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->messages.size(), 2);
    EXPECT_EQ(saved->title, u"hi"_s);
}

TEST_F(ChatSendTest, AFailedRequestShowsItsErrorAndStopShowsStopped)
{
    ChatViewModel &chat = make();
    client.replies = {ScriptedModelClient::failure(VantryError(u"The server is busy."_s))};
    chat.setInputText(u"hi"_s);
    chat.sendMessage();
    ASSERT_TRUE(finished(chat));
    EXPECT_EQ(chat.errorMessage(), u"The server is busy."_s);
    // A failure is shown as an error and not as a message, so only the prompt remains.
    EXPECT_EQ(chat.messages().size(), 1);

    startLongRun(chat);
    stopRun(chat);
    EXPECT_EQ(chat.errorMessage(), u"Stopped."_s);
    EXPECT_EQ(chat.runningTask(), std::nullopt);
    // The stopped run went on in the same conversation, so it holds "hi" and "a long question",
    // neither of them with an answer.
    EXPECT_EQ(otherStore().conversation(*chat.currentConversationID())->messages.size(), 2);
}

// The card has two sources, the main run and a board set from outside, and the board takes
// precedence while it is there. Side tasks are not a source.
TEST_F(ChatSendTest, TheProgressCardFollowsTheMainRunOnly)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    // Connected before anything starts, so that it catches every change the test causes.
    QSignalSpy changed(&chat, &ChatViewModel::activityChanged);
    EXPECT_EQ(chat.activity(), std::nullopt);

    // A side task's agent works, but the card stays empty.
    client.delay = std::chrono::hours(1);
    client.replies = {ScriptedModelClient::answer(u"later"_s)};
    chat.startSideTask(u"what now?"_s);
    ASSERT_EQ(chat.sideTasks().size(), 1);
    EXPECT_EQ(chat.activity(), std::nullopt);
    chat.stopSideTasks();
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return chat.sideTasks().isEmpty(); }));

    // A main run without progress of its own shows a thinking step; a review board wins over it
    // and outlives the run.
    chat.setMode(AppMode::Chat);
    startLongRun(chat);
    EXPECT_EQ(chat.activity(), AgentActivity::startingStep(1));
    // Starts at step 2 so that it can't be mistaken for the run's own thinking step, which is step
    // 1.
    AgentActivity board = AgentActivity::startingStep(2);
    board.tasksTitle = u"Review"_s;
    chat.setBoardActivity(board);
    EXPECT_EQ(chat.activity(), board);
    stopRun(chat);
    // The run is over and its thinking step gone, yet the board stays until it is cleared
    // explicitly.
    EXPECT_EQ(chat.activity(), board);
    chat.setBoardActivity(std::nullopt);
    EXPECT_EQ(chat.activity(), std::nullopt);
    // A lower bound, so extra signals for the same change don't fail the test.
    EXPECT_GE(changed.size(), 4);
}

} // namespace
