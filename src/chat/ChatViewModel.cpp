/*
 * Builds the view model over its services, connects the objects it owns, and holds the setters for
 * its observed state. Most setters go through update(), which assigns and signals only on a real
 * difference. The constructor forwards those signals to derivedStateChanged and activityChanged,
 * so setting one input also refreshes what is computed from it. Callbacks given to the store, the
 * background tasks and the main agent hold a guarded pointer, and the destructor cancels the runs
 * still going.
 */
#include "chat/ChatViewModel.h"

#include "code/CodeSession.h"
#include "code/CodeSettings.h"
#include "code/TerminalChatStore.h"
#include "code/UndoHistory.h"
#include "agents/AsyncTaskManager.h"
#include "agents/MixOrchestrator.h"
#include "agents/ModelClient.h"
#include "agents/VoduzoWorkspace.h"
#include "access/OwnKeyCoverage.h"
#include "account/GoogleOAuth.h"
#include "core/Async.h"
#include "commands/CustomCommand.h"
#include "connectors/ConnectorRegistry.h"
#include "platform/DesktopOpener.h"
#include "platform/ServerAddress.h"
#include "platform/UserDefaults.h"
#include "store/EffortPreferences.h"
#include "sync/ChatSync.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

// Read once at construction and written by setVoduzoChosen.
const QString voduzoChosenKey = u"voduzo_mode_chosen"_s;
// No longer read; removed at every start.
const QString oldVoduzoKey = u"voduzo_mode_enabled"_s;

// Stores the value and notifies when it differs; true when it did.
template <typename T>
bool update(ChatViewModel *model, T &member, const T &value, void (ChatViewModel::*changed)())
{
    // Staying silent on an equal value lets a handler set the same value again without starting
    // another round of signals.
    if (member == value)
        return false;
    // Assigned before the signal, so handlers read the new value.
    member = value;
    Q_EMIT(model->*changed)();
    return true;
}

} // namespace

// Gathers the application-wide objects. Services holds most of them by reference or plain pointer
// and owns none of those, so they must outlive the view model.
ChatViewModel::Services ChatViewModel::sharedServices()
{
    return Services{
        .defaults = UserDefaults::shared(),
        .sync = ChatSync::shared(),
        .connectors = ConnectorRegistry::shared(),
        .customCommands = CustomCommandStore::shared(),
        .terminalChats = TerminalChatStore::shared(),
        .workspace = VoduzoWorkspace::shared(),
        .session = CodeSession::shared(),
        .undo = UndoHistory::shared(),
        .codeSettings = CodeSettings::shared(),
        .client = ModelClient::shared(),
        .storeContext = nullptr,
        .storeServices = {},
        .keepAwake = &SleepInhibitor::shared(),
        .sleep = sleepFor,
        .opener = &DesktopOpener::shared(),
        .account = &GoogleOAuth::shared(),
        .ownKeys = &OwnKeyCoverage::shared(),
        .serverAddress = ServerAddress::proxyBaseURL(),
        .filePicker = nullptr,
        .copyText =
            [](const QString &text) {
                // The clipboard belongs to a GUI application; under a plain QCoreApplication, or
                // with no application object, copying does nothing.
                if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                    QGuiApplication::clipboard()->setText(text);
            },
    };
}

