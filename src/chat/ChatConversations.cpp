/*
 * Moves the window between saved conversations, terminal chats and a new chat, and routes saves
 * and replies to the right one. Opening a chat first cancels the main run and the side tasks, then
 * replaces the whole chat state, so nothing of the previous chat carries over. persist() gives a
 * new chat its id, and the delivery methods compare that id to choose between the visible messages
 * and the store. Deleting a chat first stops the runs that write into it.
 */
#include "chat/ChatViewModel.h"

#include "agents/VoduzoWorkspace.h"
#include "chat/ChatTitle.h"
#include "code/TerminalChatStore.h"
#include "platform/UserDefaults.h"
#include "store/CloudTask.h"
#include "store/EffortPreferences.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

void ChatViewModel::select(const QUuid &conversationID)
{
    // Picking the chat that is already open must not reload it, as open() would cancel its runs.
    if (m_currentConversationID == conversationID)
        return;
    if (const auto conversation = m_store->conversation(conversationID)) {
        open(*conversation);
        return;
    }
    // Terminal chats are looked up only in Code mode; elsewhere an id the store does not know is
    // ignored.
    if (m_mode != AppMode::Code)
        return;
    if (const auto chat = m_services.terminalChats.chat(conversationID))
        openTerminalChat(*chat);
}

void ChatViewModel::open(const Conversation &conversation)
{
    ++m_chatOpenings;
    // The runs are told to stop before the messages, the plan and the id they work with are
    // replaced.
    cancelMainRun();
    stopSideTasks();
    setMessages(conversation.messages);
    setPendingPlan(conversation.pendingPlan);
    setErrorMessage(std::nullopt);
    setTerminalChat(std::nullopt);
    setCustomTitle(conversation.customTitle);
    setContextSummary(conversation.contextSummary);
    setCurrentConversationID(conversation.id);
}

void ChatViewModel::openTerminalChat(const TerminalChat &chat)
{
    ++m_chatOpenings;
    cancelMainRun();
    stopSideTasks();
    setMessages(chat.displayMessages());
    // The plan, custom title and summary are emptied because they would otherwise stay from the
    // chat shown before.
    setPendingPlan(std::nullopt);
    setErrorMessage(std::nullopt);
    setCustomTitle(std::nullopt);
    setContextSummary(std::nullopt);
    setTerminalChat(chat);
    setCurrentConversationID(chat.id);
    // A chat recorded without a folder leaves the current workspace in place.
    if (!chat.workspace.isEmpty())
        m_services.workspace.use(chat.workspace);
}

void ChatViewModel::newChat()
{
    drawGreeting();
    // A chat with no messages and no id is new already, so its runs are left alone and only the
    // greeting changes.
    if (m_messages.isEmpty() && !m_currentConversationID)
        return;
    ++m_chatOpenings;
    cancelMainRun();
    stopSideTasks();
    setMessages({});
    setPendingPlan(std::nullopt);
    setErrorMessage(std::nullopt);
    setCurrentConversationID(std::nullopt);
    setTerminalChat(std::nullopt);
    setCustomTitle(std::nullopt);
    setContextSummary(std::nullopt);
}

void ChatViewModel::stopRunsWritingInto(const QUuid &conversationID)
{
    if (m_runConversationID == conversationID)
        cancelMainRun();
    // Runs beside the main one that write into it end with it; the always-on mode says so there
    // before it goes.
    const auto sideConversations = m_sideConversations;
    // Walking a copy lets stopSideTask() take entries out of the member map without breaking the
    // iteration.
    for (auto side = sideConversations.cbegin(); side != sideConversations.cend(); ++side) {
        if (side.value() == conversationID)
            stopSideTask(side.key());
    }
    if (m_alwaysOn && m_alwaysOn->conversationID == conversationID)
        stopAlwaysOn(std::nullopt);
}

void ChatViewModel::deleteConversation(const QUuid &conversationID)
{
    // Stopping comes first because stopAlwaysOn() still adds a closing message and calls
    // persist(). After the deletion, that save could bring the open conversation back.
    stopRunsWritingInto(conversationID);
    m_store->deleteConversation(conversationID);
    if (m_currentConversationID == conversationID)
        clearConversation();
}

void ChatViewModel::deleteTerminalChat(const TerminalChatStore::Entry &entry)
{
    stopRunsWritingInto(entry.id);
    try {
        m_services.terminalChats.remove(entry.id);
    } catch (const VantryError &error) {
        setErrorMessage(u"The terminal chat could not be deleted: "_s + error.errorDescription());
        // The chat stays open when its removal fails, but the runs writing into it have been
        // stopped by then.
        return;
    }
    if (m_terminalChat && m_terminalChat->id == entry.id)
        newChat();
}

void ChatViewModel::showTerminalChats(const std::optional<QString> &pickedFolder)
{
    if (const auto problem = m_services.terminalChats.requestAccess(pickedFolder))
        setErrorMessage(*problem);
}

