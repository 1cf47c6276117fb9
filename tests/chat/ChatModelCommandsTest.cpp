/*
 * Exercises the chat commands that put a question to a model, and the dispatcher that decides
 * which built-in commands the chat settles alone. A test that expects an answer queues it in the
 * scripted client, starts the command, waits for loading to end, and checks both the request sent
 * and the message posted. Rewrites and reviews are recorded in client.chats as a model with its
 * messages, while command creation shows up in client.bodies as JSON. Requests that cannot be met
 * leave a notice in errorMessage() instead of a message, except for failed command creation, which
 * answers in the conversation.
 */
#include "ChatFixture.h"

#include "commands/CommandCreation.h"
#include "commands/FileReplies.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

class ChatModelCommandsTest : public ChatFixture
{
protected:
    // Returns the result instead of asserting, so that the caller's ASSERT_TRUE ends the test
    // itself on a timeout.
    static bool finished(ChatViewModel &chat)
    {
        return testsupport::waitUntil([&chat] { return !chat.isLoading(); });
    }

    static ChatMessage answer(const QString &text, bool local = false)
    {
        ChatMessage message = said(text, MessageRole::Assistant, local);
        // Set on local answers too, so a test that expects them to be passed over shows that the
        // flag decides, not a missing model.
        message.respondingModel = AIModel::GptOSS120B;
        return message;
    }
};

TEST_F(ChatModelCommandsTest, SimplifyRewritesTheNewestRealAnswer)
{
    ChatViewModel &chat = make();
    // Going back from the end, the local note, the white-space answer and the user's /status line
    // are all passed over, which leaves "The real answer." as the text to rewrite.
    chat.open(stored({said(u"question"_s), answer(u"The real answer."_s), said(u"/status"_s, MessageRole::User, true),
                      answer(u"  \n "_s), answer(u"A local note."_s, true)}));
    chat.setSelectedModel(AIModel::Mix);
    client.replies = {ScriptedModelClient::answer(u"Simpler."_s)};

    chat.simplifyLastAnswer();
    ASSERT_TRUE(finished(chat));

    ASSERT_EQ(client.chats.size(), 1);
    // Vor cannot rewrite: its stand-in model is asked, without an effort.
    EXPECT_EQ(client.chats.at(0).first, AIModel(AIModel::ClaudeSonnet5));
    EXPECT_EQ(client.efforts.at(0), std::nullopt);
    // One message only: the rewrite sends the rule and the answer, not the conversation around
    // them.
    ASSERT_EQ(client.chats.at(0).second.size(), 1);
    const QString request = client.chats.at(0).second.at(0).content;
    EXPECT_TRUE(request.startsWith(ChatViewModel::plainEnglishRule() + u"\n\nRewrite the answer below"_s));
    EXPECT_TRUE(request.endsWith(u"ANSWER:\nThe real answer."_s));
    const QList<ChatMessage> &messages = chat.messages();
    EXPECT_EQ(messages.at(messages.size() - 2).content, u"/simplify"_s);
    // Unlike /status, this line belongs to an exchange with a model, so it is not marked local.
    EXPECT_FALSE(messages.at(messages.size() - 2).isLocal);
    EXPECT_EQ(messages.constLast().content, u"Simpler."_s);
    EXPECT_EQ(messages.constLast().respondingModel, AIModel(AIModel::ClaudeSonnet5));
}

TEST_F(ChatModelCommandsTest, NothingToSimplifyOrReviewIsANotice)
{
    ChatViewModel &chat = make();
    // The only answer is local, so it counts neither as something to simplify nor as something
    // made in this chat.
    chat.open(stored({said(u"/status"_s, MessageRole::User, true), answer(u"Local reply."_s, true)}));
    chat.simplifyLastAnswer();
    EXPECT_EQ(chat.errorMessage(), u"There is no answer to simplify yet. Put a task after /simplify to have it done "
                                   "and explained simply."_s);
    chat.startReview();
    EXPECT_EQ(chat.errorMessage(), u"Nothing has been made in this chat yet, so there is nothing to review."_s);
    EXPECT_FALSE(chat.reviewPending());
    EXPECT_FALSE(chat.isLoading());
    // Both commands stop at the notice, before any request is sent.
    EXPECT_TRUE(client.chats.isEmpty());
}

