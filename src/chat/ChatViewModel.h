#pragma once

#include "agents/AgentActivity.h"
#include "agents/AgentOrchestrator.h"
#include "chat/AgentRunFrame.h"
#include "chat/MediaGeneration.h"
#include "code/TerminalChat.h"
#include "code/TerminalChatStore.h"
#include "code/UndoRestore.h"
#include "commands/CodeUIRequest.h"
#include "commands/HelpDeskReplies.h"
#include "commands/ProjectFileCalls.h"
#include "commands/ReviewReplies.h"
#include "commands/SessionReplies.h"
#include "commands/SlashCommand.h"
#include "core/Cancellation.h"
#include "core/Errors.h"
#include "media/VideoLength.h"
#include "platform/SleepInhibitor.h"
#include "store/AIModel.h"
#include "store/AppMode.h"
#include "store/ChatMessage.h"
#include "store/ChatStore.h"
#include "store/Conversation.h"
#include "sync/ChatSyncViewer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AsyncTaskManager;
class ChatSync;
class CloudTask;
class CodeSession;
class CodeSettings;
struct CustomCommand;
class ConnectorRegistry;
class CustomCommandStore;
class DesktopOpener;
class FilePicker;
class GoogleOAuth;
class MixOrchestrator;
class ModelClient;
class OwnKeyCoverage;
class QImageReader;
class UndoHistory;
class UserDefaults;
class VoduzoWorkspace;

// The one object behind a chat window: the open conversation, the composer's state, and every run
// a send becomes, with its reply delivered into the conversation it belongs to and into the store.
// Main thread. The window creates it and keeps it for its life; destroying it cancels every run
// it started.
// Not final: QML derives its element type from it.
class ChatViewModel : public QObject, public ChatSyncViewer
{
    Q_OBJECT
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is no notice.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(bool voduzoChosen READ voduzoChosen WRITE setVoduzoChosen NOTIFY voduzoChosenChanged)
    Q_PROPERTY(QStringList pendingAttachments READ pendingAttachments NOTIFY pendingAttachmentsChanged)
    Q_PROPERTY(int greetingIndex READ greetingIndex NOTIFY greetingIndexChanged)
    Q_PROPERTY(bool modelPickerPending READ modelPickerPending WRITE setModelPickerPending NOTIFY
                   modelPickerPendingChanged)
    Q_PROPERTY(bool resumePickerPending READ resumePickerPending WRITE setResumePickerPending NOTIFY
                   resumePickerPendingChanged)
    Q_PROPERTY(bool reviewPending READ reviewPending WRITE setReviewPending NOTIFY reviewPendingChanged)
    Q_PROPERTY(bool toolsEnabled READ toolsEnabled NOTIFY derivedStateChanged)
    Q_PROPERTY(bool canAttachPhotos READ canAttachPhotos NOTIFY derivedStateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY derivedStateChanged)
    Q_PROPERTY(bool composerRunsAlongside READ composerRunsAlongside NOTIFY derivedStateChanged)
    // Empty when photos may be attached.
    Q_PROPERTY(QString attachUnavailableReason READ attachUnavailableReasonText NOTIFY derivedStateChanged)
    Q_PROPERTY(bool canUseCloud READ canUseCloud NOTIFY derivedStateChanged)
    // Empty when the background send is offered.
    Q_PROPERTY(QString cloudDisabledReason READ cloudDisabledReasonText NOTIFY derivedStateChanged)
    // The open conversation's or terminal chat's id; empty for none.
    Q_PROPERTY(QString currentConversation READ currentConversationText NOTIFY currentConversationIDChanged)

public:
    // A job run as the window's main run; it stops at its next await once the token is cancelled.
    using Job = std::function<QCoro::Task<>(CancellationToken)>;

    // The services the view model works with; tests hand in their own.
    struct Services {
        UserDefaults &defaults;
        ChatSync &sync;
        ConnectorRegistry &connectors;
        CustomCommandStore &customCommands;
        TerminalChatStore &terminalChats;
        VoduzoWorkspace &workspace;
        CodeSession &session;
        UndoHistory &undo;
        CodeSettings &codeSettings;
        // The model calls of the agents, Vor and background tasks.
        ModelClient &client;
        // How long a finished agent step stays on screen.
        std::chrono::milliseconds agentStepPause{450};
        // The store is made over this context (the shared database's main context when none),
        // with these services and with change reporting on.
        ModelContext *storeContext = nullptr;
        ChatStoreServices storeServices;
        // Keeps the computer awake while always-on Voduzo works; none keeps nothing awake.
        SleepInhibitor *keepAwake = nullptr;
        // The waits of the always-on loop; none waits for real (sleepFor).
        std::function<QCoro::Task<>(std::chrono::milliseconds, CancellationToken)> sleep = {};
        // The project-file work of /files, /read and /search.
        ProjectFileCalls projectFiles = ProjectFileCalls::real();
        // Opens files and addresses on the desktop; none opens nothing.
        DesktopOpener *opener = nullptr;
        // The sign-in session; none: nobody is signed in.
        GoogleOAuth *account = nullptr;
        // The own keys in force; none: no own keys.
        OwnKeyCoverage *ownKeys = nullptr;
        // The Vantry server's address; empty when there is none.
        QString serverAddress = {};
        // The file and folder panels; none: every panel is cancelled.
        FilePicker *filePicker = nullptr;
        // Puts plain text on the clipboard; none copies nothing.
        std::function<void(const QString &)> copyText = {};
    };
    [[nodiscard]] static Services sharedServices();

