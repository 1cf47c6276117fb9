// The commands on the open chat as a whole: /rename, /resume, /retry and /copy.
#include "chat/ChatViewModel.h"

#include "code/TerminalChatStore.h"
#include "commands/ContextReplies.h"
#include "core/Errors.h"
#include "core/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// Gives the index of the first message /retry may go back to: one past the message that the
// summary's `through` names. With a summary ending at index 3 the floor is 4. If it ends at the
// last message, the floor equals the list's size and the search in retry() finds nothing. Without
// a summary, or when its message is not in the list, the floor is 0.
qsizetype ChatViewModel::rewindFloor() const
{
    if (m_contextSummary) {
        for (qsizetype i = 0; i < m_messages.size(); ++i) {
            if (m_messages.at(i).id == m_contextSummary->through)
                return i + 1;
        }
    }
    return 0;
}

void ChatViewModel::rename(const QString &argument)
{
    const SlashCommand command(CodeCommand::Rename);
    // Trimmed before the test, so an argument of blanks alone asks for the current name instead of
    // setting an empty one.
    const QString title = text::graphemePrefix(argument.trimmed(), 80);
    if (title.isEmpty()) {
        answer(command, argument, ContextReplies::currentName(currentTitle()));
        return;
    }
    if (!m_terminalChat) {
        setCustomTitle(title);
        answer(command, argument, ContextReplies::renamed(title, false));
        return;
    }
    // The file as it is now, so turns the terminal app added meanwhile stay.
    const std::optional<TerminalChat> onDisk = m_services.terminalChats.chat(m_terminalChat->id);
    TerminalChat chat = onDisk.value_or(*m_terminalChat);
    chat.title = title;
    chat.namedByUser = true;
    // A file without turns takes the name too; a chat whose file is gone gets none back without
    // a turn to keep in it.
    const bool written = onDisk || !chat.turns.isEmpty();
    try {
        // Runs even when `written` is false, since that flag only shapes the reply. The second
        // argument tells save whether a file was found just above.
        m_services.terminalChats.save(chat, onDisk.has_value());
    } catch (...) {
        answer(command, argument, ContextReplies::renameFailed(describeCurrentError(std::current_exception())));
        return;
    }
    // Reached only after the save went through, so a failed rename leaves the open chat with its
    // former title.
    setTerminalChat(chat);
    answer(command, argument, ContextReplies::renamed(title, written));
}

void ChatViewModel::rewind(const QString &argument)
{
    QString reply;
    try {
        // Reading the count and taking the exchanges back share one try, so an exception from
        // either ends up in the same reply.
        reply = ContextReplies::rewound(rewindExchanges(ContextReplies::rewindCount(argument)));
    } catch (...) {
        reply = ContextReplies::notForgotten(describeCurrentError(std::current_exception()));
    }
    answer(SlashCommand(CodeCommand::Rewind), argument, reply);
}

void ChatViewModel::resume(const QString &argument)
{
    const QList<RecentChat> rows = recentChats(15);
    if (rows.isEmpty()) {
        answer(SlashCommand(CodeCommand::Resume), argument, ContextReplies::nothingToResume());
        return;
    }
    clearComposer();
    // Rows are counted from 1: "/resume 2" opens rows.at(1). With three rows, "/resume 4",
    // "/resume 0" or an argument that gives no whole number falls through to the picker.
    const std::optional<qint64> row = ContextReplies::wholeNumber(SlashCommand::trimmedOfBlanks(argument));
    if (row && *row >= 1 && *row <= rows.size()) {
        select(rows.at(*row - 1).id);
        return;
    }
    setResumePickerPending(true);
}

void ChatViewModel::retry()
{
    refreshTerminalChat();
    // Holds a copy of the message, so the text and attachments are still there after
    // rewindExchanges has changed the chat.
    std::optional<ChatMessage> prompt;
    if (m_terminalChat) {
        // Prefers the file's turns to those in memory, which serve only when the file gives no
        // chat.
        const TerminalChat chat = m_services.terminalChats.chat(m_terminalChat->id).value_or(*m_terminalChat);
        // Walks back from the newest turn. Only the turn's text is taken, so a terminal chat's
        // prompt has no attachments to send again.
        const auto last = std::find_if(chat.turns.crbegin(), chat.turns.crend(),
                                       [](const TerminalChat::Turn &turn) { return turn.role == u"user"_s; });
        if (last != chat.turns.crend())
            prompt = ChatMessage(MessageRole::User, last->content);
    } else {
        // Only after the summary: a prompt it covers cannot be taken back, and sending it again
        // would repeat it.
        const qsizetype floor = rewindFloor();
        // The index is signed: an empty list starts it at -1, below the lowest floor of 0, and the
        // loop does not run.
        for (qsizetype i = m_messages.size() - 1; i >= floor; --i) {
            const ChatMessage &message = m_messages.at(i);
            if (message.role == MessageRole::User && !message.isLocal) {
                prompt = message;
                break;
            }
        }
    }
    // A prompt of pictures without text still counts; only one with neither is refused.
    if (!prompt || (prompt->content.isEmpty() && prompt->attachments.isEmpty())) {
        answer(SlashCommand(CodeCommand::Retry), QString(), ContextReplies::nothingToRetry());
        return;
    }
    try {
        rewindExchanges(1);
    } catch (...) {
        // Sent again on top of itself, the prompt would stand twice in the terminal chat.
        answer(SlashCommand(CodeCommand::Retry), QString(),
               ContextReplies::notForgotten(describeCurrentError(std::current_exception())));
        return;
    }
    // sendMessage takes no arguments and works from the composer, so the chosen command, the text
    // and the attachments must all be set before the call.
    setActiveCommand(std::nullopt);
    setInputText(prompt->content);
    setPendingAttachments(prompt->attachments.mid(0, photoLimit));
    sendMessage();
}

void ChatViewModel::copyLastAnswer()
{
    QString answerText;
    if (m_terminalChat) {
        const auto &turns = m_terminalChat->turns;
        const auto last = std::find_if(turns.crbegin(), turns.crend(),
                                       [](const TerminalChat::Turn &turn) { return turn.role == u"assistant"_s; });
        if (last != turns.crend())
            answerText = last->content;
    } else {
        // Local notes and empty messages are passed over, so the search goes on to the last real
        // answer that has text.
        const auto last = std::find_if(m_messages.crbegin(), m_messages.crend(), [](const ChatMessage &message) {
            return message.role == MessageRole::Assistant && !message.isLocal && !message.content.isEmpty();
        });
        if (last != m_messages.crend())
            answerText = last->content;
    }
    const SlashCommand command(CodeCommand::Copy);
    if (answerText.isEmpty()) {
        answer(command, QString(), ContextReplies::nothingToCopy());
        return;
    }
    if (m_services.copyText)
        m_services.copyText(answerText);
    answer(command, QString(), ContextReplies::copied(text::graphemeCount(answerText)));
}
