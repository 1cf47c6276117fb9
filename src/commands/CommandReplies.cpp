// How commands put their replies into the conversation: local lines, saved and never sent.
#include "chat/ChatTitle.h"
#include "chat/ChatViewModel.h"
#include "core/Async.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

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

void ChatViewModel::answerIn(const std::optional<QUuid> &conversationID, const SlashCommand &command,
                             const QString &argument, const QString &reply)
{
    if (conversationID == m_currentConversationID) {
        answer(command, argument, reply);
        return;
    }
    // Another chat is open by now; one never saved has nowhere to keep the lines.
    if (!conversationID)
        return;
    deliver(commandLine(command, argument, true), conversationID);
    deliver(localReply(reply), conversationID);
}

void ChatViewModel::answerLater(const SlashCommand &command, const QString &argument,
                                std::function<QCoro::Task<QString>()> reply)
{
    echo(command, argument, true);
    // A new chat gets its id now, so the late reply finds its way back to it.
    persist(true);
    spawn(awaitReply(std::move(reply), m_currentConversationID), u"ChatViewModel"_s);
}

QCoro::Task<> ChatViewModel::awaitReply(std::function<QCoro::Task<QString>()> reply,
                                        std::optional<QUuid> conversationID)
{
    QPointer<ChatViewModel> self(this);
    auto computing = reply();
    const QString text = co_await std::move(computing);
    if (!self || text.isEmpty())
        co_return;
    deliver(localReply(text), conversationID);
    persist(false);
}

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
    for (const auto &message : m_messages) {
        if (message.role == MessageRole::User && !message.isLocal)
            return chatTitle(message.content);
    }
    return u"New Chat"_s;
}