// The order matters: the store comes before the background tasks, which take its context, and the
// owned objects exist before callbacks and signals are attached to them.
ChatViewModel::ChatViewModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    // The default is filled into a copy, so services() still shows the store services as they were
    // handed in.
    ChatStoreServices storeServices = m_services.storeServices;
    if (!storeServices.sync)
        storeServices.sync = &m_services.sync;
    m_store = std::make_unique<ChatStore>(m_services.storeContext, true, storeServices);
    // Calling an empty std::function throws, so the real wait takes its place.
    if (!m_services.sleep)
        m_services.sleep = sleepFor;
    m_cloudTasks = std::make_unique<AsyncTaskManager>(
        AsyncTaskManager::Services{m_store->context(), m_services.client, m_services.defaults});
    m_orchestrator = makeAgent();
    m_mixOrchestrator = std::make_unique<MixOrchestrator>(m_services.client);
    // Always-on rounds get an agent of their own, so they can go on beside a main run without
    // sharing its state.
    m_alwaysOnAgent = makeAgent();
    m_selectedEffort = EffortPreferences::effort(m_selectedModel, m_services.defaults);
    // The upper bound is excluded: with a greetingCount of 7 the index is 0 to 6.
    m_greetingIndex = int(QRandomGenerator::global()->bounded(greetingCount));

    m_services.defaults.remove(oldVoduzoKey);
    // A choice never stored counts as off.
    m_voduzoChosen = m_services.defaults.boolean(voduzoChosenKey).value_or(false);
    m_mode = storedAppMode(m_services.defaults);

    // Guards the callbacks below, which other objects hold and may call late.
    const QPointer<ChatViewModel> self(this);
    m_store->onRemoteChange = [self] {
        if (self)
            self->adoptRemoteMessages();
    };
    m_cloudTasks->setSavedHistory([self](const CloudTask &task) -> std::optional<QList<ChatMessage>> {
        // None is also the answer for a history not found, so the task manager needs no separate
        // case for a closed window.
        if (!self)
            return std::nullopt;
        return self->savedHistory(task);
    });
    m_cloudTasks->setOnTaskCompleted([self](const CloudTask &task) {
        if (self)
            self->deliverBackgroundReply(task);
    });
    m_cloudTasks->setOnTaskFailed([self](const QString &text) {
        if (self)
            self->setErrorMessage(text);
    });
    m_orchestrator->setOnIntermediateText([self](const QString &text) {
        if (!self)
            return;
        // Saved into the run's own conversation as it is shown, as a side task's texts are, and
        // written to its terminal chat when it has one.
        const AIModel model = self->m_orchestrator->model();
        // The conversation is looked up when the text arrives, not when the callback is set,
        // because this one callback serves each main run on this agent in turn.
        self->deliverAside(text, model, self->m_runConversationID);
        // The flag keeps runs that do not write back as they go out of the terminal chat's file.
        if (self->m_mainRunWritesOnTheWay)
            self->rememberTextOnTheWay(self->m_mainPromptUnwritten, self->m_runConversationID, text, model);
    });
    // Registered once the store exists, because chatSyncApplied reads the stored conversation from
    // it.
    m_services.sync.registerViewer(this, this);

    // Everything the derived state reads.
    const auto derivedInputs = {&ChatViewModel::modeChanged,           &ChatViewModel::voduzoChosenChanged,
                                &ChatViewModel::selectedModelChanged,  &ChatViewModel::pendingAttachmentsChanged,
                                &ChatViewModel::isLoadingChanged,      &ChatViewModel::activeCommandChanged,
                                &ChatViewModel::inputTextChanged};
    // A signal connected to a signal: each input re-emits the shared one. A new input of canSend
    // or the other derived properties must join this list, or the window keeps showing the old
    // value.
    for (const auto signal : derivedInputs)
        connect(this, signal, this, &ChatViewModel::derivedStateChanged);
    // Loading appears in both lists, because it decides the thinking step of the progress card as
    // well as whether Send is offered.
    for (const auto signal : {&ChatViewModel::videoActivityChanged, &ChatViewModel::boardActivityChanged,
                              &ChatViewModel::isLoadingChanged})
        connect(this, signal, this, &ChatViewModel::activityChanged);
    // Only these two runners feed the card; the agents of side tasks and always-on rounds are left
    // unconnected on purpose.
    connect(m_mixOrchestrator.get(), &MixOrchestrator::activityChanged, this, &ChatViewModel::activityChanged);
    connect(m_orchestrator.get(), &AgentOrchestrator::activityChanged, this, &ChatViewModel::activityChanged);
    connect(&m_services.connectors, &ConnectorRegistry::connectorsChanged, this,
            &ChatViewModel::derivedStateChanged);
    connect(&m_services.customCommands, &CustomCommandStore::commandsChanged, this,
            &ChatViewModel::derivedStateChanged);
}

ChatViewModel::~ChatViewModel()
{
    // Every run this window started ends with it; their coroutines find the view model gone.
    if (m_runningTask)
        m_runningTask->cancel();
    // A copy: a run that ends as it is cancelled takes itself off the list.
    const auto sideRunners = m_sideRunners;
    for (const auto &token : sideRunners)
        token.cancel();
    if (m_alwaysOnTask)
        m_alwaysOnTask->cancel();
    // A guarded pointer is cleared only in QObject's own destructor, after the members are gone,
    // so the store's callback is removed while everything still exists.
    m_store->onRemoteChange = nullptr;
}

void ChatViewModel::setSelectedModel(AIModel model)
{
    update(this, m_selectedModel, model, &ChatViewModel::selectedModelChanged);
    // Runs even when the model did not change, so picking the current model again drops an effort
    // set by hand.
    setSelectedEffort(EffortPreferences::effort(model, m_services.defaults));
}

void ChatViewModel::setSelectedEffort(std::optional<ReasoningEffort> effort)
{
    update(this, m_selectedEffort, effort, &ChatViewModel::selectedEffortChanged);
}

// Each real change also emits derivedStateChanged, so canSend is judged anew at every key.
void ChatViewModel::setInputText(const QString &text)
{
    update(this, m_inputText, text, &ChatViewModel::inputTextChanged);
}

