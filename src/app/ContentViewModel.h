#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AuthViewModel;
class DeveloperWorkspaceModel;

// What the root view shows around its content: the storage banner and alert when the local
// database could not be opened, and the developer workspace sheet, which opens by itself when a
// developer sign-in lands. Main thread.
class ContentViewModel final : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("team/DeveloperWorkspaceModel.h")
    // The database could not be opened: the banner stays for the whole run.
    Q_PROPERTY(bool hasStorageProblem READ hasStorageProblem CONSTANT)
    Q_PROPERTY(QString storageProblemMessage READ storageProblemMessage CONSTANT)
    Q_PROPERTY(bool showsStorageProblem READ showsStorageProblem WRITE setShowsStorageProblem NOTIFY
                   showsStorageProblemChanged)
    Q_PROPERTY(bool showsDeveloperWorkspace READ showsDeveloperWorkspace WRITE setShowsDeveloperWorkspace NOTIFY
                   showsDeveloperWorkspaceChanged)
    // The workspace sheet's state while it shows, made afresh for each showing; null otherwise.
    Q_PROPERTY(DeveloperWorkspaceModel *workspace READ workspace NOTIFY workspaceChanged)

public:
    using WorkspaceFactory = std::function<std::unique_ptr<DeveloperWorkspaceModel>()>;

    // `storageProblem` is the local database's, taken once: none when it opened. `workspace` makes
    // the workspace sheet's state; without it the sheet shows nothing but its frame.
    ContentViewModel(AuthViewModel &auth, std::optional<QString> storageProblem, WorkspaceFactory workspace = {},
                     QObject *parent = nullptr);
    ~ContentViewModel() override;

    [[nodiscard]] bool hasStorageProblem() const { return m_storageProblem.has_value(); }
    [[nodiscard]] QString storageProblemMessage() const { return storageProblemMessage(m_storageProblem); }
    [[nodiscard]] bool showsStorageProblem() const { return m_showsStorageProblem; }
    void setShowsStorageProblem(bool shows);
    [[nodiscard]] bool showsDeveloperWorkspace() const { return m_showsDeveloperWorkspace; }
    void setShowsDeveloperWorkspace(bool shows);
    [[nodiscard]] DeveloperWorkspaceModel *workspace() const { return m_workspace.get(); }

    // The storage alert's message; with a problem, its text (shown as plain text) ends it.
    [[nodiscard]] static QString storageProblemMessage(const std::optional<QString> &problem);

    // The storage alert's "Quit".
    Q_INVOKABLE static void quit();

Q_SIGNALS:
    void showsStorageProblemChanged();
    void showsDeveloperWorkspaceChanged();
    void workspaceChanged();

private:
    void authenticationChanged();

    AuthViewModel &m_auth;
    const std::optional<QString> m_storageProblem;
    bool m_showsStorageProblem = false;
    bool m_showsDeveloperWorkspace = false;
    const WorkspaceFactory m_makeWorkspace;
    std::unique_ptr<DeveloperWorkspaceModel> m_workspace;
};
