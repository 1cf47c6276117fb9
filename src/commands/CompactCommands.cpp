// The commands on what the model is sent: /compact, /context, /history and /rewind, and /memory.
#include "chat/ChatViewModel.h"

#include "agents/ModelClient.h"
#include "agents/VoduzoWorkspace.h"
#include "code/CodeMemory.h"
#include "code/TerminalChatError.h"
#include "code/TerminalChatStore.h"
#include "commands/ContextReplies.h"
#include "core/Async.h"
#include "core/Errors.h"
#include "core/Text.h"
#include "platform/DesktopOpener.h"
#include "platform/ScriptRunner.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The list is taken by value, so removing from it leaves the caller's list as it was.
QList<ChatMessage> withoutLocal(QList<ChatMessage> messages)
{
    messages.removeIf([](const ChatMessage &message) { return message.isLocal; });
    return messages;
}

bool isSummary(const ChatMessage &message)
{
    return message.content.startsWith(ContextReplies::summaryPrefix());
}

} // namespace

// Answers at once when there are fewer than two exchanges. Otherwise it gathers what the summary
// needs into one Summarising value and hands that to summarise as a cancellable run.
void ChatViewModel::compact(const QString &keep)
{
    // Comes before the history and the exchange count are read, so both reflect the refreshed
    // terminal chat.
    refreshTerminalChat();
    const QList<ChatMessage> history = withoutLocal(modelHistory());
    // In a window chat a user message that opens with the summary prefix is no exchange: a
    // summary, one question and one answer count as 1, which is too short to compact again.
    const qint64 exchanges = m_terminalChat
        ? m_terminalChat->exchanges()
        : std::count_if(history.cbegin(), history.cend(), [](const ChatMessage &message) {
              return message.role == MessageRole::User && !isSummary(message);
          });
    if (exchanges < 2) {
        answer(SlashCommand(CodeCommand::Compact), keep, ContextReplies::tooShortToCompact());
        return;
    }
    Summarising run;
    run.model = directModel();
    for (const ChatMessage &message : history)
        run.historyCharacters += text::graphemeCount(message.content);
    // The last shown message marks how far the summary reaches. It is taken from the unfiltered
    // list, so it may be a local line.
    if (!m_messages.isEmpty())
        run.through = m_messages.last().id;
    // The turns are copied now so that summarise can later tell which ones were added while the
    // model was working.
    if (m_terminalChat) {
        run.terminalChatID = m_terminalChat->id;
        run.terminalTurns = m_terminalChat->turns;
    }
    run.exchanges = exchanges;
    run.messages = ContextReplies::compactMessages(keep, history);
    // The callable holds its own copy of run, so the summary works from this snapshot even if the
    // chat changes meanwhile.
    runTask(keep.isEmpty() ? u"/compact"_s : u"/compact "_s + keep, true,
            [self = QPointer<ChatViewModel>(this), run](CancellationToken token) {
                return self->summarise(run, std::move(token));
            });
}

// Sends the prepared messages, then stores the summary in one of two places: as the first turn of
// the terminal chat, or as the window chat's context summary. Nothing stored changes until a
// summary with text has arrived.
QCoro::Task<> ChatViewModel::summarise(Summarising run, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    auto sending = m_services.client.sendTurn(run.messages, {}, run.model, std::nullopt, std::nullopt, token);
    const OpenRouterService::TurnResult turn = co_await std::move(sending);
    // The view model may be gone after the await; m_services and the other members must not be
    // touched before this check.
    if (!self)
        co_return;
    // A missing content, an empty one and one of blanks alone all end up empty here, and the
    // conversation stays as it was.
    const QString summary = turn.content.value_or(QString()).trimmed();
    if (summary.isEmpty()) {
        note(ContextReplies::emptySummary());
        co_return;
    }
    if (run.terminalChatID) {
        // The chat is fetched again by its ID instead of using the one held in the window, since
        // it may have gained turns during the await. If it no longer exists, the throw leaves
        // before anything is saved.
        std::optional<TerminalChat> chat = m_services.terminalChats.chat(*run.terminalChatID);
        if (!chat)
            throw TerminalChatError::missing(m_services.terminalChats.shownFolder());
        const QDateTime now = TerminalChat::currentDate();
        // Turns the terminal app wrote while the summary was made are not in it: they stay after it.
        QList<TerminalChat::Turn> turns{TerminalChat::Turn{u"summary"_s, summary, rawValue(run.model), now,
                                                           QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()}};
        // With turns A and B in the snapshot and A, B and C in the chat now, the result is the
        // summary followed by C. Turns are compared by value.
        for (const TerminalChat::Turn &turn : std::as_const(chat->turns)) {
            if (!run.terminalTurns.contains(turn))
                turns.append(turn);
        }
        chat->turns = std::move(turns);
        chat->updated = now;
        m_services.terminalChats.save(*chat, false);
        // The window keeps showing every turn; only the chat held for the next send changes.
        if (m_terminalChat && m_terminalChat->id == chat->id)
            setTerminalChat(chat);
    } else if (run.through && m_runConversationID == m_currentConversationID) {
        // Reached only while the run's conversation is the one shown and there is a last message
        // to tie the summary to, because the context summary belongs to the shown chat.
        setContextSummary(ContextSummary{summary, *run.through});
    }
    note(ContextReplies::compacted(run.exchanges, run.historyCharacters, text::graphemeCount(summary)));
}

