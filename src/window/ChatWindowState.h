#pragma once

#include "ActivityPresenter.h"
#include "chat/ChatViewModel.h"
#include "connectors/PendingToolCall.h"
#include "EmptyStatePresenter.h"
#include "HistoryModel.h"
#include "MessageBlocksModel.h"
#include "MessagesModel.h"
#include "ModelPickers.h"
#include "RunStatusPresenter.h"
#include "window/ApprovalBridge.h"
#include "window/code/CodeBarsPresenter.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

class OwnKeyRouting;

// The chat window's own state beside its view model: which sheets are open, whether the history
// column shows, the selected history row and the tool call waiting for approval. It owns the
// window's one ChatViewModel for its life, keeps the selected row and the open conversation the
// same, and binds the view model's sheet requests two-way. Main thread.
// Not final: QML derives its element type from it.
class ChatWindowState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The window's one view model, for the regions that read it.
    Q_PROPERTY(ChatViewModel *viewModel READ viewModelObject CONSTANT)
    // The message list's rows, its activity card and its empty state.
    Q_PROPERTY(MessagesModel *messages READ messages CONSTANT)
    // The same messages as one row per block of their text.
    Q_PROPERTY(MessageBlocksModel *blocks READ blocks CONSTANT)
    Q_PROPERTY(ActivityPresenter *activity READ activity CONSTANT)
    Q_PROPERTY(EmptyStatePresenter *emptyState READ emptyState CONSTANT)
    // The plan card, the background tasks bar and the agents bar above the composer.
    Q_PROPERTY(RunStatusPresenter *runStatus READ runStatus CONSTANT)
    Q_PROPERTY(CodeBarsPresenter *codeBars READ codeBars CONSTANT)
    // The history column's rows, and the toolbar's mode and model pickers.
    Q_PROPERTY(HistoryModel *history READ history CONSTANT)
    Q_PROPERTY(ModelPickers *pickers READ pickers CONSTANT)
    // The terminal chat waiting for the user to confirm its deletion; closing the dialog clears it.
    Q_PROPERTY(bool terminalDeletionOpen READ terminalDeletionOpen WRITE setTerminalDeletionOpen NOTIFY
                   terminalChatToDeleteChanged)
    Q_PROPERTY(QString terminalDeletionMessage READ terminalDeletionMessage NOTIFY terminalChatToDeleteChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool showConnectors READ showConnectors WRITE setShowConnectors NOTIFY showConnectorsChanged)
    Q_PROPERTY(ColumnVisibility columnVisibility READ columnVisibility WRITE setColumnVisibility NOTIFY
                   columnVisibilityChanged)
    Q_PROPERTY(bool sidebarShown READ sidebarShown NOTIFY columnVisibilityChanged)
    // The selected history row's id; empty for none.
    Q_PROPERTY(QString sidebarSelection READ sidebarSelectionText WRITE setSidebarSelectionText NOTIFY
                   sidebarSelectionChanged)
    // The view model's sheet requests; clearing one here clears it there.
    Q_PROPERTY(bool videoSheetOpen READ videoSheetOpen WRITE setVideoSheetOpen NOTIFY videoSheetOpenChanged)
    Q_PROPERTY(QString pendingVideoPrompt READ pendingVideoPrompt NOTIFY videoSheetOpenChanged)
    Q_PROPERTY(bool reviewSheetOpen READ reviewSheetOpen WRITE setReviewSheetOpen NOTIFY reviewSheetOpenChanged)
    Q_PROPERTY(bool codeModelSheetOpen READ codeModelSheetOpen WRITE setCodeModelSheetOpen NOTIFY
                   codeModelSheetOpenChanged)
    Q_PROPERTY(bool resumeSheetOpen READ resumeSheetOpen WRITE setResumeSheetOpen NOTIFY resumeSheetOpenChanged)
    // The tool call waiting for approval; its sheet closes only through a decision.
    Q_PROPERTY(bool approvalOpen READ approvalOpen NOTIFY pendingApprovalChanged)
    Q_PROPERTY(QString approvalTool READ approvalTool NOTIFY pendingApprovalChanged)
    Q_PROPERTY(QString approvalSummary READ approvalSummary NOTIFY pendingApprovalChanged)
    // The risk's raw value, which sets the sheet's look.
    Q_PROPERTY(QString approvalRisk READ approvalRisk NOTIFY pendingApprovalChanged)
    // The terminal chat bar shows only in Code mode with a terminal chat open.
    Q_PROPERTY(bool terminalChatBarShown READ terminalChatBarShown NOTIFY terminalChatBarShownChanged)
    // What the settings sheet is given: Voduzo as the chat has it, and the chat's model.
    Q_PROPERTY(bool voduzoEnabled READ voduzoEnabled WRITE setVoduzoEnabled NOTIFY voduzoChanged)
    Q_PROPERTY(bool voduzoAvailable READ voduzoAvailable NOTIFY voduzoChanged)
    Q_PROPERTY(bool voduzoRequired READ voduzoRequired NOTIFY voduzoChanged)
    Q_PROPERTY(QString currentModel READ currentModel NOTIFY currentModelChanged)

