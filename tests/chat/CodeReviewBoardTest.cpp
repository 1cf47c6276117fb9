// "/code-review": three lanes through the real model client to the fake server, whose answers the
// test releases lane by lane.
#include "ServerChatFixture.h"

#include "support/GitRepo.h"

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;
using State = AgentActivity::TaskEntry::State;

namespace {

const QString path = u"/proxy/chat/completions"_s;

// Gives the review something to read, a repository with one uncommitted change, and records the
// order in which the lanes finish. The lanes' requests go to the same path, so they are told apart
// by the words "You are the ... reviewer" in the body.
class CodeReviewBoardTest : public ServerChatFixture
{
protected:
    // Committing first and then writing again leaves login.js modified but not staged. Git status
    // therefore shows " M login.js", and the diff adds the 'Log in' line. The repo member is
    // already built when this body runs.
    CodeReviewBoardTest()
    {
        repo.write(u"login.js"_s, "const label = 'Sign in';\n");
        repo.commitAll();
        repo.write(u"login.js"_s, "const label = 'Log in';\n");
        workspace.choose(repo.folder());
    }

    // The watcher is connected before the chat is handed out, so it is in place before a review
    // starts.
    ChatViewModel &codeChat()
    {
        ChatViewModel &chat = make(&serviceClient);
        chat.setMode(AppMode::Code);
        QObject::connect(&chat, &ChatViewModel::boardActivityChanged, [this, &chat] {
            // The board is optional and is gone once a run ends, so there may be no tasks to look
            // at.
            if (!chat.boardActivity())
                return;
            for (const auto &task : chat.boardActivity()->tasks) {
                // A finished task can be seen again on later signals, so its id is kept at first
                // sight only. Two tasks first seen done in one signal would be noted in board
                // order, which is why the tests wait after each answer.
                if (task.state == State::Done && !doneOrder.contains(task.id))
                    doneOrder.append(task.id);
            }
        });
        return chat;
    }

    static void send(ChatViewModel &chat, const QString &typed)
    {
        chat.setInputText(typed);
        chat.sendMessage();
    }

    // Releases the held request of one lane. Exactly one must match, so call it after
    // waitForRequests(3); a request that has not arrived yet would fail the expectation.
    void answer(const QString &lane, const ScriptedReply &reply)
    {
        EXPECT_EQ(server.answerHeld((u"You are the "_s + lane + u" reviewer"_s).toUtf8(), reply), 1) << lane.toStdString();
    }

    // Gives an empty object when no request names the lane, and the caller's check of the model
    // then fails.
    QJsonObject bodyOf(const QString &lane) const
    {
        for (const auto &request : server.requests()) {
            if (request.body.contains((u"You are the "_s + lane + u" reviewer"_s).toUtf8()))
                return request.json().object();
        }
        return {};
    }

    testsupport::GitRepo repo{home.file(u"project"_s)};
    // Task ids in finishing order: 0 is Correctness, 1 Security, 2 Clarity.
    QList<int> doneOrder;
};

// Lanes finish as Clarity, Correctness, Security, but the reply must read Correctness, Security,
// Clarity. One lane fails, to show that its error takes that lane's section and leaves the others
// whole.
TEST_F(CodeReviewBoardTest, ReportsAreJoinedInLaneOrderWhateverOrderTheyFinish)
{
    server.on("POST", path, ScriptedReply::hang());
    ChatViewModel &chat = codeChat();
    chat.setSelectedModel(AIModel::ClaudeSonnet5);
    chat.setSelectedEffort(ReasoningEffort::Low);
    // The extra word does not reach the chat: the message checked below is plain "/code-review".
    send(chat, u"/code-review please"_s);

    // All three requests are out before any answer.
    ASSERT_TRUE(server.waitForRequests(3));
    ASSERT_TRUE(chat.boardActivity().has_value());
    // Copied, because the view model's board is cleared when the run ends.
    const AgentActivity board = *chat.boardActivity();
    EXPECT_EQ(board.tasksTitle, u"Code review \u00B7 3 reviewers"_s);
    ASSERT_EQ(board.tasks.size(), 3);
    const QStringList names{u"Correctness"_s, u"Security"_s, u"Clarity"_s};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(board.tasks.at(i).id, i);
        EXPECT_EQ(board.tasks.at(i).modelName, names.at(i));
        EXPECT_EQ(board.tasks.at(i).task, u"on Claude Sonnet 5"_s);
        EXPECT_EQ(board.tasks.at(i).provider, AIProvider::Anthropic);
        EXPECT_EQ(board.tasks.at(i).state, State::Running);
    }
    EXPECT_EQ(chat.activity(), board);
    for (const QString &lane : names) {
        const QJsonObject body = bodyOf(lane);
        EXPECT_EQ(body[u"model"_s].toString(), u"anthropic/claude-sonnet-5"_s);
        EXPECT_FALSE(body.contains(u"tools"_s));
        EXPECT_EQ(body[u"reasoning"_s][u"effort"_s].toString(), u"low"_s);
        const QJsonArray messages = body[u"messages"_s].toArray();
        ASSERT_EQ(messages.size(), 2);
        // In " M" the blank first column means nothing is staged, and M marks the change in the
        // working tree. The status comes ahead of the diff in the second message.
        EXPECT_TRUE(messages.at(1)[u"content"_s].toString().startsWith(u"git status:\n M login.js\n\n\nThe diff:\n\n"_s));
    }

