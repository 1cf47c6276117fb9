// How commands put their replies into the conversation: local lines, saved and never sent.
#include "chat/ChatTitle.h"
#include "chat/ChatViewModel.h"
#include "core/Async.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Builds a message in the Assistant role that is flagged local; withoutLocal filters on that flag
// before a history is sent or weighed.
ChatMessage localReply(const QString &text)
{
    ChatMessage reply(MessageRole::Assistant, text);
    reply.isLocal = true;
    return reply;
}

} // namespace

void ChatViewModel::clearComposer()
{
    setActiveCommand(std::nullopt);
    setInputText(QString());
    setErrorMessage(std::nullopt);
}

void ChatViewModel::requestUI(CodeUIRequest request)
{
    if (onUIRequest)
        onUIRequest(request);
}

void ChatViewModel::answer(const SlashCommand &command, const QString &argument, const QString &reply)
{
    echo(command, argument, true);
    appendMessage(localReply(reply));
    persist(false);
}

// Records the saved ID and the current opening before any waiting, so a late reply can tell
// whether its chat is still the one shown.
ChatViewModel::TypedIn ChatViewModel::typedIn() const
{
    return {m_currentConversationID, m_chatOpenings};
}

void ChatViewModel::answerIn(const TypedIn &chat, const SlashCommand &command, const QString &argument,
                             const QString &reply)
{
    // Either match will do. A chat without an ID is known only by its opening, while a saved chat
    // shown again can still be matched by ID. The ID is tested for presence first because two
    // empty optionals compare equal.
    if (chat.opening == m_chatOpenings || (chat.conversationID && chat.conversationID == m_currentConversationID)) {
        answer(command, argument, reply);
        return;
    }
    // Another chat is open by now; one never saved has nowhere to keep the lines.
    if (!chat.conversationID)
        return;
    deliver(commandLine(command, argument, true), chat.conversationID);
    deliver(localReply(reply), chat.conversationID);
}

// Adds only the reply, as the command line was echoed when the command was typed. Matching is on
// the opening alone; otherwise a saved chat gets the reply by its ID.
void ChatViewModel::deliverLocalReply(const TypedIn &chat, const QString &reply)
{
    if (chat.opening == m_chatOpenings) {
        appendMessage(localReply(reply));
    } else if (chat.conversationID) {
        deliver(localReply(reply), chat.conversationID);
    } else {
        // A chat never saved that is no longer shown has nowhere to keep the reply.
        return;
    }
    persist(false);
}

void ChatViewModel::answerLater(const SlashCommand &command, const QString &argument,
                                std::function<QCoro::Task<QString>()> reply)
{
    echo(command, argument, true);
    persist(false);
    spawn(awaitReply(std::move(reply), typedIn()), u"ChatViewModel"_s);
}

// The callable is taken by value so that it lives in this coroutine's frame: a lambda coroutine
// reads its captures from the closure for as long as it runs.
QCoro::Task<> ChatViewModel::awaitReply(std::function<QCoro::Task<QString>()> reply, TypedIn chat)
{
    QPointer<ChatViewModel> self(this);
    auto computing = reply();
    const QString text = co_await std::move(computing);
    // The view model can be destroyed during the await, so it is checked before a member is used.
    // An empty text means there is nothing to show.
    if (!self || text.isEmpty())
        co_return;
    deliverLocalReply(chat, text);
}

// Goes to the conversation the run belongs to, which may not be the one shown.
void ChatViewModel::note(const QString &text)
{
    deliver(localReply(text), m_runConversationID);
}

QString ChatViewModel::currentTitle() const
{
    if (m_terminalChat)
        return m_terminalChat->title;
    if (m_customTitle)
        return *m_customTitle;
    // Local lines are passed over, so the title comes from the first user message that is not
    // local.
    for (const auto &message : m_messages) {
        if (message.role == MessageRole::User && !message.isLocal)
            return chatTitle(message.content);
    }
    return u"New Chat"_s;
}