// Empties the window without cancelling runs; deleteConversation() has already stopped those that
// write into the chat.
void ChatViewModel::clearConversation()
{
    ++m_chatOpenings;
    setMessages({});
    setPendingPlan(std::nullopt);
    setCustomTitle(std::nullopt);
    setContextSummary(std::nullopt);
    setCurrentConversationID(std::nullopt);
}

void ChatViewModel::persist(bool force)
{
    // An open terminal chat is not written to the conversation store, and an empty chat gets
    // neither an id nor an entry.
    if (m_terminalChat || m_messages.isEmpty())
        return;
    const auto isLocal = [](const ChatMessage &message) { return message.isLocal; };
    // A new chat holding only local messages is not saved unless forced. Once a chat has an id, it
    // is saved whatever its messages are.
    if (!force && !m_currentConversationID && std::all_of(m_messages.cbegin(), m_messages.cend(), isLocal))
        return;

    // The title comes from the first user message that is not local, or failing that from the
    // first user message of any kind. With neither, chatTitle() gets an empty text.
    std::optional<QString> source;
    for (const auto &message : std::as_const(m_messages)) {
        if (message.role == MessageRole::User && !message.isLocal) {
            source = message.content;
            break;
        }
    }
    if (!source) {
        for (const auto &message : std::as_const(m_messages)) {
            if (message.role == MessageRole::User) {
                source = message.content;
                break;
            }
        }
    }

    const QUuid id = m_currentConversationID.value_or(QUuid::createUuid());
    // The id is kept in the window so that the next save updates this conversation instead of
    // creating another.
    setCurrentConversationID(id);

    Conversation conversation;
    conversation.id = id;
    conversation.title = m_customTitle ? *m_customTitle : chatTitle(source.value_or(QString()));
    conversation.messages = m_messages;
    conversation.createdAt = QDateTime::currentDateTimeUtc();
    conversation.updatedAt = conversation.createdAt;
    conversation.pendingPlan = m_pendingPlan;
    conversation.customTitle = m_customTitle;
    conversation.contextSummary = m_contextSummary;
    m_store->save(conversation, chatKind());
}

// No id means the visible chat. There the message is only appended, and saving is up to the
// caller.
void ChatViewModel::deliver(const ChatMessage &message, const std::optional<QUuid> &conversationID)
{
    if (!conversationID || conversationID == m_currentConversationID)
        appendMessage(message);
    else
        m_store->append(message, *conversationID);
}

void ChatViewModel::report(const QString &text, const std::optional<QUuid> &conversationID)
{
    // A problem from a run in another chat is dropped rather than shown over the one that is open.
    if (!conversationID || conversationID == m_currentConversationID)
        setErrorMessage(text);
}

void ChatViewModel::resetEffort()
{
    // The saved choice has to go first, or the next line would read it straight back.
    m_services.defaults.remove(EffortPreferences::key(m_selectedModel));
    setSelectedEffort(EffortPreferences::effort(m_selectedModel, m_services.defaults));
}

std::optional<QList<ChatMessage>> ChatViewModel::savedHistory(const CloudTask &task)
{
    const auto conversationID = task.conversationID();
    if (!conversationID)
        return std::nullopt;
    const auto conversation = m_store->conversation(*conversationID);
    if (!conversation || conversation->messages.isEmpty())
        return std::nullopt;
    const QList<ChatMessage> &messages = conversation->messages;
    const QString prompt = task.prompt();
    // The search runs from the end so that a repeated prompt matches its latest use: for "Hi",
    // reply, "Hi", reply it stops at index 2 and returns the first 3 messages, without the later
    // reply.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages.at(i).role == MessageRole::User && messages.at(i).content == prompt)
            return messages.first(i + 1);
    }
    return std::nullopt;
}

void ChatViewModel::deliverBackgroundReply(const CloudTask &task)
{
    const auto response = task.responseText();
    if (!response || response->isEmpty())
        return;
    ChatMessage reply(MessageRole::Assistant, *response);
    reply.respondingModel = fromRaw<AIModel>(task.modelSlug());
    const auto conversationID = task.conversationID();
    // Unlike deliver(), this saves the visible chat at once.
    if (!conversationID || conversationID == m_currentConversationID) {
        appendMessage(reply);
        persist(false);
    } else {
        m_store->append(reply, *conversationID);
    }
}

void ChatViewModel::drawGreeting()
{
    // The upper bound is exclusive, so the index runs from 0 to greetingCount - 1.
    setGreetingIndex(int(QRandomGenerator::global()->bounded(greetingCount)));
}

void ChatViewModel::cancelMainRun()
{
    // The run clears its handle itself when it has ended.
    if (m_runningTask)
        m_runningTask->cancel();
}

void ChatViewModel::stopSideTasks()
{
    // A copy: a run that ends as it is cancelled takes itself off the list.
    const auto sideRunners = m_sideRunners;
    for (const auto &token : sideRunners)
        token.cancel();
}
