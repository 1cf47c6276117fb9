/*
 * Checks the state a view model keeps around its runs: mode, Voduzo choice, model and effort, last
 * error, slash suggestions, photo limits and replies from background tasks. Values read at
 * construction, such as the stored mode or effort, are put into the defaults before make(). Later
 * changes go through the setters, and the outcome is compared with the view model, the defaults or
 * the store. Runs appear only where loading itself changes the answer, held open by a gate.
 */
#include "ChatFixture.h"

#include "core/Notifier.h"
#include "store/CloudTask.h"
#include "store/EffortPreferences.h"
#include "store/StoredConversation.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

class ChatStateTest : public ChatFixture
{
};

TEST_F(ChatStateTest, StartsInTheStoredModeWithoutRunningTheModeObserver)
{
    // An empty stored value means the key is absent, which is not the same as a value that cannot
    // be read.
    struct Row {
        const char *name;
        std::optional<QString> stored;
        AppMode expected;
    };
    // Stored modes are matched exactly: "Code" with a capital is unknown and falls back to Chat,
    // while "code" is taken.
    const Row rows[] = {
        {"absent", std::nullopt, AppMode::Chat},
        {"unknown", u"Code"_s, AppMode::Chat},
        {"video", u"video"_s, AppMode::Video},
        {"code", u"code"_s, AppMode::Code},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The defaults are shared by all rows, so the absent case has to remove what an earlier
        // row could have left.
        if (row.stored)
            defaults.set(u"app_mode"_s, *row.stored);
        else
            defaults.remove(u"app_mode"_s);
        // Set anew for each row because construction removes this key, whatever mode it starts in.
        defaults.set(u"voduzo_mode_enabled"_s, true);
        ChatViewModel &chat = make();
        EXPECT_EQ(chat.mode(), row.expected);
        // The observer would have rewritten an unknown value.
        EXPECT_EQ(defaults.string(u"app_mode"_s), row.stored);
        EXPECT_FALSE(defaults.contains(u"voduzo_mode_enabled"_s));
        EXPECT_FALSE(chat.currentConversationID());
        EXPECT_TRUE(chat.messages().isEmpty());
        // The index has to stay within 0 and greetingCount - 1 to be usable for picking a
        // greeting.
        EXPECT_GE(chat.greetingIndex(), 0);
        EXPECT_LT(chat.greetingIndex(), ChatViewModel::greetingCount);
    }
}

TEST_F(ChatStateTest, VoduzoChoiceIsReadAndWrittenThroughTheDefaults)
{
    // Written before make(), so the first check shows that the choice is read at construction.
    defaults.set(u"voduzo_mode_chosen"_s, true);
    ChatViewModel &chat = make();
    EXPECT_TRUE(chat.voduzoChosen());
    chat.setVoduzoChosen(false);
    // Read back from the defaults themselves: the setter writes through at once, with no separate
    // save.
    EXPECT_EQ(defaults.boolean(u"voduzo_mode_chosen"_s), false);
}

TEST_F(ChatStateTest, ModeObserverClearsTheChipAndLeavesATerminalChatOutsideCode)
{
    defaults.set(u"app_mode"_s, u"code"_s);
    ChatViewModel &chat = make();
    const TerminalChat terminal = terminalChat();
    chat.select(terminal.id);
    ASSERT_TRUE(chat.terminalChat());
    // The in_place form builds the SlashCommand inside the optional straight from the CodeCommand
    // value.
    const std::optional<SlashCommand> chip(std::in_place, CodeCommand::Review);
    chat.setActiveCommand(chip);

    // Setting the mode that is already active must not count as leaving it, so the terminal chat
    // and the chip both stay.
    chat.setMode(AppMode::Code);
    EXPECT_TRUE(chat.terminalChat());
    EXPECT_TRUE(chat.activeCommand());

    // A terminal chat can be open only in Code mode. Leaving the mode therefore closes it along
    // with its id and messages, and the chip goes too.
    chat.setMode(AppMode::Chat);
    EXPECT_FALSE(chat.activeCommand());
    EXPECT_FALSE(chat.terminalChat());
    EXPECT_FALSE(chat.currentConversationID());
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_EQ(defaults.string(u"app_mode"_s), u"chat"_s);

    // Choosing the mode it is already in still writes it.
    defaults.remove(u"app_mode"_s);
    // The spy is made after the earlier switches, so it counts this call alone: the key is written
    // back, yet no change is signalled.
    QSignalSpy modeChanged(&chat, &ChatViewModel::modeChanged);
    chat.setMode(AppMode::Chat);
    EXPECT_EQ(defaults.string(u"app_mode"_s), u"chat"_s);
    EXPECT_EQ(modeChanged.size(), 0);
}

