/*
 * Turns two inputs into window state: a storage problem fixed at construction, and sign-in changes
 * that open the developer workspace. Opening and closing that sheet goes through
 * setShowsDeveloperWorkspace(), whether the view, authenticationChanged() or the workspace's own
 * closeRequested asks for it, so the flag and the workspace object change together.
 */
#include "app/ContentViewModel.h"

#include "app/AuthViewModel.h"
#include "team/DeveloperWorkspaceModel.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

ContentViewModel::ContentViewModel(AuthViewModel &auth, std::optional<QString> storageProblem,
                                   WorkspaceFactory workspace, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_storageProblem(std::move(storageProblem))
    , m_showsStorageProblem(m_storageProblem.has_value())
    , m_makeWorkspace(std::move(workspace))
{
    // Only a change opens the workspace: a session found at start lands without it.
    connect(&m_auth, &AuthViewModel::isAuthenticatedChanged, this, &ContentViewModel::authenticationChanged);
}

ContentViewModel::~ContentViewModel() = default;

void ContentViewModel::setShowsStorageProblem(bool shows)
{
    if (m_showsStorageProblem == shows)
        return;
    m_showsStorageProblem = shows;
    Q_EMIT showsStorageProblemChanged();
}

void ContentViewModel::setShowsDeveloperWorkspace(bool shows)
{
    if (m_showsDeveloperWorkspace == shows)
        return;
    m_showsDeveloperWorkspace = shows;
    // Each showing starts from a fresh state; the old one goes once the view that read it is gone.
    if (m_workspace) {
        // Closing can start in this object's own closeRequested, so the object must outlive the
        // running emission; a plain delete would destroy the sender under its signal. release()
        // empties the pointer first, so a view reacting to workspaceChanged reads null.
        m_workspace->disconnect(this);
        m_workspace.release()->deleteLater();
        Q_EMIT workspaceChanged();
    }
    if (shows && m_makeWorkspace) {
        m_workspace = m_makeWorkspace();
        connect(m_workspace.get(), &DeveloperWorkspaceModel::closeRequested, this,
                [this] { setShowsDeveloperWorkspace(false); });
        // Emitted before showsDeveloperWorkspaceChanged, so the sheet finds its new state when it
        // appears.
        Q_EMIT workspaceChanged();
    }
    Q_EMIT showsDeveloperWorkspaceChanged();
}

QString ContentViewModel::storageProblemMessage(const std::optional<QString> &problem)
{
    QString message = u"Its database couldn't be opened, so anything you do now (new chats, messages, tasks) is kept "
                      "only until the app closes. Your earlier chats are still on this device; nothing was deleted. "
                      "Quit Vantry and open it again. If this keeps happening, restart the device or contact support."_s;
    if (problem)
        message += u"\n\nWhat went wrong: "_s + *problem;
    return message;
}

void ContentViewModel::quit()
{
    QCoreApplication::quit();
}

void ContentViewModel::authenticationChanged()
{
    // A sign-out arrives here too and changes nothing. developerEntry must already hold its new
    // value when the authentication signal fires.
    if (m_auth.isAuthenticated() && m_auth.developerEntry())
        setShowsDeveloperWorkspace(true);
}
