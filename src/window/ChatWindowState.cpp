/*
 * Builds the window's presenters around one view model and passes state between that model and
 * QML. The sheet, mode and model properties are read from the view model at each call, and its
 * signals are relayed as theirs. Settings, connectors, columns, selection, approval and terminal
 * deletion are kept here, and their setters return early when nothing changes. That early return
 * also ends the circle between selecting a row, which opens a conversation, and the report of the
 * open conversation, which selects a row. Approvals come in from the bridge and go back to it as
 * decisions.
 */
#include "window/ChatWindowState.h"

#include "access/APIEndpoint.h"
#include "access/OwnKeyRouting.h"
#include "chat/ChatViewModel.h"
#include "code/TranscriptMarkdown.h"
#include "code/VantryHome.h"
#include "core/RawEnum.h"
#include "platform/FilePicker.h"
#include "platform/FreedMemory.h"
#include "store/AppMode.h"

#include <QDir>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Asks whichever picker is installed when a panel is wanted, so a picker installed later counts.
class CurrentFilePicker final : public FilePicker
{
public:
    void openFiles(const Request &request, bool multiple, Chosen chosen) override
    {
        FilePicker::shared().openFiles(request, multiple, std::move(chosen));
    }
    void saveFile(const Request &request, Chosen chosen) override
    {
        FilePicker::shared().saveFile(request, std::move(chosen));
    }
    void chooseFolder(const Request &request, Chosen chosen) override
    {
        FilePicker::shared().chooseFolder(request, std::move(chosen));
    }
};

std::unique_ptr<ChatViewModel> windowViewModel()
{
    // Static because the services take only its address: one picker, built at the first call,
    // serves the view models of all windows and does not go when one of them closes.
    static CurrentFilePicker picker;
    // A copy, so the picker set on it does not reach the shared services.
    ChatViewModel::Services services = ChatViewModel::sharedServices();
    services.filePicker = &picker;
    return std::make_unique<ChatViewModel>(services);
}

} // namespace

ChatWindowState::ChatWindowState(QObject *parent)
    : ChatWindowState(windowViewModel(), OwnKeyRouting::shared(), APIEndpoint::proxyBaseURL(), parent)
{
}

// Members are built in the order the class declares them, so m_viewModel exists before the
// presenters that refer to it, and m_messages before m_blocks; they are destroyed in the reverse
// order. The parameter is null once moved from, which is why the later initialisers read
// m_viewModel instead.
ChatWindowState::ChatWindowState(std::unique_ptr<ChatViewModel> viewModel, OwnKeyRouting &ownKeys,
                                 const QString &proxyBaseURL, QObject *parent)
    : QObject(parent)
    , m_viewModel(std::move(viewModel))
    , m_messages(std::make_unique<MessagesModel>(*m_viewModel))
    , m_blocks(std::make_unique<MessageBlocksModel>(*m_messages))
    , m_activity(std::make_unique<ActivityPresenter>())
    , m_emptyState(std::make_unique<EmptyStatePresenter>(*m_viewModel, ownKeys, proxyBaseURL))
    , m_runStatus(std::make_unique<RunStatusPresenter>(*m_viewModel))
    , m_approvals(std::make_unique<ApprovalBridge>())
    , m_codeBars(std::make_unique<CodeBarsPresenter>(*m_viewModel, ownKeys))
    , m_history(std::make_unique<HistoryModel>(*m_viewModel, m_viewModel->services().sync,
                                               m_viewModel->services().terminalChats))
    , m_pickers(std::make_unique<ModelPickers>(*m_viewModel))
{
    // The sheet always shows the request whose answer is awaited.
    connect(m_approvals.get(), &ApprovalBridge::currentChanged, this,
            [this] { setPendingApproval(m_approvals->current()); });
    ChatViewModel *model = m_viewModel.get();
    // Given once by hand, since the connection below reports only changes made after it.
    m_activity->setActivity(model->activity());
    connect(model, &ChatViewModel::activityChanged, m_activity.get(),
            [this] { m_activity->setActivity(m_viewModel->activity()); });
    // Only later changes move the highlight: the selection starts absent whatever is open.
    connect(model, &ChatViewModel::currentConversationIDChanged, this, &ChatWindowState::followOpenConversation);
    // What the chat left held (its rows, their laid-out text) is freed; its pages go back.
    connect(model, &ChatViewModel::currentConversationIDChanged, this, [] { FreedMemory::giveBack(); });
    // Signal to signal: the getters ask the view model afresh, so there is no copy here to keep in
    // step.
    connect(model, &ChatViewModel::pendingVideoChanged, this, &ChatWindowState::videoSheetOpenChanged);
    connect(model, &ChatViewModel::reviewPendingChanged, this, &ChatWindowState::reviewSheetOpenChanged);
    connect(model, &ChatViewModel::modelPickerPendingChanged, this, &ChatWindowState::codeModelSheetOpenChanged);
    connect(model, &ChatViewModel::resumePickerPendingChanged, this, &ChatWindowState::resumeSheetOpenChanged);
    // The bar depends on both the mode and the terminal chat, so either change has it read again,
    // even when the answer turns out the same.
    connect(model, &ChatViewModel::modeChanged, this, &ChatWindowState::terminalChatBarShownChanged);
    connect(model, &ChatViewModel::terminalChatChanged, this, &ChatWindowState::terminalChatBarShownChanged);
    // One notification serves three properties. The mode alone decides voduzoAvailable and
    // voduzoRequired; the other two signals are there for voduzoEnabled.
    connect(model, &ChatViewModel::modeChanged, this, &ChatWindowState::voduzoChanged);
    connect(model, &ChatViewModel::derivedStateChanged, this, &ChatWindowState::voduzoChanged);
    connect(model, &ChatViewModel::voduzoChosenChanged, this, &ChatWindowState::voduzoChanged);
    connect(model, &ChatViewModel::selectedModelChanged, this, &ChatWindowState::currentModelChanged);
}