TEST_F(ChatStateTest, ToolsAndStoredKindFollowModeAndVoduzoChoice)
{
    struct Row {
        const char *name;
        AppMode mode;
        bool voduzo;
        bool tools;
        QString kind;
    };
    // Code has tools with or without Voduzo, Chat only with it, and Photo and Video not at all.
    // Voduzo changes the stored kind just in Chat: the photo and video rows keep their own kind
    // although it is chosen.
    const Row rows[] = {
        {"chat", AppMode::Chat, false, false, u"chat"_s},
        {"chat with Voduzo", AppMode::Chat, true, true, u"voduzo"_s},
        {"code without Voduzo", AppMode::Code, false, true, u"code"_s},
        {"photo with Voduzo", AppMode::Photo, true, false, u"photo"_s},
        {"video with Voduzo", AppMode::Video, true, false, u"video"_s},
    };
    ChatViewModel &chat = make();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Starts without a conversation id, so this row is saved as a conversation of its own and
        // not into the previous row's.
        chat.newChat();
        chat.setMode(row.mode);
        chat.setVoduzoChosen(row.voduzo);
        EXPECT_EQ(chat.toolsEnabled(), row.tools);
        // Without a conversation id the message goes to the open chat; persist then saves it and
        // gives the chat the id read below.
        chat.deliver(said(u"a question"_s), std::nullopt);
        chat.persist(false);
        ASSERT_TRUE(chat.currentConversationID());
        const auto rows = chat.store().fetchConversations(*chat.currentConversationID());
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.constFirst()->kindRaw(), row.kind);
    }
}

TEST_F(ChatStateTest, ChoosingAModelResetsTheEffortEvenWhenItIsTheSameModel)
{
    // Stored before make(), because the first effort is taken from the preference of the model
    // selected at the start.
    EffortPreferences::set(ReasoningEffort::High, AIModel::GptOSS120B, defaults);
    ChatViewModel &chat = make();
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::High);
    // Changes the current effort but not the stored preference. Choosing the same model again
    // therefore brings High back instead of keeping Low.
    chat.setSelectedEffort(ReasoningEffort::Low);
    chat.setSelectedModel(AIModel::GptOSS120B);
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::High);
    chat.setSelectedModel(AIModel::DeepSeekR1);
    // This model has no effort to offer, so the High of the previous model must not carry over.
    EXPECT_EQ(chat.selectedEffort(), std::nullopt);

    chat.setSelectedModel(AIModel::GptOSS120B);
    // Resetting drops the stored High as well, which leaves the model's own default, Medium.
    chat.resetEffort();
    EXPECT_FALSE(defaults.contains(EffortPreferences::key(AIModel::GptOSS120B)));
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::Medium);
}

TEST_F(ChatStateTest, ErrorMessageIsKeptAsLastError)
{
    ChatViewModel &chat = make();
    chat.setErrorMessage(u"It broke."_s);
    EXPECT_EQ(chat.lastError(), u"It broke."_s);
    // Clearing the message hides it in the window, while the last error stays available until
    // another one replaces it.
    chat.setErrorMessage(std::nullopt);
    EXPECT_FALSE(chat.errorMessage());
    EXPECT_EQ(chat.lastError(), u"It broke."_s);
}