// Gathers everything /context weighs from the members first, then leaves the counting and
// formatting to a worker thread.
QCoro::Task<QString> ChatViewModel::contextReport()
{
    refreshTerminalChat();
    ContextReplies::Context context;
    context.model = directModel();
    context.folder = m_services.workspace.folder();
    context.extraFolders = m_services.workspace.extraFolders().size();
    // An empty folder path means that none is chosen; the prompt takes that as an empty optional,
    // not as an empty string.
    const std::optional<QString> folder =
        context.folder.isEmpty() ? std::nullopt : std::optional<QString>(context.folder);
    const bool appleScript = ScriptRunner::osascript(m_services.defaults).has_value();
    context.instructions =
        AgentOrchestrator::voduzoPrompt(folder, m_services.workspace.extraFolders(), 10, appleScript);
    context.memory = CodeMemory::files(context.folder, m_services.terminalChats);
    const QList<ChatMessage> history = withoutLocal(modelHistory());
    for (const ChatMessage &message : history)
        context.conversation.append(message.content);
    if (m_terminalChat) {
        // A terminal chat keeps its summary as a turn with the role "summary", so that turn is the
        // sign of an earlier compaction. A window chat has m_contextSummary for this.
        context.exchanges = m_terminalChat->exchanges();
        context.compacted = std::any_of(m_terminalChat->turns.cbegin(), m_terminalChat->turns.cend(),
                                        [](const TerminalChat::Turn &turn) { return turn.role == u"summary"_s; });
    } else {
        context.exchanges = std::count_if(history.cbegin(), history.cend(),
                                          [](const ChatMessage &message) { return message.role == MessageRole::User; });
        context.compacted = m_contextSummary.has_value();
    }
    // Counting the characters of a long chat takes longer than a frame.
    auto report = [context] { return ContextReplies::context(context); };
    // The callable owns a copy of the context, so the worker thread reads no member. Nothing of
    // this object is used after the await either, which is why no check for its destruction
    // follows.
    const QString text = co_await runOffMainThread(std::move(report));
    co_return text;
}

// Lists what the model would be sent, not what the window shows: after a compaction that is the
// summary and the later messages. As in contextReport, the members are read before the work leaves
// the main thread.
QCoro::Task<QString> ChatViewModel::historyReport(QString argument)
{
    refreshTerminalChat();
    QList<ContextReplies::HistoryEntry> entries;
    if (m_terminalChat) {
        // Terminal turns keep their own role and date. Messages of a window chat are given no
        // time, so their labels show none.
        for (const TerminalChat::Turn &turn : std::as_const(m_terminalChat->turns))
            entries.append({turn.role, turn.content, turn.date});
    } else {
        for (const ChatMessage &message : withoutLocal(modelHistory()))
            entries.append({message.role == MessageRole::Assistant ? u"assistant"_s : u"user"_s, message.content, {}});
        // The summary stands in the history as an ordinary message with the prefix in front. It is
        // replaced by the bare summary text under its own role, so that it gets the Summary label
        // and not the user's.
        if (m_contextSummary && !entries.isEmpty() && entries.first().text.startsWith(ContextReplies::summaryPrefix()))
            entries.first() = {u"summary"_s, m_contextSummary->text, {}};
    }
    const QString title = currentTitle();
    const qint64 count = ContextReplies::historyCount(argument);
    auto report = [title, entries, count] { return ContextReplies::history(title, entries, count); };
    const QString text = co_await runOffMainThread(std::move(report));
    co_return text;
}