ChatWindowState::~ChatWindowState()
{
    // A waiting approval is answered before the window goes.
    if (m_pendingApproval)
        Q_EMIT approvalDecided(false);
    // Disconnected first: a currentChanged sent while the bridge refuses its calls would otherwise
    // reach setPendingApproval and signal from a window that is being destroyed.
    m_approvals->disconnect(this);
    m_approvals->refuseAll();
}

void ChatWindowState::setShowSettings(bool show)
{
    if (m_showSettings == show)
        return;
    // The sheet's models exist before it reads them and go only after it has let them go.
    if (show)
        Q_EMIT settingsOpening();
    m_showSettings = show;
    Q_EMIT showSettingsChanged();
    if (!show)
        Q_EMIT settingsClosed();
}

void ChatWindowState::setShowConnectors(bool show)
{
    if (m_showConnectors == show)
        return;
    m_showConnectors = show;
    Q_EMIT showConnectorsChanged();
}

void ChatWindowState::setColumnVisibility(ColumnVisibility visibility)
{
    if (m_columnVisibility == visibility)
        return;
    m_columnVisibility = visibility;
    Q_EMIT columnVisibilityChanged();
}

void ChatWindowState::setSidebarSelection(const std::optional<QUuid> &id)
{
    if (m_sidebarSelection == id)
        return;
    // Stored before select is called: when the view model reports that id as open,
    // followOpenConversation comes back here with the same id and stops at the check above. Stored
    // afterwards, it would pass the check and select again.
    m_sidebarSelection = id;
    Q_EMIT sidebarSelectionChanged();
    // Selecting the open conversation again does nothing there.
    if (m_sidebarSelection)
        m_viewModel->select(*m_sidebarSelection);
}

QString ChatWindowState::sidebarSelectionText() const
{
    return m_sidebarSelection ? m_sidebarSelection->toString(QUuid::WithoutBraces) : QString();
}

void ChatWindowState::setSidebarSelectionText(const QString &id)
{
    // Text that is no id parses to the null QUuid, as empty text does, so both clear the
    // selection.
    const QUuid parsed = QUuid::fromString(id);
    setSidebarSelection(parsed.isNull() ? std::nullopt : std::optional<QUuid>(parsed));
}

void ChatWindowState::followOpenConversation()
{
    setSidebarSelection(m_viewModel->currentConversationID());
}

bool ChatWindowState::videoSheetOpen() const
{
    return m_viewModel->pendingVideo().has_value();
}

void ChatWindowState::setVideoSheetOpen(bool open)
{
    if (!open)
        m_viewModel->setPendingVideo(std::nullopt);
}

QString ChatWindowState::pendingVideoPrompt() const
{
    const auto &pending = m_viewModel->pendingVideo();
    return pending ? pending->prompt : QString();
}

bool ChatWindowState::reviewSheetOpen() const
{
    return m_viewModel->reviewPending();
}

void ChatWindowState::setReviewSheetOpen(bool open)
{
    // Both values pass through, unlike for the video sheet, which is open only while there is a
    // video to show.
    m_viewModel->setReviewPending(open);
}

bool ChatWindowState::codeModelSheetOpen() const
{
    return m_viewModel->modelPickerPending();
}

void ChatWindowState::setCodeModelSheetOpen(bool open)
{
    m_viewModel->setModelPickerPending(open);
}

bool ChatWindowState::resumeSheetOpen() const
{
    return m_viewModel->resumePickerPending();
}

void ChatWindowState::setResumeSheetOpen(bool open)
{
    m_viewModel->setResumePickerPending(open);
}

void ChatWindowState::setPendingApproval(const std::optional<PendingToolCall> &call)
{
    // Calls that compare equal count as one, so the bridge naming the same call again does not
    // notify the sheet.
    if (m_pendingApproval == call)
        return;
    m_pendingApproval = call;
    Q_EMIT pendingApprovalChanged();
}

QString ChatWindowState::approvalTool() const
{
    return m_pendingApproval ? m_pendingApproval->tool : QString();
}

QString ChatWindowState::approvalSummary() const
{
    return m_pendingApproval ? m_pendingApproval->summary : QString();
}