TEST_F(ChatStateTest, DirectModelStandsInForVor)
{
    ChatViewModel &chat = make();
    // Mix is not a model that can answer a direct request, so directModel gives a fixed one in its
    // place. Any concrete model stands for itself, as the second half shows.
    chat.setSelectedModel(AIModel::Mix);
    EXPECT_EQ(chat.directModel(), AIModel::ClaudeSonnet5);
    chat.setSelectedModel(AIModel::GeminiPro31);
    EXPECT_EQ(chat.directModel(), AIModel::GeminiPro31);
}

// Keeps the order of the commands, so comparing the result checks ranking as well as membership.
QStringList ids(const QList<SlashCommand> &commands)
{
    QStringList list;
    for (const auto &command : commands)
        list.append(command.id());
    return list;
}

TEST_F(ChatStateTest, SlashSuggestionsOnlyInCodeModeWithoutAChip)
{
    ChatViewModel &chat = make();
    // The same input gives nothing in the starting mode and four commands in Code, so it is the
    // mode that decides.
    chat.setInputText(u"/rev"_s);
    EXPECT_TRUE(chat.slashSuggestions().isEmpty());
    chat.setMode(AppMode::Code);
    // Names that begin with the typed text come first, followed by names that have it further in.
    EXPECT_EQ(ids(chat.slashSuggestions()),
              (QStringList{u"review"_s, u"review-html"_s, u"code-review"_s, u"security-review"_s}));
    const std::optional<SlashCommand> chip(std::in_place, CodeCommand::Plan);
    chat.setActiveCommand(chip);
    // The typed text is still there; the chip alone is enough to silence the suggestions.
    EXPECT_TRUE(chat.slashSuggestions().isEmpty());
}

TEST_F(ChatStateTest, CommandsOfferedSkipReservedAndTakenNames)
{
    // Three connectors for three outcomes: gmail is offered, help is connected but has a reserved
    // name, and slack is left out because it is not connected.
    connectors.setConnectors({Connector{.slug = u"gmail"_s, .name = u"Gmail"_s, .connected = true},
                              Connector{.slug = u"help"_s, .name = u"Help desk"_s, .connected = true},
                              Connector{.slug = u"slack"_s, .name = u"Slack"_s, .connected = false}});
    // Competes with the gmail connector for one name. The connector must win, so the list has a
    // single gmail.
    CustomCommand clash;
    clash.name = u"gmail"_s;
    CustomCommand builtInName;
    builtInName.name = u"review"_s;
    CustomCommand mine;
    mine.name = u"tidy"_s;
    customCommands.save(clash);
    customCommands.save(builtInName);
    customCommands.save(mine);
    ChatViewModel &chat = make();

    const QList<SlashCommand> commands = chat.availableCommands();
    // Built-ins lead the list unchanged, then connectors, then custom commands, so a name is taken
    // by whichever comes first.
    EXPECT_EQ(commands.mid(0, SlashCommand::builtIns().size()), SlashCommand::builtIns());
    EXPECT_EQ(ids(commands.mid(SlashCommand::builtIns().size())), (QStringList{u"gmail"_s, u"tidy"_s}));
    // Tells the winner of the gmail clash by its kind, since the id would be the same for either.
    EXPECT_NE(commands.at(SlashCommand::builtIns().size()).connector(), nullptr);
}

TEST_F(ChatStateTest, WhileLoadingOnlyCommandsThatRunAlongsideAreSuggested)
{
    // The connector and the custom command both start with "stat", so the typed text would match
    // them if loading did not rule them out.
    connectors.setConnectors({Connector{.slug = u"stats-app"_s, .name = u"Stats"_s, .connected = true}});
    CustomCommand mine;
    mine.name = u"stat-report"_s;
    customCommands.save(mine);
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    // Holds the main run open for as long as the checks need it.
    Notifier gate;
    chat.runTask(u"/long"_s, true, [&gate](CancellationToken) -> QCoro::Task<> { co_await gate.wait(); });
    ASSERT_TRUE(chat.isLoading());

    chat.setInputText(u"/stat"_s);
    EXPECT_EQ(ids(chat.slashSuggestions()), (QStringList{u"stats"_s, u"status"_s, u"statusline"_s}));
    chat.setInputText(u"/mod"_s);
    EXPECT_TRUE(chat.slashSuggestions().isEmpty());
    // The run refers to the local gate, so it has to finish before the test returns and the gate
    // is destroyed.
    gate.notify();
    EXPECT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
}

