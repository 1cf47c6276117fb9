// The model, account and session commands through the real view model.
#include "ServedChatFixture.h"
#include "commands/EnglishLocale.h"

#include "access/OwnKeyCoverage.h"
#include "store/EffortPreferences.h"

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;

namespace {

// Runs typed commands against a Code-mode view model and records the window requests it makes, so
// a test can tell a reply in the chat from something asked of the window.
class AccountCommandsTest : public ServedChatFixture
{
protected:
    // A Code-mode view model that knows the sign-in session and the own keys.
    ChatViewModel &codeChat(ModelClient *modelClient = nullptr, GoogleOAuth *account = nullptr)
    {
        // The old view model goes before its successor is built, so two never work on the same
        // services at once. A reference returned by an earlier call dangles from here on.
        model.reset();
        ChatViewModel::Services withAccount = services(modelClient);
        withAccount.account = account ? account : &auth;
        withAccount.ownKeys = &ownKeys;
        model = std::make_unique<ChatViewModel>(withAccount);
        model->setMode(AppMode::Code);
        model->onUIRequest = [this](CodeUIRequest request) { requests.append(request); };
        return *model;
    }

    // Needs at least one message, since last() may not be called on an empty list.
    static QString lastReply(const ChatViewModel &chat) { return chat.messages().last().content; }

    EnglishLocale english;
    QList<CodeUIRequest> requests;
    OwnKeyCoverage ownKeys{OwnKeys{}};
};

TEST_F(AccountCommandsTest, LoginSignsInThroughTheWindowOrSaysWhoIsSignedIn)
{
    ChatViewModel &chat = codeChat();
    type(chat, u"/login"_s);
    // A command answered in the chat adds two lines, the command as typed and its reply.
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(0).content, u"/login"_s);
    EXPECT_EQ(lastReply(chat), u"Signed in as **your Google account**. /logout signs out."_s);
    EXPECT_TRUE(requests.isEmpty());

    GoogleOAuth nobody{std::nullopt};
    // This destroys the first view model, so chat must not be used below. The request list carries
    // over, which is why it was checked to be empty above.
    ChatViewModel &signedOut = codeChat(nullptr, &nobody);
    type(signedOut, u"/login"_s);
    // When the window takes over, neither the command nor a reply is added to the chat; the input
    // is just cleared.
    EXPECT_TRUE(signedOut.messages().isEmpty());
    EXPECT_EQ(requests, QList<CodeUIRequest>{CodeUIRequest::SignIn});
    EXPECT_TRUE(signedOut.inputText().isEmpty());
    EXPECT_FALSE(signedOut.activeCommand());
    type(signedOut, u"/whoami"_s);
    EXPECT_EQ(lastReply(signedOut), u"Not signed in. /login"_s);
}

TEST_F(AccountCommandsTest, ModelByNameSetsTheModelAndItsEffort)
{
    ChatViewModel &chat = codeChat();
    type(chat, u"/model opus"_s);
    EXPECT_EQ(chat.selectedModel(), AIModel::ClaudeOpus55);
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::High);
    EXPECT_EQ(chat.messages().at(0).content, u"/model opus"_s);
    EXPECT_EQ(lastReply(chat), u"Model is now **Claude Opus 5.5** (`anthropic/claude-opus-5.5`). Effort: High."_s);

    // The same model again still answers; the sheet choosing it only closes.
    type(chat, u"/model opus"_s);
    // Two commands with two lines each make four, so the repeated choice was answered as well.
    EXPECT_EQ(chat.messages().size(), 4);
    EXPECT_EQ(lastReply(chat), u"Model is now **Claude Opus 5.5** (`anthropic/claude-opus-5.5`). Effort: High."_s);

    type(chat, u"/model zzzzzzzz"_s);
    EXPECT_EQ(chat.selectedModel(), AIModel::ClaudeOpus55);
    // Two separators mean that three closest names are offered. The unknown name leaves the model
    // as it was.
    EXPECT_EQ(lastReply(chat).count(u", "_s), 2);
    EXPECT_TRUE(lastReply(chat).startsWith(u"No model matches “zzzzzzzz”. Closest: "_s));
}

TEST_F(AccountCommandsTest, EffortIsRememberedPerModelAndAutoForgetsIt)
{
    ChatViewModel &chat = codeChat();
    type(chat, u"/model opus"_s);
    type(chat, u"/effort minimal"_s);
    EXPECT_EQ(lastReply(chat), u"Claude Opus 5.5 doesn't offer Minimal, so it gets Low, its nearest."_s);
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::Low);
    // What is stored is the effort the model really gets, Low, and not the Minimal that was typed.
    EXPECT_EQ(EffortPreferences::effort(AIModel::ClaudeOpus55, defaults), ReasoningEffort::Low);

    // An unknown word changes nothing, so the Low from before stays.
    type(chat, u"/effort turbo"_s);
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::Low);

    type(chat, u"/effort auto"_s);
    EXPECT_EQ(lastReply(chat), u"Effort is auto: Claude Opus 5.5 uses its own default (High)."_s);
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::High);
    // Auto removes the stored entry instead of saving High under it, so the model's own default
    // applies again.
    EXPECT_FALSE(defaults.contains(EffortPreferences::key(AIModel::ClaudeOpus55)));

    type(chat, u"/model r1"_s);
    type(chat, u"/effort max"_s);
    // This model ends up with no effort at all, and nothing is stored for it either, so asking for
    // max leaves no trace in the settings.
    EXPECT_EQ(chat.selectedEffort(), std::nullopt);
    EXPECT_FALSE(defaults.contains(EffortPreferences::key(AIModel::DeepSeekR1)));
}