// Removes up to count exchanges from the end and returns how many went, which is fewer when the
// chat runs out. An exchange is a user message and everything after it. A count of zero or less
// removes nothing.
qint64 ChatViewModel::rewindExchanges(qint64 count)
{
    qint64 removed = 0;
    if (m_terminalChat) {
        // Works on a freshly fetched chat, not on the one held in the window, so turns added since
        // then are neither missed nor overwritten by the save.
        std::optional<TerminalChat> chat = m_services.terminalChats.chat(m_terminalChat->id);
        if (!chat)
            return 0;
        for (; removed < count; ++removed) {
            const auto last = std::find_if(chat->turns.crbegin(), chat->turns.crend(),
                                           [](const TerminalChat::Turn &turn) { return turn.role == u"user"_s; });
            // Without a user turn left the loop stops, so a summary turn at the start survives any
            // count.
            if (last == chat->turns.crend())
                break;
            // The base of a reverse iterator points one past its element, so std::prev leads back
            // to the user turn itself. For user, assistant, user, assistant the search finds index
            // 2, the base is 3, and erasing from 2 leaves the first exchange.
            chat->turns.erase(std::prev(last.base()), chat->turns.cend());
        }
        if (removed > 0) {
            chat->updated = TerminalChat::currentDate();
            // The file is what the next send reads: when it keeps the exchanges, so does the window.
            m_services.terminalChats.save(*chat, true);
            setTerminalChat(chat);
            setMessages(chat->displayMessages());
        }
        return removed;
    }
    // A compacted part cannot be rewound: its messages live on in the summary.
    const qsizetype floor = rewindFloor();
    // The cutting is done on a copy, and the shown messages are set once at the end.
    QList<ChatMessage> messages = m_messages;
    QSet<QUuid> gone;
    for (; removed < count; ++removed) {
        qsizetype start = -1;
        // Local lines never start an exchange, but those after the start are removed with it. With
        // a floor of 2 and four messages, user and assistant in turn, a count of 5 removes only
        // the pair at 2 and 3 and returns 1.
        for (qsizetype i = messages.size() - 1; i >= floor; --i) {
            if (messages.at(i).role == MessageRole::User && !messages.at(i).isLocal) {
                start = i;
                break;
            }
        }
        if (start < 0)
            break;
        // The IDs must be collected before the resize drops the messages; the store needs them
        // below.
        for (qsizetype i = start; i < messages.size(); ++i)
            gone.insert(messages.at(i).id);
        messages.resize(start);
    }
    if (removed > 0) {
        setMessages(messages);
        setPendingPlan(std::nullopt);
        // A chat without an ID has not been saved, so there is nothing to remove from the store.
        if (m_currentConversationID)
            m_store->remove(gone, *m_currentConversationID);
    }
    return removed;
}

// Each action only sets the reply text, and the single answer at the end writes it. That way a
// failed file operation is answered under the same command line as a success.
void ChatViewModel::memory(const QString &argument)
{
    using Action = ContextReplies::MemoryRequest::Action;
    const SlashCommand command(CodeCommand::Memory);
    const TerminalChatStore &store = m_services.terminalChats;
    const QString folder = m_services.workspace.folder();
    const QString globalFile = CodeMemory::globalURL(store);
    const QString globalLabel = CodeMemory::globalLabel(store);
    const ContextReplies::MemoryRequest request = ContextReplies::memoryRequest(argument);
    QString reply;
    try {
        switch (request.action) {
        case Action::Show:
            reply = ContextReplies::memoryShown(CodeMemory::files(folder, store), globalLabel);
            break;
        case Action::AddGlobal:
            if (request.note.isEmpty()) {
                reply = ContextReplies::rememberWhat(true);
                break;
            }
            CodeMemory::append(request.note, globalFile, store);
            reply = ContextReplies::addedToGlobal(globalLabel);
            break;
        case Action::AddProject:
            // The note may be the whole argument just as it was typed, so it is trimmed for this
            // test. A global note arrives already trimmed and needs only isEmpty.
            if (SlashCommand::trimmedOfBlanks(request.note).isEmpty()) {
                reply = ContextReplies::rememberWhat(false);
            } else if (folder.isEmpty()) {
                // Without a folder there is no project file, so the note goes to the global one
                // and the reply says so.
                CodeMemory::append(request.note, globalFile, store);
                reply = ContextReplies::addedToGlobalWithoutFolder(globalLabel);
            } else {
                CodeMemory::append(request.note, CodeMemory::projectURL(folder), store);
                reply = ContextReplies::addedToProject(folder);
            }
            break;
        case Action::Edit: {
            // Only the project file depends on a folder; "/memory edit global" goes on without
            // one.
            if (!request.global && folder.isEmpty()) {
                reply = u"Choose a Voduzo folder first, from the + menu (Voduzo folder…)."_s;
                break;
            }
            const QString file = request.global ? globalFile : CodeMemory::projectURL(folder);
            // The agent never reads a linked project file; opening one would edit another file of
            // this computer, or make it where a dangling link points.
            if (!request.global && QFileInfo(file).isSymLink()) {
                reply = ContextReplies::linkedProjectFile(folder);
                break;
            }
            // Comes before the editor is asked to open the file: if this throws, the catch below
            // answers and no editor is started.
            CodeMemory::create(file, store);
            // The editor opens on its own time; the reply does not wait for it.
            if (m_services.opener)
                m_services.opener->openFile(file);
            reply = ContextReplies::openedInEditor(file);
            break;
        }
        }
    } catch (...) {
        reply = ContextReplies::noteNotSaved(describeCurrentError(std::current_exception()));
    }
    answer(command, argument, reply);
}