public:
    // The split view's column states; only "detail only" hides the history.
    enum class ColumnVisibility { Automatic, All, DoubleColumn, DetailOnly };
    Q_ENUM(ColumnVisibility)

    // With the application's view model, own keys and server address.
    explicit ChatWindowState(QObject *parent = nullptr);
    // With a view model, own keys and server address of the caller's, for tests.
    ChatWindowState(std::unique_ptr<ChatViewModel> viewModel, OwnKeyRouting &ownKeys, const QString &proxyBaseURL,
                    QObject *parent = nullptr);
    ~ChatWindowState() override;

    [[nodiscard]] ChatViewModel &viewModel() const { return *m_viewModel; }
    [[nodiscard]] MessagesModel *messages() const { return m_messages.get(); }
    [[nodiscard]] MessageBlocksModel *blocks() const { return m_blocks.get(); }
    [[nodiscard]] ActivityPresenter *activity() const { return m_activity.get(); }
    [[nodiscard]] EmptyStatePresenter *emptyState() const { return m_emptyState.get(); }
    [[nodiscard]] RunStatusPresenter *runStatus() const { return m_runStatus.get(); }
    // The tool calls waiting for the user's approval; the first one is the pending approval.
    [[nodiscard]] ApprovalBridge &approvals() const { return *m_approvals; }
    [[nodiscard]] CodeBarsPresenter *codeBars() const { return m_codeBars.get(); }
    [[nodiscard]] HistoryModel *history() const { return m_history.get(); }
    [[nodiscard]] ModelPickers *pickers() const { return m_pickers.get(); }

    [[nodiscard]] bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show);
    [[nodiscard]] bool showConnectors() const { return m_showConnectors; }
    void setShowConnectors(bool show);
    [[nodiscard]] ColumnVisibility columnVisibility() const { return m_columnVisibility; }
    void setColumnVisibility(ColumnVisibility visibility);
    [[nodiscard]] bool sidebarShown() const { return m_columnVisibility != ColumnVisibility::DetailOnly; }
    [[nodiscard]] const std::optional<QUuid> &sidebarSelection() const { return m_sidebarSelection; }
    // A new id opens that conversation; none opens nothing.
    void setSidebarSelection(const std::optional<QUuid> &id);

    [[nodiscard]] bool videoSheetOpen() const;
    // Closing drops the pending video; a sheet cannot open itself.
    void setVideoSheetOpen(bool open);
    [[nodiscard]] QString pendingVideoPrompt() const;
    [[nodiscard]] bool reviewSheetOpen() const;
    void setReviewSheetOpen(bool open);
    [[nodiscard]] bool codeModelSheetOpen() const;
    void setCodeModelSheetOpen(bool open);
    [[nodiscard]] bool resumeSheetOpen() const;
    void setResumeSheetOpen(bool open);

    [[nodiscard]] const std::optional<PendingToolCall> &pendingApproval() const { return m_pendingApproval; }
    void setPendingApproval(const std::optional<PendingToolCall> &call);
    [[nodiscard]] bool approvalOpen() const { return m_pendingApproval.has_value(); }
    [[nodiscard]] QString approvalTool() const;
    [[nodiscard]] QString approvalSummary() const;
    [[nodiscard]] QString approvalRisk() const;

    [[nodiscard]] const std::optional<TerminalChatStore::Entry> &terminalChatToDelete() const
    {
        return m_terminalChatToDelete;
    }
    [[nodiscard]] bool terminalDeletionOpen() const { return m_terminalChatToDelete.has_value(); }
    // Only closes: the dialog opens through askToDeleteTerminalChat.
    void setTerminalDeletionOpen(bool open);
    // "“title” is deleted from <folder>, so the terminal's /resume won't have it either."
    [[nodiscard]] QString terminalDeletionMessage() const;

    [[nodiscard]] bool terminalChatBarShown() const;

    [[nodiscard]] bool voduzoEnabled() const;
    void setVoduzoEnabled(bool enabled);
    [[nodiscard]] bool voduzoAvailable() const;
    [[nodiscard]] bool voduzoRequired() const;
    [[nodiscard]] QString currentModel() const;

    // The toolbar's sidebar button: shows all columns from "detail only", else hides the history.
    Q_INVOKABLE void toggleSidebar();
    // The toolbar's New chat: an empty chat, and no row highlighted.
    Q_INVOKABLE void newChat();
    // The approval sheet's answer to the call it shows; the next waiting call follows.
    Q_INVOKABLE void decideApproval(bool allow);
    // The history rows' context menus: a stored conversation goes at once; a terminal chat waits
    // for the confirmation, whose Delete deletes it.
    Q_INVOKABLE void deleteConversation(const QString &id);
    Q_INVOKABLE void askToDeleteTerminalChat(const QString &id);
    Q_INVOKABLE void confirmTerminalChatDeletion();
    // The access button: the folder panel, its choice to the view model.
    Q_INVOKABLE void showTerminalChats();