void ChatViewModel::setErrorMessage(const std::optional<QString> &message)
{
    update(this, m_errorMessage, message, &ChatViewModel::errorMessageChanged);
    // Clearing skips this. Setting "Stopped.", clearing it and setting it again signals
    // errorMessageChanged three times but lastErrorChanged once.
    if (message)
        update(this, m_lastError, message, &ChatViewModel::lastErrorChanged);
}

void ChatViewModel::setVoduzoChosen(bool chosen)
{
    update(this, m_voduzoChosen, chosen, &ChatViewModel::voduzoChosenChanged);
    // Written even without a change, so a first explicit "off" is stored although the member was
    // already false.
    m_services.defaults.set(voduzoChosenKey, chosen);
}

void ChatViewModel::setMode(AppMode mode)
{
    update(this, m_mode, mode, &ChatViewModel::modeChanged);
    storeAppMode(mode, m_services.defaults);
    // Chips and terminal chats exist only in Code mode. Leaving it drops the chip but keeps the
    // typed text, and a stored conversation stays open while a terminal chat gives way to a new
    // one.
    if (mode == AppMode::Code)
        return;
    setActiveCommand(std::nullopt);
    if (m_terminalChat)
        newChat();
}

// Leaves the composer's text alone; callers that turn text into a chip, or back, set both.
void ChatViewModel::setActiveCommand(const std::optional<SlashCommand> &command)
{
    update(this, m_activeCommand, command, &ChatViewModel::activeCommandChanged);
}

void ChatViewModel::setCustomTitle(const std::optional<QString> &title)
{
    update(this, m_customTitle, title, &ChatViewModel::customTitleChanged);
}

void ChatViewModel::setContextSummary(const std::optional<ContextSummary> &summary)
{
    update(this, m_contextSummary, summary, &ChatViewModel::contextSummaryChanged);
}

void ChatViewModel::setModelPickerPending(bool pending)
{
    update(this, m_modelPickerPending, pending, &ChatViewModel::modelPickerPendingChanged);
}

void ChatViewModel::setResumePickerPending(bool pending)
{
    update(this, m_resumePickerPending, pending, &ChatViewModel::resumePickerPendingChanged);
}

void ChatViewModel::setReviewPending(bool pending)
{
    update(this, m_reviewPending, pending, &ChatViewModel::reviewPendingChanged);
}

// The id is compared along with the prompt, so the same words asked again under a new id still
// signal.
void ChatViewModel::setPendingVideo(const std::optional<PendingVideo> &video)
{
    update(this, m_pendingVideo, video, &ChatViewModel::pendingVideoChanged);
}

void ChatViewModel::setMessages(QList<ChatMessage> messages)
{
    update(this, m_messages, messages, &ChatViewModel::messagesChanged);
}

// Signals without comparing, since an added message is always a change. It does not save; callers
// call persist() afterwards.
void ChatViewModel::appendMessage(const ChatMessage &message)
{
    m_messages.append(message);
    Q_EMIT messagesChanged();
}

void ChatViewModel::setPendingAttachments(QStringList names)
{
    update(this, m_pendingAttachments, names, &ChatViewModel::pendingAttachmentsChanged);
}

void ChatViewModel::setIsLoading(bool loading)
{
    update(this, m_isLoading, loading, &ChatViewModel::isLoadingChanged);
}

void ChatViewModel::setPendingPlan(const std::optional<PendingPlan> &plan)
{
    update(this, m_pendingPlan, plan, &ChatViewModel::pendingPlanChanged);
}

// Tokens are compared by update() here and by endMainRun, which clears the handle only when it is
// the ending run's own.
void ChatViewModel::setRunningTask(const std::optional<CancellationToken> &task)
{
    update(this, m_runningTask, task, &ChatViewModel::runningTaskChanged);
}

// The id is not reset when a main run ends, which is why isBusy looks at m_isLoading beside it.
void ChatViewModel::setRunConversationID(const std::optional<QUuid> &id)
{
    update(this, m_runConversationID, id, &ChatViewModel::runConversationIDChanged);
}

// Changes the id alone; the messages, title and summary have setters of their own and must be
// brought into step by the caller.
void ChatViewModel::setCurrentConversationID(const std::optional<QUuid> &id)
{
    update(this, m_currentConversationID, id, &ChatViewModel::currentConversationIDChanged);
}

void ChatViewModel::setGreetingIndex(int index)
{
    update(this, m_greetingIndex, index, &ChatViewModel::greetingIndexChanged);
}

// Likewise changes neither the shown messages nor the current conversation id.
void ChatViewModel::setTerminalChat(const std::optional<TerminalChat> &chat)
{
    update(this, m_terminalChat, chat, &ChatViewModel::terminalChatChanged);
}