TEST_F(AccountCommandsTest, ReportsCountTheOpenChat)
{
    // Two ordinary lines, then a command and its reply, both flagged with true. The flagged pair
    // is there to be left out of the counts below.
    Conversation stored = this->stored({said(u"Fix the build"_s), said(u"Done."_s, MessageRole::Assistant),
                                        said(u"/help"_s, MessageRole::User, true),
                                        said(u"Commands…"_s, MessageRole::Assistant, true)});
    ChatViewModel &chat = codeChat();
    chat.select(stored.id);
    OwnKeys keys;
    keys.setKey(KeyProvider::OpenAI, u"sk-test"_s);
    // The key is set after the view model was built. It holds a pointer to ownKeys, so the next
    // reply already names OpenAI as the server.
    ownKeys.setOwnKeys(keys);
    session.setModelCalls(1234);
    // The task is begun and not ended, so /tasks below lists it with the mark ⋯.
    session.begin(u"Fix the build"_s);

    type(chat, u"/status"_s);
    const QString status = lastReply(chat);
    // The line breaks at both ends pin the whole line. The count is 1 because /status counts the
    // user's own prompts: of the four stored lines only “Fix the build” is one, as /help is
    // flagged.
    EXPECT_TRUE(status.contains(u"\n- Conversation: “Fix the build” · 1 message\n"_s)) << status.toStdString();
    EXPECT_TRUE(status.contains(u"\n- Account: signed in · your own keys: OpenAI\n"_s)) << status.toStdString();
    EXPECT_TRUE(status.contains(u"\n- Server: OpenAI, directly\n"_s)) << status.toStdString();
    type(chat, u"/stats"_s);
    // Here the answer counts too, which makes 2. The /status typed just before and its reply add
    // nothing, though they are in the chat by now.
    EXPECT_TRUE(lastReply(chat).endsWith(u"- Conversation: “Fix the build” · 2 messages"_s));
    EXPECT_TRUE(lastReply(chat).contains(u"- Model calls: 1234\n"_s));
    type(chat, u"/cost"_s);
    // The same 1234 calls are grouped here as 1,234, while /stats above writes them without a
    // separator.
    EXPECT_EQ(lastReply(chat), u"**Cost**\n\n- Model calls: 1,234"_s);
    type(chat, u"/tasks"_s);
    EXPECT_TRUE(lastReply(chat).startsWith(u"**Tasks this session**\n\n- ⋯ Fix the build · "_s));
    type(chat, u"/version"_s);
    EXPECT_EQ(lastReply(chat), SessionReplies::version(ChatViewModel::appVersion()));
    EXPECT_TRUE(ChatViewModel::appVersion().endsWith(u')'));
}

// Model and effort chosen by command reach the request; the reports need no request; /cost runs
// beside a request that hangs; /model alone opens the sheet.
TEST_F(AccountCommandsTest, ChosenModelAndEffortGoOutWithThePrompt)
{
    server.on("POST", u"/proxy/chat/completions"_s, ScriptedReply::json(200, completion(u"Done."_s)));
    ChatViewModel &chat = codeChat(&serviceClient);
    type(chat, u"/model gemini"_s);
    type(chat, u"/effort high"_s);
    EXPECT_EQ(lastReply(chat), u"Effort set to High for Gemini 3.1 Pro."_s);
    type(chat, u"What does main.cpp do?"_s);
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    // One request after three typed lines: the two commands were handled without the model, and
    // only the prompt went out.
    ASSERT_EQ(server.requestCount(), 1);
    const QJsonObject body = server.requests().at(0).json().object();
    EXPECT_EQ(body[u"model"_s].toString(), u"google/gemini-3.1-pro-preview"_s);
    EXPECT_EQ(body[u"reasoning"_s][u"effort"_s].toString(), u"high"_s);

    type(chat, u"/status"_s);
    EXPECT_TRUE(lastReply(chat).contains(u"\n- Model: Gemini 3.1 Pro · effort high\n"_s)) << lastReply(chat).toStdString();
    EXPECT_EQ(server.requestCount(), 1);

    // From here the endpoint never answers, so the next prompt keeps the chat loading for as long
    // as the test needs.
    server.on("POST", u"/proxy/chat/completions"_s, ScriptedReply::hang());
    type(chat, u"Tell me a long story"_s);
    // Waiting for the second request makes sure that the run is really under way before /cost is
    // typed.
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(chat.isLoading());
    type(chat, u"/cost"_s);
    EXPECT_TRUE(chat.isLoading());
    // The command and its reply are the last two lines even though a run is open, and the run goes
    // on loading.
    EXPECT_EQ(chat.messages().at(chat.messages().size() - 2).content, u"/cost"_s);
    EXPECT_TRUE(lastReply(chat).startsWith(u"**Cost**\n\n- Model calls: "_s));
    // The hanging request would not end by itself, so the run is stopped before /model is tried on
    // an idle chat.
    chat.stopRun();
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));

    // Counted before the bare command, to show that opening the picker adds no line to the chat.
    const qsizetype lines = chat.messages().size();
    type(chat, u"/model"_s);
    EXPECT_TRUE(chat.modelPickerPending());
    EXPECT_EQ(chat.messages().size(), lines);
    EXPECT_TRUE(chat.inputText().isEmpty());
    EXPECT_FALSE(chat.activeCommand());
}

} // namespace