TEST_F(ChatStateTest, AttachUnavailableReasons)
{
    struct Row {
        const char *name;
        AppMode mode;
        AIModel model;
        int pending;
        std::optional<QString> reason;
    };
    // The photo row also has a model that cannot see photos, yet gets the reason of the mode, so
    // the mode is judged before the model. Five pending photos reach the limit, four leave room
    // for one more.
    const Row rows[] = {
        {"photo mode", AppMode::Photo, AIModel::GptOSS20B, 0, u"Not in Vantry Photo"_s},
        {"video mode", AppMode::Video, AIModel::ClaudeSonnet5, 0, u"Not in Vantry Video"_s},
        {"Vor", AppMode::Chat, AIModel::Mix, 0, u"Vor can't take photos"_s},
        {"blind model", AppMode::Chat, AIModel::GptOSS20B, 0, u"ChatGPT oss 20b can't see photos"_s},
        {"full", AppMode::Code, AIModel::ClaudeSonnet5, 5, u"5 photos is the limit"_s},
        {"room left", AppMode::Chat, AIModel::ClaudeSonnet5, 4, std::nullopt},
    };
    const QString photo = photoFile();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = make();
        QStringList files;
        // The same file is attached again and again, and every copy counts towards the limit.
        for (int i = 0; i < row.pending; ++i)
            files.append(photo);
        chat.attachPhotos(files);
        ASSERT_EQ(chat.pendingAttachments().size(), row.pending);
        chat.setMode(row.mode);
        chat.setSelectedModel(row.model);
        EXPECT_EQ(chat.attachUnavailableReason(), row.reason);
        // The two must agree: photos can be attached exactly when there is no reason against it.
        EXPECT_EQ(chat.canAttachPhotos(), !row.reason.has_value());
    }
}

TEST_F(ChatStateTest, BackgroundRepliesGoToTheirOwnConversation)
{
    ChatViewModel &chat = make();
    const Conversation elsewhere = stored({said(u"asked in the background"_s)});
    chat.deliver(said(u"the open chat"_s), std::nullopt);
    chat.persist(false);
    const QUuid open = *chat.currentConversationID();

    // A task that has no response text yet delivers nothing, even though it belongs to the open
    // conversation.
    CloudTask empty(u"asked"_s, rawValue(AIModel(AIModel::GeminiPro31)), open, u"device"_s);
    chat.deliverBackgroundReply(empty);
    EXPECT_EQ(chat.messages().size(), 1);

    // The reply belongs to a conversation that is not open, so it goes to the store and the window
    // keeps its one message.
    CloudTask other(u"asked in the background"_s, rawValue(AIModel(AIModel::GeminiPro31)), elsewhere.id, u"device"_s);
    other.setResponseText(u"the answer"_s);
    chat.deliverBackgroundReply(other);
    EXPECT_EQ(chat.messages().size(), 1);
    const auto grown = chat.store().conversation(elsewhere.id);
    ASSERT_TRUE(grown);
    ASSERT_EQ(grown->messages.size(), 2);
    EXPECT_EQ(grown->messages.at(1).content, u"the answer"_s);
    EXPECT_EQ(grown->messages.at(1).respondingModel, AIModel::GeminiPro31);

    // The model name is unknown. The reply is still delivered, only without a responding model.
    CloudTask here(u"the open chat"_s, u"no/such-model"_s, open, u"device"_s);
    here.setResponseText(u"here it is"_s);
    chat.deliverBackgroundReply(here);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(1).respondingModel, std::nullopt);
    // The store has grown to two as well, so delivering a background reply also saves it, with no
    // persist call.
    EXPECT_EQ(chat.store().conversation(open)->messages.size(), 2);
}

} // namespace