QString ChatWindowState::approvalRisk() const
{
    return m_pendingApproval ? rawValue(m_pendingApproval->risk) : QString();
}

bool ChatWindowState::terminalChatBarShown() const
{
    return m_viewModel->terminalChat().has_value() && m_viewModel->mode() == AppMode::Code;
}

bool ChatWindowState::voduzoEnabled() const
{
    // This is not the value the setter writes: that one sets voduzoChosen, while the switch shows
    // what toolsEnabled answers.
    return m_viewModel->toolsEnabled();
}

void ChatWindowState::setVoduzoEnabled(bool enabled)
{
    m_viewModel->setVoduzoChosen(enabled);
}

bool ChatWindowState::voduzoAvailable() const
{
    return supportsVoduzo(m_viewModel->mode());
}

bool ChatWindowState::voduzoRequired() const
{
    return m_viewModel->mode() == AppMode::Code;
}

QString ChatWindowState::currentModel() const
{
    return rawValue(m_viewModel->selectedModel());
}

void ChatWindowState::toggleSidebar()
{
    // Automatic and DoubleColumn count as shown, so they go to DetailOnly too; the next press
    // gives All, not the state before.
    setColumnVisibility(m_columnVisibility == ColumnVisibility::DetailOnly ? ColumnVisibility::All
                                                                          : ColumnVisibility::DetailOnly);
}

void ChatWindowState::newChat()
{
    m_viewModel->newChat();
    // If the open id changed, followOpenConversation has already moved the highlight and this does
    // nothing. It matters when a row is still selected and no such change was reported. An absent
    // selection never calls select, so the new chat stays open.
    setSidebarSelection(std::nullopt);
}

void ChatWindowState::decideApproval(bool allow)
{
    if (!m_pendingApproval)
        return;
    // Cleared before the bridge is told, because decide may make the next waiting call current at
    // once, and clearing afterwards would wipe that one. A second answer arriving meanwhile finds
    // nothing pending and is dropped.
    setPendingApproval(std::nullopt);
    Q_EMIT approvalDecided(allow);
    m_approvals->decide(allow);
}

void ChatWindowState::setTerminalDeletionOpen(bool open)
{
    if (open || !m_terminalChatToDelete)
        return;
    m_terminalChatToDelete.reset();
    Q_EMIT terminalChatToDeleteChanged();
}

QString ChatWindowState::terminalDeletionMessage() const
{
    if (!m_terminalChatToDelete)
        return {};
    // When the store names no folder, the one under cliHome is named instead, so the sentence has
    // no gap. cleanPath tidies the joined path: "/a//conversations" becomes "/a/conversations".
    QString folder = m_viewModel->services().terminalChats.conversationsFolder();
    if (folder.isEmpty())
        folder = QDir::cleanPath(VantryHome::cliHome() + u"/conversations"_s);
    return u"\u201C"_s + HistoryModel::oneLine(m_terminalChatToDelete->title) + u"\u201D is deleted from "_s
        + HistoryModel::oneLine(TranscriptMarkdown::abbreviatingHome(folder))
        + u", so the terminal's /resume won't have it either."_s;
}

void ChatWindowState::deleteConversation(const QString &id)
{
    // Text that is no id gives the null QUuid, and then nothing is deleted.
    const QUuid conversationID(id);
    if (!conversationID.isNull())
        m_viewModel->deleteConversation(conversationID);
}

void ChatWindowState::askToDeleteTerminalChat(const QString &id)
{
    // An id without a terminal entry leaves a question already open as it is. Another chat's entry
    // replaces it, and the dialog's message follows through the same signal.
    const auto entry = m_history->terminalEntry(QUuid(id));
    if (!entry || m_terminalChatToDelete == entry)
        return;
    m_terminalChatToDelete = entry;
    Q_EMIT terminalChatToDeleteChanged();
}

void ChatWindowState::confirmTerminalChatDeletion()
{
    if (!m_terminalChatToDelete)
        return;
    // Copied out because closing the dialog resets the optional that holds it. Closing before
    // deleting also means that a second confirmation finds nothing to delete.
    const TerminalChatStore::Entry entry = *m_terminalChatToDelete;
    setTerminalDeletionOpen(false);
    m_viewModel->deleteTerminalChat(entry);
}

void ChatWindowState::showTerminalChats()
{
    const auto panel = TerminalChatStore::accessPanel();
    // The panel may answer after this window is gone, so the callback holds a guarded pointer,
    // which is null by then, and the choice is dropped.
    QPointer<ChatWindowState> self(this);
    FilePicker::Request request;
    request.folder = panel.startFolder;
    request.acceptLabel = panel.buttonTitle;
    request.message = panel.message;
    FilePicker::shared().chooseFolder(request, [self](const QStringList &paths) {
        // An answer without paths is passed on as no folder; of several, only the first counts.
        if (self)
            self->m_viewModel->showTerminalChats(paths.isEmpty() ? std::nullopt : std::optional(paths.constFirst()));
    });
}
