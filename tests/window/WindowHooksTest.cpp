/*
 * Checks how a window is tied to the rest of the application when it appears and disappears: the
 * steps run on appearing, the handler for the view model's requests, and the approval hook for
 * tool calls. The fixture's steps only add their names to a list, most with a note of which of the
 * two were in place, so comparing one list proves both order and timing. The approval hook is
 * static and shared by all windows, so the tests also cover two windows at once and clear it at
 * the end.
 */
#include "WindowFixture.h"

#include "agents/LocalToolExecutor.h"
#include "window/WindowHooks.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Window hooks over a window state of the fixture's, with every call into the rest of the
// application recorded along with whether the handler and the approval hook were in place then.
class WindowHooksTest : public WindowFixture
{
protected:
    WindowHooksTest() { makeState(); }
    ~WindowHooksTest() override
    {
        // The hooks work on the window state, so they go while it still exists. The static hook
        // would outlive this test and is cleared after them.
        hooks.reset();
        LocalToolExecutor::setOnConfirmationRequired({});
    }

    // Read at the moment of the call: a step that runs before anything is installed gives "sync",
    // and one that runs after both gives "sync handler hook".
    QString note(const QString &step) const
    {
        return step + (vm().onUIRequest ? u" handler"_s : QString())
               + (LocalToolExecutor::onConfirmationRequired() ? u" hook"_s : QString());
    }

    WindowHooks &make()
    {
        // A QCoro task starts running when it is called, so the two coroutine steps make their
        // note then and not when they are awaited.
        WindowHooks::Steps steps{
            .resumeTasks = [this]() -> QCoro::Task<> {
                calls.append(note(u"resume"_s));
                co_return;
            },
            .refreshConnectors = [this]() -> QCoro::Task<> {
                calls.append(note(u"connectors"_s));
                co_return;
            },
            .startSync = [this] { calls.append(note(u"sync"_s)); },
            .refreshTerminalChats = [this] { calls.append(u"terminal chats"_s); },
            .signIn = [this] { calls.append(u"sign in"_s); },
            .signOut = [this] { calls.append(u"sign out"_s); },
        };
        hooks = std::make_unique<WindowHooks>(*state, std::move(steps));
        return *hooks;
    }

    QStringList calls;
    std::unique_ptr<WindowHooks> hooks;
};

TEST_F(WindowHooksTest, AppearanceRunsInOrderEachTimeTheWindowIsShown)
{
    WindowHooks &window = make();
    window.appear();
    // Resuming comes first, before the handler and the hook are installed; the other two steps
    // find both in place.
    const QStringList once{u"resume"_s, u"connectors handler hook"_s, u"sync handler hook"_s};
    EXPECT_EQ(calls, once);
    // Shown already: nothing runs twice.
    window.appear();
    EXPECT_EQ(calls, once);

    window.disappear();
    EXPECT_FALSE(LocalToolExecutor::onConfirmationRequired());
    // The view model's handler stays.
    EXPECT_TRUE(vm().onUIRequest);
    calls.clear();
    window.appear();
    // The handler stayed on the view model after disappearing, so this time even the first step
    // finds it. The hook was taken away and is again missing until after that step.
    EXPECT_EQ(calls, (QStringList{u"resume handler"_s, u"connectors handler hook"_s, u"sync handler hook"_s}));
}

// The last window shown owns the one hook; any window that goes takes it away.
TEST_F(WindowHooksTest, TheHookBelongsToTheWindowShownLast)
{
    WindowHooks &first = make();
    first.appear();
    ChatWindowState other(std::make_unique<ChatViewModel>(services()), routing, QString());
    WindowHooks second(other, {});
    second.appear();

    // The task is kept and not awaited yet, because it cannot finish until the request is answered
    // or refused.
    auto asked = Approval::ask(LocalToolExecutor::onConfirmationRequired(),
                               PendingToolCall{QUuid::createUuid(), u"write_file"_s, u"Create a.txt"_s}, {});
    EXPECT_TRUE(other.approvalOpen());
    EXPECT_FALSE(state->approvalOpen());

    first.disappear();
    EXPECT_FALSE(LocalToolExecutor::onConfirmationRequired());
    // The second window's request still waits for its user.
    EXPECT_TRUE(other.approvalOpen());
    second.disappear();
    EXPECT_FALSE(other.approvalOpen());
    const auto answer = testsupport::awaitTask(std::move(asked));
    // Nobody pressed a button: the second window's disappearing refused the request, so the
    // waiting caller gets false and is not left hanging.
    EXPECT_EQ(answer.value, false);
}

TEST_F(WindowHooksTest, RequestHandlerOpensSheetsAndStartsSignInWithoutWaiting)
{
    make().appear();
    QSignalSpy settings(state.get(), &ChatWindowState::showSettingsChanged);
    vm().onUIRequest(CodeUIRequest::Settings);
    // Asking for a sheet that is already marked as shown changes nothing, so there is one signal
    // for two requests.
    vm().onUIRequest(CodeUIRequest::Settings);
    EXPECT_TRUE(state->showSettings());
    EXPECT_EQ(settings.size(), 1);
    vm().onUIRequest(CodeUIRequest::Connectors);
    EXPECT_TRUE(state->showConnectors());

    // Drops what appearing recorded, so the count of two below covers only the sign-in and the
    // sign-out.
    calls.clear();
    vm().onUIRequest(CodeUIRequest::SignIn);
    vm().onUIRequest(CodeUIRequest::SignOut);
    // The command's own reply comes first; the sign-in and sign-out follow.
    EXPECT_TRUE(calls.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([this] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QStringList{u"sign in"_s, u"sign out"_s}));
}

TEST_F(WindowHooksTest, WithTheViewModelsStepsSignInAndSignOutAreAskedForBySignals)
{
    // Built without steps and given its state afterwards. With no callbacks to run, signing in and
    // out leave as signals, again only after the handler has returned.
    hooks = std::make_unique<WindowHooks>();
    hooks->setWindowState(state.get());
    QSignalSpy signIn(hooks.get(), &WindowHooks::signInRequested);
    QSignalSpy signOut(hooks.get(), &WindowHooks::signOutRequested);
    hooks->appear();
    vm().onUIRequest(CodeUIRequest::SignIn);
    vm().onUIRequest(CodeUIRequest::SignOut);
    EXPECT_TRUE(signIn.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return signIn.size() == 1 && signOut.size() == 1; }));
}

TEST_F(WindowHooksTest, TerminalChatsAreReadAgainOnlyInCodeMode)
{
    vm().setMode(AppMode::Code);
    make().appear();
    EXPECT_FALSE(calls.contains(u"terminal chats"_s));
    calls.clear();

    struct Row {
        const char *name;
        std::function<void()> act;
        bool reads;
    };
    // Emits the application's own signal directly, so the test does not depend on the desktop
    // really activating a window.
    auto activate = [] { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive); };
    // The rows depend on their order, since each starts in the mode the one before left: "active
    // in code" is in code mode only because "chat to code" ran just before it. Reading needs both
    // code mode and either a switch into it or the application becoming active.
    const Row rows[] = {
        {"code to chat", [this] { vm().setMode(AppMode::Chat); }, false},
        {"active in chat", activate, false},
        {"chat to code", [this] { vm().setMode(AppMode::Code); }, true},
        {"active in code", activate, true},
        {"inactive in code", [] { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        calls.clear();
        row.act();
        EXPECT_EQ(calls.contains(u"terminal chats"_s), row.reads);
    }
}
} // namespace
