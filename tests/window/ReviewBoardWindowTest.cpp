// The review board and /batch through the real window offscreen, in Code mode over a temporary
// git repository, with the real model client answered by the fake server.
#include "WindowView.h"

#include "access/OpenRouterService.h"
#include "agents/ModelClient.h"
#include "window/ActivityPresenter.h"

#include "support/FakeServer.h"
#include "support/GitRepo.h"

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;

namespace {

// The route given to the service starts at the fake server's /proxy address, so replies must be
// registered under that same prefix to be found.
const QString completions = u"/proxy/chat/completions"_s;

class ReviewBoardWindowTest : public WindowViewFixture
{
protected:
    ReviewBoardWindowTest()
    {
        EXPECT_TRUE(testsupport::awaitTask(routing.load()).ok());
        // Committed as "Sign in" and then rewritten as "Log in" without a second commit, so the
        // working tree differs from the last commit by one line for the review to look at.
        repo.write(u"login.js"_s, "const label = 'Sign in';\n");
        repo.commitAll();
        repo.write(u"login.js"_s, "const label = 'Log in';\n");
        workspace.choose(repo.folder());
        makeState(u"https://vantry.example"_s, &serviceClient);
        vm().setMode(AppMode::Code);
        vm().setSelectedModel(AIModel::ClaudeSonnet5);
    }

    ~ReviewBoardWindowTest() override
    {
        // Requests may still be held by the server when a test ends early, so the run is stopped
        // and seen to end before anything it uses is taken down.
        if (state) {
            vm().stopRun();
            testsupport::waitUntil([this] { return !vm().isLoading(); });
        }
        // Both belong to the base fixture, whose members outlive those of this class. They are
        // reset here so that the state is gone before the client, service and server it talks
        // through, and the view before the state it reads.
        view.reset();
        state.reset();
    }

    void send(const QString &text)
    {
        vm().setInputText(text);
        vm().sendMessage();
    }

    // Null until the card exists, so the tests poll this instead of reading it once.
    [[nodiscard]] ActivityPresenter *activity() const
    {
        QObject *card = find(u"activityCard"_s);
        return card ? card->property("activity").value<ActivityPresenter *>() : nullptr;
    }

    // Releases the one held request that contains, say, "You are the Security reviewer". The count
    // of 1 shows that a lane is asked once and that no other lane's request matches.
    void answer(const QString &lane, const QString &report)
    {
        EXPECT_EQ(server.answerHeld((u"You are the "_s + lane + u" reviewer"_s).toUtf8(),
                                    ScriptedReply::json(200, completion(report))),
                  1);
    }

    // The order of these members matters: the service's route takes its address from the server
    // while being built, and the client refers to the service.
    testsupport::GitRepo repo{home.file(u"project"_s)};
    testsupport::FakeServer server;
    OpenRouterService service{routing, network,
                              [base = server.url(u"/proxy"_s).toString()](CancellationToken) { return serverRoute(base); }};
    ServiceModelClient serviceClient{service};
};

TEST_F(ReviewBoardWindowTest, TheBoardShowsThreeRowsThenOneReplyInLaneOrder)
{
    // Each request is held open until answer() releases it, which lets the test choose the order
    // in which the reviewers finish.
    server.on("POST", completions, ScriptedReply::hang());
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        vm().newChat();
        show(appearance);
        // Without this the second appearance would count the three requests of the first and go on
        // before its own had arrived.
        server.clearLog();
        send(u"/code-review"_s);
        ASSERT_TRUE(server.waitForRequests(3));
        ASSERT_TRUE(testsupport::waitUntil([this] { return activity() && activity()->rowCount() == 3; }));
        EXPECT_EQ(activity()->header(), u"Code review \u00B7 3 reviewers"_s);
        // The answers come as Security, Clarity, Correctness, while the lanes stand as
        // Correctness, Security, Clarity. A reply joined in order of arrival would fail the
        // comparison below.
        answer(u"Security"_s, u"- **login.js:1** nothing risky."_s);
        ASSERT_TRUE(testsupport::waitUntil([this] {
            const auto &board = vm().boardActivity();
            return board && board->tasks.at(1).state == AgentActivity::TaskEntry::State::Done;
        }));
        // A finished reviewer keeps its row, so the count stays at 3 while the other two are still
        // held.
        EXPECT_EQ(activity()->rowCount(), 3);
        shoot(dark ? u"code-review-board-dark"_s : u"code-review-board-light"_s);

        answer(u"Clarity"_s, u"- **login.js:1** call it `signInLabel`."_s);
        answer(u"Correctness"_s, u"- **login.js:1** the label no longer matches the button."_s);
        ASSERT_TRUE(testsupport::waitUntil([this] { return !vm().isLoading(); }));
        EXPECT_FALSE(vm().boardActivity().has_value());
        const QList<ChatMessage> &messages = vm().messages();
        ASSERT_EQ(messages.size(), 3);
        EXPECT_EQ(messages.at(1).content,
                  u"### Correctness\n\n- **login.js:1** the label no longer matches the button.\n\n### Security\n\n"
                  "- **login.js:1** nothing risky.\n\n### Clarity\n\n- **login.js:1** call it `signInLabel`."_s);
        // The card fades out once the board is gone.
        ASSERT_TRUE(testsupport::waitUntil([this] { return !item(u"activityCard"_s)->isVisible(); }));
        const QImage shot = shoot(dark ? u"code-review-reply-dark"_s : u"code-review-reply-light"_s);
        expectRepliesDrawn(shot);
    }
}

TEST_F(ReviewBoardWindowTest, ABatchRunsItsPromptsInOrder)
{
    // Three lines but two prompts: the one starting with # is not sent, as the "of 2" in the
    // expected messages shows.
    repo.write(u"prompts.txt"_s, "# two jobs\nrename the label\nadd a test\n");
    // The replies are handed out in this order, so "Renamed." can only follow "rename the label"
    // if the prompts run one after the other from the top.
    server.onSequence("POST", completions,
                      {ScriptedReply::json(200, completion(u"Renamed."_s)),
                       ScriptedReply::json(200, completion(u"Added."_s))});
    show(AppAppearance::Dark);
    send(u"/batch prompts.txt"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] {
        return !vm().messages().isEmpty() && vm().messages().last().content.startsWith(u"Batch finished"_s);
    }));
    QStringList shown;
    for (const ChatMessage &message : vm().messages())
        shown.append(message.content);
    EXPECT_EQ(shown, (QStringList{u"/batch prompts.txt"_s, u"Batch 1 of 2"_s, u"rename the label"_s, u"Renamed."_s,
                                  u"Batch 2 of 2"_s, u"add a test"_s, u"Added."_s, u"Batch finished: 2 prompts."_s}));
    ASSERT_EQ(server.requestCount(), 2);
    // The second request still carries the first prompt, so both prompts belong to one
    // conversation. The count of 2 above shows that the progress messages are not sent as requests
    // of their own.
    EXPECT_TRUE(server.requests().at(1).body.contains("rename the label"));
    ASSERT_TRUE(testsupport::waitUntil([this] { return !vm().isLoading(); }));
}

} // namespace