TEST_F(ChatModelCommandsTest, AReviewIsBuiltByThePickedModel)
{
    ChatViewModel &chat = make();
    // Long and with a line break on purpose: the title in the request turns the break into a space
    // and is cut after 44 characters, at "and th", with an ellipsis added.
    const QString first = u"Make a landing page\nwith a big header and three columns below it"_s;
    chat.open(stored({said(u"/status"_s, MessageRole::User, true), said(first), answer(u"Made it."_s)}));
    chat.setMode(AppMode::Code);
    chat.setInputText(u"/review-html"_s);
    // This step only opens the choice of model and empties the input; the request goes out with
    // buildReview().
    chat.startReview();
    EXPECT_TRUE(chat.reviewPending());
    EXPECT_TRUE(chat.inputText().isEmpty());
    // Counted before the build, so the check below sees exactly two new lines: the command with
    // the model's name, and the page.
    const qsizetype shown = chat.messages().size();

    // The text before the fence is there to be dropped: the posted message has its own
    // introduction followed by the html block alone.
    client.replies = {ScriptedModelClient::answer(u"Here:\n```html\n<html><title>x</title></html>\n```"_s)};
    chat.buildReview(AIModel::ClaudeSonnet5);
    ASSERT_TRUE(finished(chat));

    EXPECT_FALSE(chat.reviewPending());
    ASSERT_EQ(client.chats.size(), 1);
    EXPECT_EQ(client.efforts.at(0), std::nullopt);
    const QString request = client.chats.at(0).second.at(0).content;
    EXPECT_TRUE(request.contains(u"Reply with only the ```html block.\n\nCHAT TITLE: Make a landing page with a big "
                                 "header and th…\n\n── CONVERSATION ──\n"_s));
    EXPECT_TRUE(request.contains(u"\n\n── FILE CHANGES, OLDEST TASK FIRST ──\n"_s));
    // Local lines stay out of the conversation text, and the title above skips /status for the
    // same reason.
    EXPECT_FALSE(request.contains(u"/status"_s));
    ASSERT_EQ(chat.messages().size(), shown + 2);
    EXPECT_EQ(chat.messages().at(shown).content, u"/review-html · "_s + AIModel(AIModel::ClaudeSonnet5).displayName());
    EXPECT_EQ(chat.messages().constLast().content,
              u"Here is the review of this chat. Click it to use it; the save button above it keeps it as an .html "
              "file.\n\n```html\n<html><title>x</title></html>\n```"_s);

    // An answer without an html block is not posted; the notice names the model that was asked so
    // that another can be picked.
    client.replies = {ScriptedModelClient::answer(u"I can't do pages."_s)};
    chat.buildReview(AIModel::GptOSS20B);
    ASSERT_TRUE(finished(chat));
    EXPECT_EQ(chat.errorMessage(), AIModel(AIModel::GptOSS20B).displayName()
                                       + u" did not return a page. Try /review-html again, or pick another model."_s);
}

