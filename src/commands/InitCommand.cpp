// "/init": the agent drafts the project memory file VANTRY.md without changing anything, then
// the command writes it as the sandbox mode allows.
#include "chat/ChatViewModel.h"

#include "agents/Approval.h"
#include "agents/ConfinedFiles.h"
#include "agents/LocalToolExecutor.h"
#include "agents/TextFiles.h"
#include "agents/VoduzoWorkspace.h"
#include "code/CodeSettings.h"
#include "code/LineDiff.h"
#include "code/UndoHistory.h"
#include "commands/CodeReplies.h"
#include "core/Async.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {
const QString fileName = u"VANTRY.md"_s;
const QString agentInstructions =
    u"VANTRY.md is read by the coding agent at the start of every prompt. Explore the project (list_files, read "
    "the README, the build files and the main sources), then reply with the whole of VANTRY.md in one ```markdown "
    "block — Vantry Code saves it for you, so do not edit any file. Keep it under 80 lines: what the project is, "
    "how to build, run and test it, the layout (key folders and files), conventions to follow, and pitfalls. "
    "Facts only — nothing you did not see in the files."_s;
constexpr qsizetype approvalDiffLimit = 30000;
const QString diffCutShort = u"… (diff cut short)\n"_s;

// The file as it is now: none when it is missing.
struct EarlierNotes {
    std::optional<QString> text;
    // Something is there that cannot be read as UTF-8 text, so it could not be put back by /undo.
    bool unreadable = false;
};

EarlierNotes readEarlier(const ConfinedPath &location)
{
    // Only a file holds notes to keep; with a folder in its place the write fails later.
    if (!QFileInfo(location.path()).isFile())
        return {};
    try {
        if (std::optional<QString> text = TextFiles::decode(ConfinedFiles::readAll(location)))
            return {std::move(text), false};
    } catch (const std::exception &) {
    }
    return {std::nullopt, true};
}

// Spaces and tabs only: a carriage return stays part of its line.
QString trimmedBlanks(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(start, end - start);
}

std::optional<QString> headedReply(const QString &reply)
{
    const QString whole = reply.trimmed();
    if (!whole.startsWith(u"# "_s))
        return std::nullopt;
    return whole + u'\n';
}
} // namespace

std::optional<QString> ChatViewModel::markdownFile(const QString &reply)
{
    const QStringList lines = reply.split(u'\n');
    qsizetype opening = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString word = trimmedBlanks(lines.at(i)).toLower();
        if (word == u"```markdown"_s || word == u"```md"_s) {
            opening = i;
            break;
        }
    }
    if (opening < 0)
        return headedReply(reply);
    qsizetype closing = -1;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (trimmedBlanks(lines.at(i)).startsWith(u"```"_s)) {
            closing = i;
            break;
        }
    }
    if (closing <= opening)
        return headedReply(reply);
    const QString file = lines.mid(opening + 1, closing - opening - 1).join(u'\n').trimmed();
    if (file.isEmpty())
        return std::nullopt;
    return file + u'\n';
}

void ChatViewModel::initProjectNotes()
{
    const QString folder = m_services.workspace.folder();
    if (folder.isEmpty()) {
        answer(SlashCommand(CodeCommand::Initialize), QString(),
               u"Choose a Voduzo folder first, from the + menu (Voduzo folder…)."_s);
        return;
    }
    if (!prepareTerminalChat())
        return;
    QList<ChatMessage> history = modelHistory();
    const AIModel model = directModel();
    runTask(u"/init"_s, true,
            [self = QPointer<ChatViewModel>(this), folder, history = std::move(history), model](CancellationToken token) {
                return self->projectNotesRun(folder, history, model, std::move(token));
            });
}

