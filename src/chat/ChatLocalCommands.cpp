// Commands the view model answers on this computer, with local lines.
#include "chat/ChatViewModel.h"

#include "agents/VoduzoWorkspace.h"
#include "code/SystemDiagnostics.h"
#include "code/UndoHistory.h"
#include "commands/CustomCommand.h"
#include "core/Async.h"
#include "core/EscapedNames.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// Rebuilds the line as typed, for example "/undo" or "/simplify fix the header", with no trailing
// space when the argument is empty. The local flag matters later: notLocal and simplifyLastAnswer
// pass over messages that carry it.
ChatMessage ChatViewModel::commandLine(const SlashCommand &command, const QString &argument, bool local)
{
    ChatMessage line(MessageRole::User, u'/' + command.id() + (argument.isEmpty() ? QString() : u' ' + argument));
    line.isLocal = local;
    return line;
}

void ChatViewModel::echo(const SlashCommand &command, const QString &argument, bool local)
{
    clearComposer();
    appendMessage(commandLine(command, argument, local));
}

// Answers without a model. Both the echoed command and the reply are marked local, so neither
// counts as something made in the chat when a review is built. One persist at the end covers both
// lines.
void ChatViewModel::listCustomCommands()
{
    echo(SlashCommand(CodeCommand::CommandCreation), QString(), true);
    const auto &commands = m_services.customCommands.commands();
    QString reply;
    if (commands.isEmpty()) {
        reply = u"You have no commands of your own yet. Describe one after /command-creation, for example: "
                "/command-creation run the tests and fix whatever fails."_s;
    } else {
        QStringList lines;
        for (const auto &command : commands)
            lines.append(u"- **/"_s + command.name + u"** — "_s + command.summary);
        reply = u"Your commands:\n\n"_s + lines.join(u'\n')
            + u"\n\nDescribe another after /command-creation. To remove one, right-click it in the / menu."_s;
    }
    ChatMessage answer(MessageRole::Assistant, reply);
    answer.isLocal = true;
    appendMessage(answer);
    persist(false);
}

// The replaced flag only picks the opening word, "Updated" or "Made". The instructions are shown
// in full so the user can see what the command will tell the AI.
QString ChatViewModel::describeNew(const CustomCommand &command, bool replaced)
{
    QStringList quoted = command.instructions.split(u'\n');
    // Each line gets the quote mark, blank ones included, because in Markdown an unmarked blank
    // line would end the quote and split the instructions.
    for (auto &line : quoted)
        line.prepend(u"> "_s);
    return (replaced ? u"Updated"_s : u"Made"_s) + u" **/"_s + command.name + u"** — "_s + command.summary
        + u"\n\nType /"_s + command.name + u" in Vantry Code to use it"_s
        + (command.needsArgument ? u", followed by what it should work on"_s : u"; it needs nothing after it"_s)
        + u". This is what it tells the AI to do:\n\n"_s + quoted.join(u'\n')
        + u"\n\nTo remove it, right-click it in the / menu."_s;
}

// Joins names as a sentence would: none gives an empty string, one gives "a", and three give "a, b
// and c", each in bold. Names are escaped first so their characters do not upset the Markdown.
QString ChatViewModel::list(const QStringList &names)
{
    QStringList bold;
    for (const auto &name : names)
        bold.append(u"**"_s + text::escapedPath(name) + u"**"_s);
    // This also keeps takeLast below from running on an empty list.
    if (bold.size() < 2)
        return bold.join(QString());
    const QString last = bold.takeLast();
    return bold.join(u", "_s) + u" and "_s + last;
}

// No report means there was nothing to undo. Otherwise the headline depends on what came back:
// some files restored, none restored but some skipped, or no files involved at all.
QString ChatViewModel::describe(const std::optional<UndoReport> &report)
{
    if (!report) {
        return u"There is nothing to undo in this chat: no task here has changed any files yet, or they have all "
               "been undone already."_s;
    }
    QStringList lines;
    if (!report->restored.isEmpty()) {
        lines.append(u"Undid “"_s + report->title + u"”: put back "_s + list(report->restored) + u" as "_s
                     + (report->restored.size() == 1 ? u"it was"_s : u"they were"_s) + u" before."_s);
    } else if (!report->skipped.isEmpty()) {
        lines.append(u"Could not undo “"_s + report->title + u"”: none of its files could be put back."_s);
    } else {
        lines.append(u"Undid “"_s + report->title + u"”. It changed no files, so there was nothing to put back."_s);
    }
    // This follows the headline even when other files were restored, so a partial undo names both
    // what was put back and what was not, with the reason for each. The empty entry becomes a
    // blank line that sets the section apart.
    if (!report->skipped.isEmpty()) {
        lines.append(QString());
        lines.append(u"Left alone:"_s);
        for (const auto &skipped : report->skipped)
            lines.append(u"- **"_s + text::escapedPath(skipped.name) + u"** — "_s + skipped.reason);
    }
    if (!report->irreversible.isEmpty()) {
        lines.append(QString());
        lines.append(u"These can't be undone from here, so check them yourself:"_s);
        for (const auto &item : report->irreversible)
            lines.append(u"- "_s + item);
    }
    lines.append(QString());
    lines.append(u"Send /undo again to go back one more task."_s);
    return lines.join(u'\n');
}

// Commands other than Undo and Diagnostics leave before the echo, so the composer keeps its text
// for them. The echoed line is saved before the slow work starts and does not depend on how that
// work ends.
void ChatViewModel::runLocalCommand(CodeCommand command, const QString &argument)
{
    if (command != CodeCommand::Undo && command != CodeCommand::Diagnostics)
        return;
    echo(SlashCommand(command), argument, true);
    persist(false);
    // The answer comes from work that waits; it lands in the chat the command was typed in.
    spawn(answerLocally(command, typedIn()), u"ChatViewModel"_s);
}

// The chat is taken by value, so the coroutine holds its own copy of where the command was typed.
// Undo works on that conversation and the reply goes back to it, even if the user has opened
// another one meanwhile.
QCoro::Task<> ChatViewModel::answerLocally(CodeCommand command, TypedIn chat)
{
    // The view model can be destroyed while the work is awaited. The QPointer then turns null, and
    // the check after the wait stops the coroutine before it touches a member.
    QPointer<ChatViewModel> self(this);
    QString reply;
    if (command == CodeCommand::Undo) {
        auto undoing = m_services.undo.undoLatest(chat.conversationID, m_services.workspace.folder());
        const std::optional<UndoReport> report = co_await std::move(undoing);
        reply = describe(report);
    } else {
        auto diagnosing = SystemDiagnostics::run();
        reply = co_await std::move(diagnosing);
    }
    if (!self)
        co_return;
    deliverLocalReply(chat, reply);
}