Q_SIGNALS:
    void showSettingsChanged();
    void showConnectorsChanged();
    void columnVisibilityChanged();
    void sidebarSelectionChanged();
    void videoSheetOpenChanged();
    void reviewSheetOpenChanged();
    void codeModelSheetOpenChanged();
    void resumeSheetOpenChanged();
    void pendingApprovalChanged();
    void terminalChatBarShownChanged();
    void voduzoChanged();
    void currentModelChanged();
    // The settings sheet is about to open (its flag still false), or has closed (its flag false).
    void settingsOpening();
    void settingsClosed();
    // The user decided on the pending approval.
    void approvalDecided(bool allow);
    void terminalChatToDeleteChanged();

private:
    [[nodiscard]] ChatViewModel *viewModelObject() const { return m_viewModel.get(); }
    [[nodiscard]] QString sidebarSelectionText() const;
    void setSidebarSelectionText(const QString &id);
    void followOpenConversation();

    std::unique_ptr<ChatViewModel> m_viewModel;
    std::unique_ptr<MessagesModel> m_messages;
    std::unique_ptr<MessageBlocksModel> m_blocks;
    std::unique_ptr<ActivityPresenter> m_activity;
    std::unique_ptr<EmptyStatePresenter> m_emptyState;
    std::unique_ptr<RunStatusPresenter> m_runStatus;
    std::unique_ptr<ApprovalBridge> m_approvals;
    std::unique_ptr<CodeBarsPresenter> m_codeBars;
    std::unique_ptr<HistoryModel> m_history;
    std::unique_ptr<ModelPickers> m_pickers;
    std::optional<TerminalChatStore::Entry> m_terminalChatToDelete;
    bool m_showSettings = false;
    bool m_showConnectors = false;
    ColumnVisibility m_columnVisibility = ColumnVisibility::DetailOnly;
    std::optional<QUuid> m_sidebarSelection;
    std::optional<PendingToolCall> m_pendingApproval;
};