QCoro::Task<> ChatViewModel::projectNotesRun(QString folder, QList<ChatMessage> history, AIModel model,
                                             CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    // The place is fixed now: a folder chosen during the run does not move the write.
    auto locating = [folder] {
        const ConfinedPath location = VoduzoWorkspace::confineReal(fileName, folder, {});
        return std::make_pair(location, readEarlier(location));
    };
    const auto located = co_await runOffMainThread(std::move(locating));
    const ConfinedPath location = located.first;
    const std::optional<QString> earlier = located.second.text;
    if (!self)
        co_return;
    if (located.second.unreadable) {
        note(u"VANTRY.md is not UTF-8 text, so /init leaves it as it is: save it as UTF-8 and run /init again."_s);
        co_return;
    }

    const QString request = earlier ? u"Improve VANTRY.md for this project: read it and the code, then reply with "
                                      "the whole updated file."_s
                                    : u"Create VANTRY.md for this project."_s;
    const std::optional<QUuid> conversationID = m_runConversationID;
    AgentRunFrame frame = agentRunFrame(earlier ? u"Updating VANTRY.md"_s : u"Writing VANTRY.md"_s, conversationID, true);
    frame.prompt = request;
    frame.history = std::move(history);
    frame.model = model;
    frame.effort = model == m_selectedModel ? m_selectedEffort : std::nullopt;
    frame.options.instructions = agentInstructions;
    frame.options.maxSteps = 10;
    // The agent only reads; the file is written below, as the sandbox mode allows.
    frame.options.editPolicy = SandboxMode::ReadOnly;
    auto running = runAgent(*m_orchestrator, std::move(frame), token);
    const AgentTaskOutcome outcome = co_await std::move(running);
    if (!self)
        co_return;

    const std::optional<QString> file = markdownFile(outcome.text);
    if (!file) {
        deliverAnswer(outcome.text, model, m_runConversationID);
        note(u"No file came back, so VANTRY.md is unchanged. Try /init again."_s);
        co_return;
    }
    const QString shown = CodeReplies::fenced(*file, u"markdown"_s);
    const QString unwritten = u"This is what VANTRY.md would say:\n\n"_s + shown;
    switch (m_services.codeSettings.sandbox()) {
    case SandboxMode::Auto:
        break;
    case SandboxMode::ReadOnly:
        deliverAnswer(unwritten, model, m_runConversationID);
        note(u"The sandbox is read-only (/sandbox), so VANTRY.md was not written."_s);
        co_return;
    case SandboxMode::Ask: {
        const QString before = earlier.value_or(QString());
        const QString after = *file;
        auto diffing = [before, after] { return LineDiff::render(before, after, 2, approvalDiffLimit); };
        const QString diff = co_await runOffMainThread(std::move(diffing));
        if (!self)
            co_return;
        const LocalToolExecutor::ConfirmationHook hook = LocalToolExecutor::onConfirmationRequired();
        bool approved = false;
        if (hook && !diff.endsWith(diffCutShort)) {
            PendingToolCall approval{QUuid::createUuid(), u"write_file"_s,
                                     (earlier ? u"Replace"_s : u"Create"_s) + u" VANTRY.md:\n\n"_s + diff,
                                     ConnectorRisk::Edit};
            auto asking = Approval::ask(hook, std::move(approval), token);
            approved = co_await std::move(asking);
            if (!self)
                co_return;
        }
        if (!approved) {
            deliverAnswer(unwritten, model, m_runConversationID);
            note(u"VANTRY.md was left as it was."_s);
            co_return;
        }
        break;
    }
    }

    token.throwIfCancelled();
    const QByteArray bytes = file->toUtf8();
    auto writing = [location, bytes] { ConfinedFiles::writeAtomically(location, bytes); };
    co_await runOffMainThread(std::move(writing));
    if (!self)
        co_return;
    // Undoable whether it replaced a file or made one.
    const QUuid checkpoint = m_services.undo.begin(m_runConversationID, u"/init"_s);
    m_services.undo.record(checkpoint, location.path(), earlier.value_or(QString()), *file, !earlier);
    m_services.undo.finish(checkpoint);
    const qsizetype count = file->count(u'\n');
    const QString reply = (earlier ? u"Updated"_s : u"Wrote"_s) + u" VANTRY.md ("_s + QLocale().toString(count)
                          + (count == 1 ? u" line"_s : u" lines"_s)
                          + u"). The agent reads it with every message, here and in the terminal.\n\n"_s + shown;
    deliverAnswer(reply, model, m_runConversationID);
    rememberInTerminalChat(m_runConversationID, request, reply, model, {u"changed VANTRY.md"_s});
}
