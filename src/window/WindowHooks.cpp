/*
 * Runs a chat window's start-up and shut-down work and passes on requests from its view model. The
 * window state has to be set before appear(), which resumes tasks, installs the request and
 * confirmation hooks, refreshes connectors and starts sync; disappear() cancels the start-up and
 * refuses open approvals. The work goes through a set of callables, either given at construction
 * or built from the current view model. Terminal chats are refreshed apart from this, on a mode
 * change or when the application becomes active.
 */
#include "WindowHooks.h"

#include "agents/AsyncTaskManager.h"
#include "agents/LocalToolExecutor.h"
#include "chat/ChatViewModel.h"
#include "code/TerminalChatStore.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"
#include "platform/FilePicker.h"
#include "store/AppMode.h"
#include "sync/ChatSync.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {
const QString windowHooksTag = u"WindowHooks"_s;
} // namespace

WindowHooks::Steps WindowHooks::stepsOf(ChatViewModel &viewModel)
{
    const ChatViewModel::Services &services = viewModel.services();
    QPointer<ChatViewModel> model(&viewModel);
    ConnectorRegistry *connectors = &services.connectors;
    ChatSync *sync = &services.sync;
    TerminalChatStore *terminalChats = &services.terminalChats;
    return Steps{
        .resumeTasks = [model]() -> QCoro::Task<> {
            // With the view model gone, an empty coroutine stands in, so startUp() still has a
            // task to await.
            return model ? model->cloudTasks().resumeUnfinishedTasks() : []() -> QCoro::Task<> { co_return; }();
        },
        .refreshConnectors = [connectors] { return connectors->refresh(); },
        .startSync = [sync] { sync->start(); },
        .refreshTerminalChats = [terminalChats] { terminalChats->refresh(); },
        .signIn = {},
        .signOut = {},
    };
}

WindowHooks::WindowHooks(QObject *parent)
    : QObject(parent)
{
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &WindowHooks::disappear);
    // Under a plain QCoreApplication the cast gives null and activation is not followed.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refreshTerminalChatsInCode();
        });
    }
}

WindowHooks::WindowHooks(ChatWindowState &state, Steps steps, QObject *parent)
    : WindowHooks(parent)
{
    m_steps = std::move(steps);
    // From here steps() returns the given set unchanged, so the sign-in and sign-out signals are
    // not wired into it.
    m_stepsGiven = true;
    setWindowState(&state);
}

WindowHooks::~WindowHooks()
{
    disappear();
}

void WindowHooks::setWindowState(ChatWindowState *state)
{
    if (state == m_state)
        return;
    if (m_state)
        disconnect(&m_state->viewModel(), nullptr, this, nullptr);
    m_state = state;
    // Only a change of mode re-reads the terminal chats, never the first showing.
    if (m_state)
        connect(&m_state->viewModel(), &ChatViewModel::modeChanged, this, &WindowHooks::refreshTerminalChatsInCode);
    Q_EMIT windowStateChanged();
}

WindowHooks::Steps WindowHooks::steps()
{
    // Without a window state this is the default, empty set, which is why callers test a step
    // before calling it.
    if (m_stepsGiven || !m_state)
        return m_steps;
    Steps calls = stepsOf(m_state->viewModel());
    QPointer<WindowHooks> self(this);
    calls.signIn = [self] {
        if (self)
            Q_EMIT self->signInRequested();
    };
    calls.signOut = [self] {
        if (self)
            Q_EMIT self->signOutRequested();
    };
    return calls;
}

void WindowHooks::appear()
{
    if (m_shown || !m_state)
        return;
    m_shown = true;
    const Steps calls = steps();
    // A fresh token for each showing: the one disappear() cancelled would make startUp() return
    // before resuming anything.
    m_startUp = CancellationToken();
    spawn(startUp(m_startUp), windowHooksTag);

    QPointer<WindowHooks> self(this);
    m_state->viewModel().onUIRequest = [self](CodeUIRequest request) {
        if (self)
            self->handle(request);
    };
    LocalToolExecutor::setOnConfirmationRequired(m_state->approvals().hook());
    if (calls.refreshConnectors)
        spawn(calls.refreshConnectors(), windowHooksTag);
    if (calls.startSync)
        calls.startSync();
}

void WindowHooks::disappear()
{
    // Quitting and then destroying the object both lead here; the second call stops at this test,
    // and a window that was not shown leaves the process-wide hook alone.
    if (!m_shown)
        return;
    m_shown = false;
    m_startUp.cancel();
    if (m_state)
        m_state->approvals().refuseAll();
    // The hook is one for the whole process: whichever window goes takes it away.
    LocalToolExecutor::setOnConfirmationRequired({});
}

QCoro::Task<> WindowHooks::startUp(CancellationToken token)
{
    const Steps calls = steps();
    if (token.isCancelled() || !calls.resumeTasks)
        co_return;
    co_await calls.resumeTasks();
}

void WindowHooks::handle(CodeUIRequest request)
{
    if (!m_state)
        return;
    switch (request) {
    case CodeUIRequest::Settings:
        m_state->setShowSettings(true);
        return;
    case CodeUIRequest::Connectors:
        m_state->setShowConnectors(true);
        return;
    case CodeUIRequest::SignIn:
    case CodeUIRequest::SignOut: {
        // The command that asked goes on with its reply; the sign-in or sign-out follows.
        const Steps calls = steps();
        const auto call = request == CodeUIRequest::SignIn ? calls.signIn : calls.signOut;
        // Queued, so handle() returns before the call runs; Qt drops it if this object is
        // destroyed first.
        if (call)
            QMetaObject::invokeMethod(this, call, Qt::QueuedConnection);
        return;
    }
    }
}

void WindowHooks::refreshTerminalChatsInCode()
{
    // Mode changes and application activation both end here, so this one test keeps activation in
    // another mode from refreshing.
    if (!m_state || m_state->viewModel().mode() != AppMode::Code)
        return;
    const Steps calls = steps();
    if (calls.refreshTerminalChats)
        calls.refreshTerminalChats();
}