    // A video prompt waiting for the user to choose its length; dropping it sends nothing.
    struct PendingVideo {
        QUuid id;
        QString prompt;
        bool operator==(const PendingVideo &) const = default;
    };

    // The limit of pending photos per message.
    static constexpr int photoLimit = 5;
    // The longest video a prompt may ask for, in seconds; the same for every video model.
    static constexpr int longestVideo = 30;
    static constexpr int greetingCount = 7;

    explicit ChatViewModel(Services services = sharedServices(), QObject *parent = nullptr);
    ~ChatViewModel() override;

    // The services it was made with; the window reaches the shared ones through them.
    [[nodiscard]] const Services &services() const { return m_services; }

    // Observed state.
    [[nodiscard]] const QList<ChatMessage> &messages() const { return m_messages; }
    [[nodiscard]] AIModel selectedModel() const { return m_selectedModel; }
    // Also for the model already selected: the effort goes back to that model's saved preference.
    void setSelectedModel(AIModel model);
    [[nodiscard]] std::optional<ReasoningEffort> selectedEffort() const { return m_selectedEffort; }
    void setSelectedEffort(std::optional<ReasoningEffort> effort);
    [[nodiscard]] const QStringList &pendingAttachments() const { return m_pendingAttachments; }
    void setPendingAttachments(QStringList names);
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] const QString &inputText() const { return m_inputText; }
    void setInputText(const QString &text);
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // A text is also kept as lastError; clearing leaves lastError as it is.
    void setErrorMessage(const std::optional<QString> &message);
    [[nodiscard]] const std::optional<QString> &lastError() const { return m_lastError; }
    [[nodiscard]] bool voduzoChosen() const { return m_voduzoChosen; }
    void setVoduzoChosen(bool chosen);
    [[nodiscard]] AppMode mode() const { return m_mode; }
    void setMode(AppMode mode);
    [[nodiscard]] const std::optional<SlashCommand> &activeCommand() const { return m_activeCommand; }
    void setActiveCommand(const std::optional<SlashCommand> &command);
    [[nodiscard]] const std::optional<PendingPlan> &pendingPlan() const { return m_pendingPlan; }
    // The progress card above the composer (activityChanged): a video in parts, a review board,
    // Vor or the main agent, else a thinking step while the main run waits. Side tasks and
    // always-on rounds never show here.
    [[nodiscard]] std::optional<AgentActivity> activity() const;
    // The main run's handle: cancelling it stops the run.
    [[nodiscard]] const std::optional<CancellationToken> &runningTask() const { return m_runningTask; }
    [[nodiscard]] const std::optional<QUuid> &runConversationID() const { return m_runConversationID; }
    [[nodiscard]] ChatStore &store() const { return *m_store; }
    // What the Code-mode bars read beside the view model.
    [[nodiscard]] VoduzoWorkspace &workspace() const { return m_services.workspace; }
    [[nodiscard]] CodeSettings &codeSettings() const { return m_services.codeSettings; }
    [[nodiscard]] const std::optional<QUuid> &currentConversationID() const { return m_currentConversationID; }
    [[nodiscard]] int greetingIndex() const { return m_greetingIndex; }
    [[nodiscard]] const std::optional<TerminalChat> &terminalChat() const { return m_terminalChat; }
    [[nodiscard]] const std::optional<QString> &customTitle() const { return m_customTitle; }
    void setCustomTitle(const std::optional<QString> &title);
    [[nodiscard]] const std::optional<ContextSummary> &contextSummary() const { return m_contextSummary; }
    void setContextSummary(const std::optional<ContextSummary> &summary);
    [[nodiscard]] bool modelPickerPending() const { return m_modelPickerPending; }
    void setModelPickerPending(bool pending);
    [[nodiscard]] bool resumePickerPending() const { return m_resumePickerPending; }
    void setResumePickerPending(bool pending);
    [[nodiscard]] bool reviewPending() const { return m_reviewPending; }
    void setReviewPending(bool pending);
    [[nodiscard]] const std::optional<PendingVideo> &pendingVideo() const { return m_pendingVideo; }
    void setPendingVideo(const std::optional<PendingVideo> &video);
    // Set by the window; commands call it to open settings, connectors, sign-in or sign-out.
    std::function<void(CodeUIRequest)> onUIRequest;

    // Collaborators made with the view model.
    // The window's background requests.
    [[nodiscard]] AsyncTaskManager &cloudTasks() const { return *m_cloudTasks; }
    // The agent of the main run.
    [[nodiscard]] AgentOrchestrator &orchestrator() const { return *m_orchestrator; }
    // The Vor runner of the main run.
    [[nodiscard]] MixOrchestrator &mixOrchestrator() const { return *m_mixOrchestrator; }
    // The agent of always-on rounds only.
    [[nodiscard]] AgentOrchestrator &alwaysOnAgent() const { return *m_alwaysOnAgent; }
    // The progress of a multi-lane review run; set by the review commands.
    [[nodiscard]] const std::optional<AgentActivity> &boardActivity() const { return m_boardActivity; }
    void setBoardActivity(const std::optional<AgentActivity> &activity);

    // Derived state (derivedStateChanged).
    // Whether a request runs as an agent with local tools: code mode always, chat mode when
    // Voduzo is chosen, the media modes never.
    [[nodiscard]] bool toolsEnabled() const;
    // The model of work that cannot run on Vor.
    [[nodiscard]] AIModel directModel() const;
    [[nodiscard]] QList<SlashCommand> availableCommands() const;
    // The "/" menu for the composer text.
    [[nodiscard]] QList<SlashCommand> slashSuggestions() const;
    [[nodiscard]] std::optional<QString> attachUnavailableReason() const;
    [[nodiscard]] bool canAttachPhotos() const;

    // Conversations.
    // Opens the stored conversation, or in code mode the terminal chat, with that id.
    Q_INVOKABLE void select(const QUuid &conversationID);
    void open(const Conversation &conversation);
    void openTerminalChat(const TerminalChat &chat);
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void deleteConversation(const QUuid &conversationID);
    // Deletes the terminal app's chat file; a failure becomes the error message and the chat
    // stays. The open chat deleted gives way to a new chat.
    void deleteTerminalChat(const TerminalChatStore::Entry &entry);
    // The folder the user picked to show the terminal app's chats (none when cancelled); a folder
    // without them becomes the error message.
    void showTerminalChats(const std::optional<QString> &pickedFolder);
    // Saves the open conversation; a new chat of local lines only waits for a forced save.
    void persist(bool force);
    // Into the open conversation when the target is it (or none), else into the stored one.
    void deliver(const ChatMessage &message, const std::optional<QUuid> &conversationID);
    // Shows the text under the composer only while that conversation is open.
    void report(const QString &text, const std::optional<QUuid> &conversationID);
    Q_INVOKABLE void resetEffort();
    Q_INVOKABLE void attachPhotos(const QStringList &paths);
    Q_INVOKABLE void removeAttachment(const QString &name);
    // The history of a background task's conversation up to its prompt; none when not found.
    [[nodiscard]] std::optional<QList<ChatMessage>> savedHistory(const CloudTask &task);
    // Posts a finished background task's reply into its conversation.
    void deliverBackgroundReply(const CloudTask &task);

    // Plan mode.
    // The run of a "/plan" request: asks for a plan without tools, posts it into the run's
    // conversation and, while that conversation is the open one, keeps it pending.
    QCoro::Task<> draftPlan(QString request, QList<ChatMessage> history, CancellationToken token);
    // Runs the pending plan as an agent task in the main run; nothing while a run goes on.
    Q_INVOKABLE void approvePlan();
    Q_INVOKABLE void rejectPlan();

    // Background requests.
    // A plain chat request (chat mode, Voduzo off, no photos) may go to the background.
    [[nodiscard]] bool canUseCloud() const;
    // Why it may not; none when it may.
    [[nodiscard]] std::optional<QString> cloudDisabledReason() const;
    // Adds the composer's text to the conversation and hands it to the background task manager.
    Q_INVOKABLE void sendToCloud();

    // Media requests.
    [[nodiscard]] ImageModel selectedImageModel() const { return m_selectedImageModel; }
    void setSelectedImageModel(ImageModel model);
    [[nodiscard]] VideoModel selectedVideoModel() const { return m_selectedVideoModel; }
    void setSelectedVideoModel(VideoModel model);
    // The parts of a video of two or more parts while it is made.
    [[nodiscard]] const std::optional<AgentActivity> &videoActivity() const { return m_videoActivity; }
    void setMediaGeneration(MediaGeneration generation) { m_media = std::move(generation); }
    // The send pipeline's photo mode: one picture from the prompt, as the main run.
    void generateImage(const QString &prompt);
    // The send pipeline's video mode: opens the length sheet for the prompt.
    void askForVideoLength(const QString &prompt);
    // The length sheet's check of the typed number (none when it is not a whole number).
    [[nodiscard]] VideoLength::Verdict videoVerdict(std::optional<int> seconds) const;
    // The length sheet's "Make video": closes the sheet and starts the video when the length is allowed.
    void makeVideo(int seconds);
    // The part list of a video in work on part `current` (the number of parts while joining); none
    // for a single part.
    [[nodiscard]] static std::optional<AgentActivity> videoProgress(const VideoLength::Plan &plan, VideoModel model,
                                                                    int current);

    // Sync side.
    [[nodiscard]] bool isBusy(const QUuid &id) const override;
    void chatSyncApplied(const QSet<QUuid> &changed, const QSet<QUuid> &deleted) override;

    // Runs.
    // Shows the line as the user's message and runs the job as the main run.
    void runTask(const QString &showing, bool local, Job job);
    // The window's stop control: cancels the main run.
    Q_INVOKABLE void stopRun();
    void stopSideTasks();

    // Side tasks (/btw): agent runs beside the main run, each on an agent of its own.
    struct SideTask {
        QUuid id;
        // The request as typed after /btw.
        QString prompt;
        // Made for this side task alone; its activity is what the window shows for the row.
        std::shared_ptr<AgentOrchestrator> agent;
        bool operator==(const SideTask &) const = default;
    };
    // Running side tasks, in the order they were started.
    [[nodiscard]] const QList<SideTask> &sideTasks() const { return m_sideTasks; }
    // Starts a side task on the request in the open conversation; refused (in the error line) when
    // it is empty or the limit is running.
    void startSideTask(const QString &text);
    // Cancels that side task; it leaves the list when its run has ended.
    Q_INVOKABLE void stopSideTask(const QUuid &id);

    // Always-on Voduzo: rounds of agent runs toward a standing goal until it is turned off.
    struct AlwaysOn {
        struct Working {
            bool operator==(const Working &) const = default;
        };
        struct Waiting {
            QDateTime until;
            bool operator==(const Waiting &) const = default;
        };
        using State = std::variant<Working, Waiting>;

        QString goal;
        // The conversation open at the start: rounds read their history from it and write into it.
        std::optional<QUuid> conversationID;
        // Rounds begun so far.
        int round = 0;
        State state = Working{};
        bool operator==(const AlwaysOn &) const = default;
    };
    // None while off.
    [[nodiscard]] const std::optional<AlwaysOn> &alwaysOn() const { return m_alwaysOn; }
    // The text after /voduzo: a goal starts the mode, an off word (or nothing) ends it.
    void toggleAlwaysOn(const QString &text);
    // Ends the mode with a message in its conversation; a reason says the loop ended it.
    void stopAlwaysOn(const std::optional<QString> &reason);
    // The window's "Turn off".
    Q_INVOKABLE void stopAlwaysOn() { stopAlwaysOn(std::nullopt); }

    // Commands side.
    // The history sent with a request from the open conversation.
    [[nodiscard]] QList<ChatMessage> modelHistory() const;
    // Re-reads the open terminal chat and follows its folder; false (with a notice) when the send
    // cannot go on. True when no terminal chat is open.
    bool prepareTerminalChat();
    // The open terminal chat as its file holds it now (followed on screen unless a run is going
    // on); none when no terminal chat is open or its file cannot be read.
    std::optional<TerminalChat> refreshTerminalChat();
    // Makes the chat's folder the Voduzo folder where it can; false (with a notice) when the chat
    // cannot carry on.
    bool useTerminalFolder(const TerminalChat &chat);
    // One row of the recent-chat list (the resume sheet and "/resume").
    struct RecentChat {
        QUuid id;
        QString title;
        QDateTime updated;
        // "12 messages", or "3 exchanges · ~/project" for a terminal chat.
        QString detail;
        bool isTerminal = false;
    };
    // Stored conversations and terminal chats, each id once (a stored one wins), newest first.
    [[nodiscard]] QList<RecentChat> recentChats(qsizetype limit);
    // The same rows for the views: maps with id (text), title, updated, when ("3 hours ago"),
    // detail and isTerminal.
    Q_INVOKABLE QVariantList recentChatRows(int limit);
    // The resume sheet's choice: closes the sheet, then opens the chat with that id.
    Q_INVOKABLE void resumeChat(const QString &id);
    // The Code model sheet's choice: closes the sheet, and a model other than the selected one is
    // selected with a local "/model" reply.
    void pickModel(AIModel model);
    // The same by the model's slug, for the views; an unknown slug only closes the sheet.
    Q_INVOKABLE void pickModelNamed(const QString &slug);
    // Appends the exchange to the terminal app's chat with that id; nothing for other ids. An empty
    // prompt adds the answer alone (its question is there already).
    void rememberInTerminalChat(const std::optional<QUuid> &conversationID, const QString &prompt,
                                const QString &answer, AIModel model, const QStringList &actions);

    // Model, account and session commands.
    // "/login": signs in through the window, or says who is signed in.
    void logIn();
    // "/model": the model named, or the model sheet without a name.
    void chooseModel(const QString &argument);
    // "/effort": the selected model's reasoning effort.
    void changeEffort(const QString &argument);
    [[nodiscard]] QString whoAmI() const;
    [[nodiscard]] QString statusReport() const;
    [[nodiscard]] QString statsReport() const;
    [[nodiscard]] QString costReport() const;
    [[nodiscard]] QString tasksReport() const;
    [[nodiscard]] static QString versionReport();
    // The version and build number ("?" for a missing part).
    [[nodiscard]] static QString appVersion();

    // Settings commands.
    void statusLine(const QString &argument);
    void theme(const QString &argument);
    void accent(const QString &argument);
    void sandbox(const QString &argument);
    // "/add-dir": a further folder for the agent, typed or chosen in the folder panel; "clear"
    // removes them all.
    void addFolder(const QString &argument);

    // Compaction, context and memory commands.
    // "/compact": a model summarises the chat, and later requests send the summary instead.
    void compact(const QString &keep);
    // The "/context" and "/history" replies; the counting runs off the main thread.
    [[nodiscard]] QCoro::Task<QString> contextReport();
    [[nodiscard]] QCoro::Task<QString> historyReport(QString argument);
    // Forgets the last exchanges (never those a summary covers); how many were removed. In a
    // terminal chat whose file cannot be written it forgets nothing and throws the store's error.
    qint64 rewindExchanges(qint64 count);
    // "/rewind [how many]": forgets and says how many, or why nothing was.
    void rewind(const QString &argument);
    // "/memory": shows, adds to or opens the memory files.
    void memory(const QString &argument);

    // Conversation commands.
    void rename(const QString &argument);
    // Opens the chat of that row of the recent list, else the resume sheet; leaves no line.
    void resume(const QString &argument);
    // Sends the last prompt again, after forgetting its exchange.
    void retry();
    void copyLastAnswer();
    // Project memory.
    // "/init": the agent drafts VANTRY.md for the Voduzo folder without changing anything; the file
    // is then written as the sandbox mode allows, as the main run.
    void initProjectNotes();
    // VANTRY.md in the agent's reply: the lines between the first "```markdown" (or "```md") line
    // and the last fence line of the whole reply, trimmed, with one final newline; without such a
    // pair, the whole trimmed reply when it starts with "# ". None when that leaves nothing.
    [[nodiscard]] static std::optional<QString> markdownFile(const QString &reply);

    // Connector, diagnostics and help-desk commands.
    // "/connectors": the sheet; "add <app>" starts the app's browser sign-in; "refresh" names the
    // connected apps.
    void manageConnectors(const QString &argument);
    // "/doctor": the checklist, posted when its checks are done.
    void doctor(const QString &argument);
    // The checks of /doctor and /bug, in their fixed order; refreshes the connectors.
    QCoro::Task<QList<HelpDeskReplies::Check>> doctorChecks();
    // "/bug": the checks, versions and settings as a mail to support, and shown for copying.
    void bugReport(const QString &text);
    // "/feedback": a mail to support with the text.
    void feedback(const QString &text);
    // "/update": the download page in the browser.
    void openDownloadPage();
    // "/terminal-setup": whether and where the terminal app is installed, and how to install it.
    void terminalSetup(const QString &argument);
    static QCoro::Task<QString> terminalSetupReport();
    // The same, looking for the terminal app at these places in order.
    static QCoro::Task<QString> terminalSetupReport(QStringList candidates);

    // The reply protocol of commands: the command line and its reply are local lines, saved with
    // the chat and never sent to a model.
    // The reply known at once.
    void answer(const SlashCommand &command, const QString &argument, const QString &reply);
    // The reply computed by a task; it lands in the chat the command was typed in. An empty text
    // posts nothing.
    void answerLater(const SlashCommand &command, const QString &argument,
                     std::function<QCoro::Task<QString>()> reply);
    // A further local line into the main run's conversation; not saved here.
    void note(const QString &text);
    // The open chat's title as the user sees it.
    [[nodiscard]] QString currentTitle() const;

    // Commands answered here.
    // Shows the typed command as the user's line: "/" + its word, and the argument after a space.
    void echo(const SlashCommand &command, const QString &argument, bool local);
    [[nodiscard]] static ChatMessage commandLine(const SlashCommand &command, const QString &argument, bool local);
    // The chat a command was typed in, for a reply that comes later: its id, and which of the chats
    // opened in the window it was, as one never saved has no id.
    struct TypedIn {
        std::optional<QUuid> conversationID;
        quint64 opening = 0;
    };
    [[nodiscard]] TypedIn typedIn() const;
    // answer() in the chat the command was typed in, also when another one is open by now; nothing
    // when that chat was never saved and is no longer shown.
    void answerIn(const TypedIn &chat, const SlashCommand &command, const QString &argument, const QString &reply);
    // A local reply computed later, into the chat its command was typed in, saved as answer() saves.
    void deliverLocalReply(const TypedIn &chat, const QString &reply);
    // "/command-creation" without text: the user's own commands.
    void listCustomCommands();
    // "/undo" and "/diagnostics"; other commands are ignored.
    void runLocalCommand(CodeCommand command, const QString &argument);
    // The reply to a newly made own command.
    [[nodiscard]] static QString describeNew(const CustomCommand &command, bool replaced);
    // The reply to "/undo".
    [[nodiscard]] static QString describe(const std::optional<UndoReport> &report);
    // Names in bold, joined with commas and a last "and".
    [[nodiscard]] static QString list(const QStringList &names);
    // "/simplify" without text: the newest answer again, in plain English, as the main run.
    void simplifyLastAnswer();
    // "/review-html": asks the window for the review-model sheet when the chat made something.
    void startReview();
    // The review-model sheet's choice: builds the review page with that model as the main run.
    void buildReview(AIModel model);
    // "/command-creation": a model designs an own command from the description; none lists them.
    void createCommand(const QString &description);
    // A model reply that holds no review page.
    class ReviewError final : public VantryError
    {
    public:
        explicit ReviewError(const QString &modelName);
    };
    // The instruction that asks for explanations in plain English.
    [[nodiscard]] static const QString &plainEnglishRule();

    // Export, branch and the project's files.
    // "/export": the open chat as a Markdown transcript, to the path given inside the Voduzo folder
    // or through the save panel.
    void exportChat(const QString &path);
    // "/branch": a copy of the open chat under the name (its title + " (branch)" when empty),
    // opened with a note; the source stays as it is.
    void branch(const QString &name);
    // "/files", "/read" and "/search": answered later, the files read off the main thread.
    void listFiles(const QString &folder);
    void readFile(const QString &file);
    void searchFiles(const QString &text);

    // Reviews of the project's pending changes, and batches.
    // Changes to show: the diff, one status line per changed file, and whether both came from git.
    struct FoundChanges {
        QString diff;
        QString status;
        bool fromGit = false;
        bool operator==(const FoundChanges &) const = default;
    };
    // Nothing to show, and why, worded for the user.
    struct NoChanges {
        QString reason;
        bool operator==(const NoChanges &) const = default;
    };
    using PendingChanges = std::variant<FoundChanges, NoChanges>;
    // The Voduzo folder's uncommitted git changes; where git does not run there, the file changes
    // the tasks of that conversation recorded. Never throws.
    QCoro::Task<PendingChanges> pendingChanges(std::optional<QUuid> conversationID);
    // "/diff": the pending changes, or one file's part of them; answered later.
    void showDiff(const QString &file);
    // "/review" and "/security-review": the agent reviews the changes read-only, as the main run.
    void reviewChanges(const QString &focus);
    void securityReview(const QString &area);
    // "/code-review": three reviewers at once, their reports joined in lane order, as the main run.
    void codeReview();
    // The three lanes with their rows in boardActivity; one report per lane, in lane order. Only a
    // stop is thrown.
    QCoro::Task<QStringList> reviewBoard(QString diff, QString status, AIModel model,
                                         std::optional<ReasoningEffort> effort, CancellationToken token);
    // One lane's report: one model call without tools. A failure other than a stop becomes the report.
    static QCoro::Task<QString> review(ModelClient &client, ReviewReplies::Reviewer lane, QString diff, QString status,
                                       AIModel model, std::optional<ReasoningEffort> effort, CancellationToken token);
    // "/batch": the prompts of the named file, or of one chosen in the panel, as agent tasks in turn.
    void batch(const QString &argument);

    // The send pipeline.
    // Send: the composer's text, chip and photos become exactly one outcome.
    Q_INVOKABLE void sendMessage();
    // A command typed at the start of the composer becomes the chip once a space follows it.
    Q_INVOKABLE void syncTypedCommand();
    // The chip back into typed text.
    Q_INVOKABLE void releaseCommand();
    [[nodiscard]] bool canSend() const;
    // Whether the composer's command may run beside a running task.
    [[nodiscard]] bool composerRunsAlongside() const;
    // Answers a built-in command; false when the text goes on to a model (/plan and /simplify with
    // a request).
    bool runBuiltIn(CodeCommand command, const QString &argument);