TEST_F(ChatModelCommandsTest, CommandCreationMakesOrReplacesAnOwnCommand)
{
    connectors.setConnectors({Connector{.slug = u"slack"_s, .name = u"Slack"_s, .connected = true}});
    // Shares its name with the first reply below, which must overwrite it instead of making a
    // second "tidy".
    CustomCommand old;
    old.name = u"tidy"_s;
    old.summary = u"Old"_s;
    old.instructions = u"Old."_s;
    customCommands.save(old);
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);

    struct Row {
        const char *name;
        QString reply;
        QString expectedName;
        bool replaced;
    };
    // A clash with an own command replaces it, while a clash with a connector's slug gets a
    // number: "slack" is taken, so the new command becomes "slack-2".
    const QList<Row> rows{
        {"replaces an own command", uR"({"name":"tidy","summary":"Tidy up","instructions":"Remove dead code."})"_s,
         u"tidy"_s, true},
        {"a connector's slug is taken", uR"({"name":"slack","summary":"Post","instructions":"Post it."})"_s,
         u"slack-2"_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The client is shared by the rows, so index 0 below is this row's request only after
        // clearing.
        client.bodies.clear();
        client.replies = {ScriptedModelClient::answer(row.reply)};
        chat.createCommand(u"a command that tidies"_s);
        ASSERT_TRUE(finished(chat));

        ASSERT_EQ(client.bodies.size(), 1);
        const QJsonObject body = client.bodies.at(0);
        // The test picks no model, so command creation chooses this one by itself.
        EXPECT_EQ(body.value(u"model"_s).toString(), rawValue(AIModel(AIModel::ClaudeOpus55)));
        EXPECT_FALSE(body.contains(u"tools"_s));
        const QJsonArray messages = body.value(u"messages"_s).toArray();
        // No AppleScript interpreter here: the prompt does not promise scripts.
        EXPECT_EQ(messages.at(0)[u"content"_s].toString(), CommandCreation::systemPrompt(false));
        EXPECT_EQ(messages.at(1)[u"content"_s].toString(), u"a command that tidies"_s);
        const auto made = std::find_if(customCommands.commands().cbegin(), customCommands.commands().cend(),
                                       [&row](const CustomCommand &c) { return c.name == row.expectedName; });
        ASSERT_NE(made, customCommands.commands().cend());
        // The expected text is built from the command as saved, so the reply has to agree with the
        // store and with the updated or made flag.
        EXPECT_EQ(chat.messages().constLast().content, ChatViewModel::describeNew(*made, row.replaced));
        EXPECT_EQ(chat.messages().constLast().respondingModel, AIModel(AIModel::ClaudeOpus55));
    }

    // A reply that makes no command saves nothing, and why is the answer in the conversation.
    const struct {
        const char *name;
        QString reply;
        QString answer;
    } failures[] = {
        {"unreadable", u"no idea"_s, CommandCreation::CreationError::unreadable().errorDescription()},
        {"refused", uR"({"name":"","summary":"I cannot do that"})"_s,
         u"That command could not be made: I cannot do that"_s},
    };
    // A copy of the whole list, so a command that was added, changed or removed by a failed
    // attempt would show up.
    const QList<CustomCommand> kept = customCommands.commands();
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.name);
        client.replies = {ScriptedModelClient::answer(failure.reply)};
        chat.createCommand(u"something"_s);
        ASSERT_TRUE(finished(chat));
        EXPECT_EQ(customCommands.commands(), kept);
        EXPECT_FALSE(chat.errorMessage());
        EXPECT_EQ(chat.messages().constLast().content, failure.answer);
        EXPECT_EQ(chat.messages().at(chat.messages().size() - 2).content, u"/command-creation something"_s);
        // Read back through otherStore() instead of the chat's own store, to check what was saved
        // and not just what the chat holds.
        const auto saved = otherStore().conversation(*chat.currentConversationID());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->messages.constLast().content, failure.answer);
    }
}

TEST_F(ChatModelCommandsTest, BuiltInCommandsAreAnsweredOrHandedOn)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    // True means the command is settled here, even if only by a notice; false hands the text back
    // for an ordinary run, as with "/plan a menu" below.
    EXPECT_TRUE(chat.runBuiltIn(CodeCommand::Plan, QString()));
    EXPECT_EQ(chat.errorMessage(), u"Describe what you want planned after /plan."_s);
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_FALSE(chat.runBuiltIn(CodeCommand::Plan, u"a menu"_s));
    EXPECT_FALSE(chat.runBuiltIn(CodeCommand::Simplify, u"fix it"_s));
    EXPECT_TRUE(chat.runBuiltIn(CodeCommand::Btw, QString()));
    EXPECT_EQ(chat.errorMessage(), u"Write the side question or task after /btw."_s);

    // Without text: the user's own commands.
    EXPECT_TRUE(chat.runBuiltIn(CodeCommand::CommandCreation, QString()));
    // Exactly two, because the notices above went to errorMessage() and posted no lines.
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_TRUE(chat.messages().at(1).content.startsWith(u"You have no commands of your own yet."_s));

    // A command answered by its own handler: its line, then its reply, both local.
    EXPECT_TRUE(chat.runBuiltIn(CodeCommand::Files, u"now"_s));
    ASSERT_GE(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(chat.messages().size() - 2).content, u"/files now"_s);
    EXPECT_EQ(chat.messages().constLast().content, FileReplies::chooseFolderFirst());
    EXPECT_TRUE(chat.messages().constLast().isLocal);
    // Both records are checked because requests may be logged in either of them.
    EXPECT_TRUE(client.chats.isEmpty() && client.bodies.isEmpty());
}

} // namespace
