#pragma once

#include "ChatWindowState.h"
#include "commands/CodeUIRequest.h"
#include "core/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

#include <functional>

// What the chat window does when it is shown and when it goes, and its answers to the view
// model's requests. Shown: it resumes this device's unfinished background requests, answers the
// view model's requests, installs the approval hook, refreshes the connectors and starts chat
// sync, in that order. Gone (closed, or the application quits): waiting approvals are refused and
// the hook is removed. In Code mode it re-reads the terminal app's chats when the mode becomes
// Code and whenever the application becomes active. Main thread.
// Not final: QML derives its element type from it.
class WindowHooks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatWindowState *windowState READ windowState WRITE setWindowState NOTIFY windowStateChanged)

public:
    // The calls the window makes into the rest of the application.
    struct Steps {
        std::function<QCoro::Task<>()> resumeTasks;
        std::function<QCoro::Task<>()> refreshConnectors;
        std::function<void()> startSync;
        std::function<void()> refreshTerminalChats;
        std::function<void()> signIn;
        std::function<void()> signOut;
    };
    // The calls on the view model's own services; sign-in and sign-out are left out.
    [[nodiscard]] static Steps stepsOf(ChatViewModel &viewModel);

    // Takes its steps from the window state's view model once it is set; sign-in and sign-out
    // become the request signals, which the window's owner connects to the signed-in state.
    explicit WindowHooks(QObject *parent = nullptr);
    // With steps of the caller's, for tests.
    WindowHooks(ChatWindowState &state, Steps steps, QObject *parent = nullptr);
    // Runs the disappearance routine if the window is still shown.
    ~WindowHooks() override;

    [[nodiscard]] ChatWindowState *windowState() const { return m_state; }
    void setWindowState(ChatWindowState *state);
    [[nodiscard]] bool isShown() const { return m_shown; }

    // The window came up; nothing while it is already shown.
    Q_INVOKABLE void appear();
    // The window went away; nothing while it is not shown.
    Q_INVOKABLE void disappear();

Q_SIGNALS:
    void windowStateChanged();
    // The view model asked for a sign-in or a sign-out.
    void signInRequested();
    void signOutRequested();

private:
    void handle(CodeUIRequest request);
    void refreshTerminalChatsInCode();
    [[nodiscard]] Steps steps();
    QCoro::Task<> startUp(CancellationToken token);

    QPointer<ChatWindowState> m_state;
    Steps m_steps;
    bool m_stepsGiven = false;
    bool m_shown = false;
    CancellationToken m_startUp;
};