    answer(u"Clarity"_s, ScriptedReply::json(200, completion(u"- **login.js:1** name it `signInLabel`."_s)));
    // Waiting here fixes the finishing order; without it the next answer could overtake this one.
    ASSERT_TRUE(testsupport::waitUntil([&] { return doneOrder.size() == 1; }));
    // The padding checks trimming: the section below holds just "Nothing real."
    answer(u"Correctness"_s, ScriptedReply::json(200, completion(u"\n  Nothing real.  \n"_s)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return doneOrder.size() == 2; }));
    // A failed lane still counts as done, so its id 1 ends up last in doneOrder.
    answer(u"Security"_s, ScriptedReply::json(500, QJsonObject{{u"error"_s, u"overloaded"_s}}));
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));

    EXPECT_EQ(doneOrder, (QList<int>{2, 0, 1}));
    EXPECT_FALSE(chat.boardActivity().has_value());
    const QList<ChatMessage> &messages = chat.messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.at(0).content, u"/code-review"_s);
    EXPECT_TRUE(messages.at(0).isLocal);
    const QString reply = messages.at(1).content;
    // The start and the end are checked separately, so the wording of the error between them is
    // left open.
    EXPECT_TRUE(reply.startsWith(u"### Correctness\n\nNothing real.\n\n### Security\n\nCould not finish: "_s))
        << reply.toStdString();
    EXPECT_TRUE(reply.endsWith(u"\n\n### Clarity\n\n- **login.js:1** name it `signInLabel`."_s)) << reply.toStdString();
    // The joined report is an ordinary reply credited to the selected model, while the command
    // before it and the hint after it are local.
    EXPECT_FALSE(messages.at(1).isLocal);
    EXPECT_EQ(messages.at(1).respondingModel, AIModel::ClaudeSonnet5);
    EXPECT_EQ(messages.at(2).content, u"Ask for fixes in your own words, e.g. \u201Cfix the correctness findings\u201D."_s);
    EXPECT_TRUE(messages.at(2).isLocal);
    EXPECT_FALSE(chat.errorMessage().has_value());
}

// With Mix selected, the lanes go to directModel() and the reply is credited to that model too.
// The body has no "reasoning" key.
TEST_F(CodeReviewBoardTest, VorAsksItsStandInWithoutEffortAndEmptyReportsReadNoFindings)
{
    // Answered at once, with the same text for the three lanes. It is whitespace alone, so
    // trimming leaves nothing and each section reads "No findings."
    server.on("POST", path, ScriptedReply::json(200, completion(u" \n\t"_s)));
    ChatViewModel &chat = codeChat();
    chat.setSelectedModel(AIModel::Mix);
    send(chat, u"/code-review"_s);
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));

    ASSERT_EQ(server.requestCount(), 3);
    for (const auto &request : server.requests()) {
        const QJsonObject body = request.json().object();
        EXPECT_EQ(body[u"model"_s].toString(), rawValue(chat.directModel()));
        EXPECT_FALSE(body.contains(u"reasoning"_s));
        EXPECT_TRUE(body[u"messages"_s].toArray().at(1)[u"content"_s].toString().contains(u"+const label = 'Log in';"_s));
    }
    ASSERT_EQ(chat.messages().size(), 3);
    EXPECT_EQ(chat.messages().at(1).content, u"### Correctness\n\nNo findings.\n\n### Security\n\nNo findings.\n\n"
                                             "### Clarity\n\nNo findings."_s);
    EXPECT_EQ(chat.messages().at(1).respondingModel, chat.directModel());
}

// One lane has already reported when the run is stopped, which shows that a finished report is
// dropped as well and not posted as a partial review.
TEST_F(CodeReviewBoardTest, StopClearsTheBoardAndPostsNoReply)
{
    server.on("POST", path, ScriptedReply::hang());
    ChatViewModel &chat = codeChat();
    send(chat, u"/code-review"_s);
    ASSERT_TRUE(server.waitForRequests(3));
    answer(u"Security"_s, ScriptedReply::json(200, completion(u"Fine."_s)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return doneOrder.size() == 1; }));
    chat.stopRun();
    // stopRun() may return before the run has wound down, so the checks wait for loading to end.
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));

    EXPECT_FALSE(chat.boardActivity().has_value());
    EXPECT_EQ(chat.errorMessage(), u"Stopped."_s);
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().at(0).content, u"/code-review"_s);
}

// No server answer is set up, since the command has to end with a local note before any request is
// made.
TEST_F(CodeReviewBoardTest, NothingToReviewIsANoteWithoutRequests)
{
    // Restores the committed login.js, undoing the edit made in the constructor, so the tree has
    // no changes left.
    repo.git({u"checkout"_s, u"--"_s, u"login.js"_s});
    ChatViewModel &chat = codeChat();
    send(chat, u"/code-review"_s);
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(1).content, u"No uncommitted changes."_s);
    EXPECT_TRUE(chat.messages().at(1).isLocal);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(chat.boardActivity().has_value());
}

} // namespace