Q_SIGNALS:
    void messagesChanged();
    void selectedModelChanged();
    void selectedEffortChanged();
    void pendingAttachmentsChanged();
    void isLoadingChanged();
    void inputTextChanged();
    void errorMessageChanged();
    void lastErrorChanged();
    void voduzoChosenChanged();
    void modeChanged();
    void activeCommandChanged();
    void pendingPlanChanged();
    void runningTaskChanged();
    void activityChanged();
    void runConversationIDChanged();
    void currentConversationIDChanged();
    void greetingIndexChanged();
    void terminalChatChanged();
    void customTitleChanged();
    void contextSummaryChanged();
    void modelPickerPendingChanged();
    void resumePickerPendingChanged();
    void reviewPendingChanged();
    void selectedImageModelChanged();
    void selectedVideoModelChanged();
    void pendingVideoChanged();
    void videoActivityChanged();
    void boardActivityChanged();
    // One of the inputs of the derived state changed.
    void derivedStateChanged();
    void sideTasksChanged();
    void alwaysOnChanged();

private:
    [[nodiscard]] ChatKind chatKind() const;

    // Agent runs.
    // An agent run framed as every agent run of this window: `directModel`, with `selectedEffort`
    // only when that is the selected model; the scope and, with tools on, an undo checkpoint in
    // the conversation and, in code mode, the sandbox setting and the project memory. Callers set
    // the prompt, history, attachments and options, and may change what they need to.
    [[nodiscard]] AgentRunFrame agentRunFrame(const QString &title, const std::optional<QUuid> &conversationID,
                                              bool toolsOn) const;
    // Runs the framed task on the agent (see runFramedAgent); the record and checkpoint are closed
    // even when the view model is gone by the end.
    QCoro::Task<AgentTaskOutcome> runAgent(AgentOrchestrator &agent, AgentRunFrame frame, CancellationToken token);
    [[nodiscard]] AgentRunFrameServices agentRunServices() const;
    // A new agent over this window's services.
    [[nodiscard]] std::unique_ptr<AgentOrchestrator> makeAgent();
    [[nodiscard]] QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] QString lastErrorText() const { return m_lastError.value_or(QString()); }
    [[nodiscard]] QString currentConversationText() const;
    [[nodiscard]] QString attachUnavailableReasonText() const { return attachUnavailableReason().value_or(QString()); }

    void setMessages(QList<ChatMessage> messages);
    void appendMessage(const ChatMessage &message);
    void setIsLoading(bool loading);
    void setPendingPlan(const std::optional<PendingPlan> &plan);
    void setRunningTask(const std::optional<CancellationToken> &task);
    void setRunConversationID(const std::optional<QUuid> &id);
    void setCurrentConversationID(const std::optional<QUuid> &id);
    void setGreetingIndex(int index);
    void setTerminalChat(const std::optional<TerminalChat> &chat);
    void drawGreeting();
    void clearConversation();
    void cancelMainRun();
    // Cancels the main run, the side tasks and the always-on run that write into that chat.
    void stopRunsWritingInto(const QUuid &conversationID);

    // Attaches up to the free slots: `save(i)` stores candidate i and gives its file name.
    void attach(int count, const std::function<std::optional<QString>(int)> &save);
    void adoptRemoteMessages();
    QCoro::Task<> answerLocally(CodeCommand command, TypedIn chat);
    // Dispatch helpers of built-in commands.
    void clearComposer();
    void requestUI(CodeUIRequest request);
    QCoro::Task<> awaitReply(std::function<QCoro::Task<QString>()> reply, TypedIn chat);
    // Export and branch helpers.
    // The open chat's transcript; none for a stored chat without a turn to show.
    [[nodiscard]] std::optional<QString> transcript();
    // Writes the transcript taken when the command was typed, and answers in that chat.
    void saveTranscriptChosen(const QString &argument, const QString &path, const QString &text,
                              const TypedIn &chat);
    void branchTerminalChat(const QString &argument);
    // Review helpers.
    [[nodiscard]] std::optional<FoundChanges> recordedChanges(const QString &folder,
                                                              const std::optional<QUuid> &conversationID) const;
    QCoro::Task<> reviewJob(QString focus, QList<ChatMessage> history, CancellationToken token);
    QCoro::Task<> securityJob(QString area, QList<ChatMessage> history, CancellationToken token);
    // The review's agent run, read-only, with its answer delivered.
    QCoro::Task<> runReview(QString title, QString prompt, QList<ChatMessage> history, QString instructions,
                            CancellationToken token);
    QCoro::Task<> codeReviewJob(AIModel model, std::optional<ReasoningEffort> effort, CancellationToken token);
    // Reads the prompts off the main thread, then starts the batch; `argument` is the file as typed.
    QCoro::Task<> readThenRunBatch(std::function<QString()> reading, QString name, QString argument);
    QCoro::Task<> batchRun(QStringList prompts, CancellationToken token);
    // The "/connectors add" reply once the sign-in page is open, or why it could not start.
    QCoro::Task<QString> startConnectorSignIn(QString slug);
    // The signed-in account as the commands show it.
    [[nodiscard]] std::optional<SessionReplies::Account> signedInAccount() const;
    // Adds the chosen folder after judging its real path; `argument` is the command's as typed.
    void addChosenFolder(const QString &argument, const QString &candidate);
    // What a /compact run needs, taken when the command was typed.
    struct Summarising {
        AIModel model = AIModel::GptOSS120B;
        QJsonArray messages;
        qint64 historyCharacters = 0;
        qint64 exchanges = 0;
        // The last message shown then; none for an empty chat.
        std::optional<QUuid> through;
        std::optional<QUuid> terminalChatID;
        // The terminal chat's turns the summary stands for.
        QList<TerminalChat::Turn> terminalTurns;
    };
    QCoro::Task<> summarise(Summarising run, CancellationToken token);
    // The first message /rewind and /retry may take back: the one after the summary's last.
    [[nodiscard]] qsizetype rewindFloor() const;

    // What one send hands to its run.
    struct RunInputs {
        std::optional<SlashCommand> command;
        // The trimmed composer text (a command's argument).
        QString text;
        // Taken before the user's message was appended.
        QList<ChatMessage> history;
        std::optional<AgentOrchestrator::RunOptions> options;
        // What the model is asked.
        QString prompt;
        QStringList attachments;
        // The user's message as shown.
        QString shownLine;
        AIModel model = AIModel::GptOSS120B;
    };
    [[nodiscard]] std::optional<SlashCommand> composerCommand() const;
    // True when the command was answered and nothing goes to a model.
    bool runCommand(const SlashCommand &command, const QString &argument);
    [[nodiscard]] static std::optional<AgentOrchestrator::RunOptions> agentOptions(const SlashCommand &command);
    QCoro::Task<> runRequest(RunInputs inputs, CancellationToken token);
    QCoro::Task<> runPlainRequest(AIModel model, CancellationToken token);
    QCoro::Task<> runAgentRequest(AgentRunFrame frame, RunInputs inputs, CancellationToken token);
    // Runs the framed agent task on the main agent, then delivers its answer into the run's
    // conversation, writes the exchange back to a linked terminal chat and reports a used-up step
    // budget.
    QCoro::Task<> runDeliveredAgent(AgentRunFrame frame, CancellationToken token);
    QCoro::Task<> runMix(QString prompt, QList<ChatMessage> history, CancellationToken token);
    QCoro::Task<> answerSimplified(ChatMessage request, AIModel model, std::optional<ReasoningEffort> effort,
                                   CancellationToken token);
    QCoro::Task<> answerReview(QString request, AIModel model, CancellationToken token);
    // The /init job on the file VANTRY.md of that folder, with the history taken before its line.
    QCoro::Task<> projectNotesRun(QString folder, QList<ChatMessage> history, AIModel model, CancellationToken token);
    QCoro::Task<> answerNewCommand(QString description, QSet<QString> taken, CancellationToken token);

    // An answer of a model, credited to it, into that conversation.
    void deliverAnswer(const QString &text, AIModel model, const std::optional<QUuid> &conversationID);
    // Starts the job as the main run; its handle is in place before the job begins.
    void startMainRun(Job job);
    QCoro::Task<> mainRun(Job job, CancellationToken token);
    // The end of every main run, after its result or failure.
    void endMainRun(const CancellationToken &token);
    // "Stopped." for a cancelled run, else the error's description, in the run's conversation.
    void reportRunFailure(const std::exception_ptr &error, const CancellationToken &token);

    // Side tasks and always-on Voduzo.
    QCoro::Task<> sideRun(SideTask task, QList<ChatMessage> history, std::optional<QUuid> conversationID,
                          CancellationToken token);
    void setSideTasks(QList<SideTask> tasks);
    void setAlwaysOn(const std::optional<AlwaysOn> &alwaysOn);
    // Also when the mode has moved on meanwhile: a no-op once it is off.
    void setAlwaysOnWaiting(std::chrono::seconds wait);
    QCoro::Task<> runAlwaysOn(CancellationToken token);
    // What a run says on the way, written to the terminal chat it belongs to (after the run's
    // prompt, taken from `promptUnwritten` the first time); nothing for other conversations.
    void rememberTextOnTheWay(std::optional<QString> &promptUnwritten, const std::optional<QUuid> &conversationID,
                              const QString &text, AIModel model);
    // The last `limit` messages of that conversation, open or stored, starting with a question.
    [[nodiscard]] QList<ChatMessage> recentMessages(const std::optional<QUuid> &conversationID, int limit) const;
    // Whether a run beside the main one ended by being stopped: its token says so, or it threw a
    // cancellation.
    [[nodiscard]] static bool wasStopped(const std::exception_ptr &error, const CancellationToken &token);
    // A reply of a run beside the main one, written by that agent, into that conversation.
    void deliverAside(const QString &text, std::optional<AIModel> model, const std::optional<QUuid> &conversationID);

    QCoro::Task<> approvedRun(PendingPlan plan, CancellationToken token);
    [[nodiscard]] QString cloudDisabledReasonText() const { return cloudDisabledReason().value_or(QString()); }
    void generateVideo(const QString &prompt, int seconds);
    QCoro::Task<> pictureRun(QString prompt, ImageModel model, CancellationToken token);
    QCoro::Task<> videoRun(QString prompt, int seconds, VideoModel model, CancellationToken token);
    void setVideoActivity(const std::optional<AgentActivity> &activity);

    Services m_services;
    std::unique_ptr<ChatStore> m_store;
    std::unique_ptr<AsyncTaskManager> m_cloudTasks;
    std::unique_ptr<AgentOrchestrator> m_orchestrator;
    std::unique_ptr<MixOrchestrator> m_mixOrchestrator;
    std::unique_ptr<AgentOrchestrator> m_alwaysOnAgent;
    std::optional<AgentActivity> m_boardActivity;

    QList<ChatMessage> m_messages;
    AIModel m_selectedModel = AIModel::GptOSS120B;
    std::optional<ReasoningEffort> m_selectedEffort;
    QStringList m_pendingAttachments;
    bool m_isLoading = false;
    QString m_inputText;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_lastError;
    bool m_voduzoChosen = false;
    AppMode m_mode = AppMode::Chat;
    std::optional<SlashCommand> m_activeCommand;
    std::optional<PendingPlan> m_pendingPlan;
    std::optional<CancellationToken> m_runningTask;
    std::optional<QUuid> m_runConversationID;
    std::optional<QUuid> m_currentConversationID;
    // Counts the chats opened in the window (a stored one, a terminal chat or a new one).
    quint64 m_chatOpenings = 0;
    int m_greetingIndex = 0;
    std::optional<TerminalChat> m_terminalChat;
    std::optional<QString> m_customTitle;
    std::optional<ContextSummary> m_contextSummary;
    bool m_modelPickerPending = false;
    bool m_resumePickerPending = false;
    bool m_reviewPending = false;
    ImageModel m_selectedImageModel = ImageModel::NanoBanana2;
    VideoModel m_selectedVideoModel = VideoModel::Veo31Lite;
    std::optional<PendingVideo> m_pendingVideo;
    std::optional<AgentActivity> m_videoActivity;
    MediaGeneration m_media = MediaGeneration::shared();
    // The task of each side task, by the side task's id.
    QHash<QUuid, CancellationToken> m_sideRunners;
    // The conversation each side task writes into, by the side task's id.
    QHash<QUuid, std::optional<QUuid>> m_sideConversations;
    QList<SideTask> m_sideTasks;
    std::optional<AlwaysOn> m_alwaysOn;
    // The round loop's handle.
    std::optional<CancellationToken> m_alwaysOnTask;
    // The running round's prompt until it is written to a terminal chat.
    std::optional<QString> m_alwaysOnPromptUnwritten;
    // The same for a delivered main run, while one runs (none between runs, so other main runs'
    // texts on the way are not written).
    std::optional<QString> m_mainPromptUnwritten;
    bool m_mainRunWritesOnTheWay = false;
    std::unique_ptr<SleepInhibitor::Hold> m_keepAwake;
    // Project-file work of commands stops when the view model goes.
    OwnedCancellation m_fileWork;
};
