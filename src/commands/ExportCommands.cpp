// "/export" and "/branch": the open chat written out as a transcript, or copied into a new chat.
#include "chat/ChatViewModel.h"

#include "agents/ConfinedFiles.h"
#include "agents/VoduzoWorkspace.h"
#include "code/TerminalChatStore.h"
#include "commands/ExportReplies.h"
#include "store/GeneratedImageStore.h"
#include "commands/FolderPicker.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// A file the user chose in the save panel, replaced in one step.
void writeChosen(const QString &path, const QByteArray &contents)
{
    // Only the file's name, without its folders, goes into the errors.
    const QString name = QFileInfo(path).fileName();
    // QSaveFile writes to a temporary file and puts it in place at commit. A throw before that
    // drops the temporary file and leaves an existing one at the path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(u"save"_s, name, errno);
    // A short write counts as a failure, so a cut transcript never reaches commit.
    if (file.write(contents) != contents.size())
        throw FileError(u"save"_s, name, errno);
    if (!file.commit())
        throw FileError(u"save"_s, name, errno);
}

// The media file under a new name of its own; none when it cannot be read or written again.
std::optional<QString> copied(const std::optional<QString> &name,
                              std::optional<QString> (*save)(const QByteArray &))
{
    if (!name)
        return std::nullopt;
    const std::optional<QByteArray> bytes = GeneratedImageStore::read(*name);
    if (!bytes)
        return std::nullopt;
    // The caller passes the saver that fits the medium, one for pictures and another for videos,
    // while reading is the same for both.
    return save(*bytes);
}

QStringList copiedAttachments(const QStringList &names)
{
    // Names that cannot be read or saved again are left out, so the result can be shorter than the
    // input and positions need not match.
    QStringList copies;
    for (const QString &name : names) {
        std::optional<QByteArray> bytes = GeneratedImageStore::read(name);
        if (!bytes)
            continue;
        // The buffer reads straight from `bytes` and the reader from the buffer, so the three must
        // be declared in this order to be destroyed in the reverse one.
        QBuffer buffer(&*bytes);
        if (!buffer.open(QIODevice::ReadOnly))
            continue;
        QImageReader reader(&buffer);
        if (const std::optional<QString> copy = GeneratedImageStore::saveAttachment(reader))
            copies.append(*copy);
    }
    return copies;
}

} // namespace

std::optional<QString> ChatViewModel::transcript()
{
    if (m_terminalChat) {
        // Read again from the file, so the transcript has turns added since this chat was opened;
        // the copy in memory stands in when there is no file.
        const std::optional<TerminalChat> onDisk = m_services.terminalChats.chat(m_terminalChat->id);
        return onDisk.value_or(*m_terminalChat).markdown();
    }
    const QList<TranscriptMarkdown::Turn> turns = ExportReplies::transcriptTurns(m_messages);
    if (turns.isEmpty())
        return std::nullopt;
    // Stands for a chat that has no id or is not found in the store; otherwise the stored creation
    // time replaces it.
    QDateTime created = QDateTime::currentDateTimeUtc();
    if (m_currentConversationID) {
        if (const std::optional<Conversation> stored = m_store->conversation(*m_currentConversationID))
            created = stored->createdAt;
    }
    return TranscriptMarkdown::render(currentTitle(), created, ExportReplies::folderText(m_services.workspace.folder()),
                                      turns);
}

void ChatViewModel::exportChat(const QString &argument)
{
    const SlashCommand command(CodeCommand::Export);
    // Built before a place is chosen, so an empty chat is answered without opening a panel, and
    // each way of saving below writes the same text.
    const std::optional<QString> text = transcript();
    if (!text) {
        answer(command, argument, ExportReplies::nothingToExport());
        return;
    }
    const QString folder = m_services.workspace.folder();
    // A typed path is tried only with a folder to resolve it against; without one it merely
    // supplies a name for the panel.
    if (!argument.isEmpty() && !folder.isEmpty()) {
        // Stays empty when the path is refused or lies inside a git folder, and both cases go on
        // to the save panel.
        std::optional<ConfinedPath> target;
        try {
            ConfinedPath confined = VoduzoWorkspace::confine(argument, folder, m_services.workspace.extraFolders());
            // A transcript never lands in a repository's own files (hooks, config).
            if (!VoduzoWorkspace::isInsideGitFolder(confined.path()))
                target.emplace(std::move(confined));
        } catch (const VantryError &) {
            // Refused: the panel offers another place.
        }
        // From here the command ends with a reply. A failed write is reported and does not fall
        // back to the panel.
        if (target) {
            QString reply;
            try {
                ConfinedFiles::writeAtomically(*target, text->toUtf8());
                reply = ExportReplies::savedTo(target->path());
            } catch (const VantryError &error) {
                reply = ExportReplies::couldNotSave(error.errorDescription());
            }
            answer(command, argument, reply);
            return;
        }
    }

    // Only the last part of the argument is kept: "../notes/chat.md" proposes "chat.md". A path
    // ending in a slash has no file name and gets the default, as does an empty argument.
    QString proposed = QFileInfo(argument).fileName();
    if (proposed.isEmpty())
        proposed = ExportReplies::defaultFileName(currentTitle(), QDateTime::currentDateTime());
    if (!m_services.filePicker) {
        clearComposer();
        return;
    }
    // Becomes null when the view model is destroyed, which the callback checks before it touches
    // anything.
    QPointer<ChatViewModel> self(this);
    // The panel may answer after the user has opened another chat: what is written, and where the
    // reply goes, is the chat as it was when the command was typed.
    FolderPicker::saveMarkdown(
        proposed, folder.isEmpty() ? std::nullopt : std::optional<QString>(folder),
        [self, argument, typed = *text, chat = typedIn()](const std::optional<QString> &path) {
            if (!self)
                return;
            // No path means that no file was chosen: the composer is cleared and no reply is
            // given.
            if (!path) {
                self->clearComposer();
                return;
            }
            self->saveTranscriptChosen(argument, *path, typed, chat);
        },
        *m_services.filePicker);
}

void ChatViewModel::saveTranscriptChosen(const QString &argument, const QString &path, const QString &text,
                                         const TypedIn &chat)
{
    QString reply;
    try {
        writeChosen(path, text.toUtf8());
        reply = ExportReplies::savedTo(path);
    } catch (const VantryError &error) {
        reply = ExportReplies::couldNotSave(error.errorDescription());
    }
    // Answers in the chat captured with the command, which need not be the one open now.
    answerIn(chat, SlashCommand(CodeCommand::Export), argument, reply);
}

void ChatViewModel::branch(const QString &argument)
{
    if (m_terminalChat) {
        branchTerminalChat(argument);
        return;
    }
    // Local notes do not count as turns, so a chat holding nothing else has nothing to branch,
    // although the copy below takes them along.
    const bool hasTurn = std::any_of(m_messages.cbegin(), m_messages.cend(),
                                     [](const ChatMessage &message) { return !message.isLocal; });
    if (!hasTurn) {
        answer(SlashCommand(CodeCommand::Branch), argument, ExportReplies::nothingToBranch());
        return;
    }
    persist(false);
    // Read while the source is still open; after open(copy) the current title would be the
    // branch's.
    const QString sourceTitle = currentTitle();
    const QString name = ExportReplies::branchName(argument, sourceTitle);

    Conversation copy;
    copy.title = name;
    copy.customTitle = name;
    // Maps each message's old id to its twin's. The summary marks where it ends by message id, so
    // the old id would mean nothing in the branch.
    QHash<QUuid, QUuid> copiedIDs;
    for (const ChatMessage &message : std::as_const(m_messages)) {
        ChatMessage twin = message;
        twin.id = QUuid::createUuid();
        copiedIDs.insert(message.id, twin.id);
        // Each chat owns its media, so deleting one never takes the other's pictures.
        twin.imageFilename = copied(message.imageFilename, &GeneratedImageStore::save);
        twin.videoFilename = copied(message.videoFilename, &GeneratedImageStore::saveVideo);
        twin.attachments = copiedAttachments(message.attachments);
        copy.messages.append(std::move(twin));
    }
    // If the summary ends at a message that was copied, it follows under the twin's id. If that
    // message is not in the list, the branch starts without a summary and its messages stand in
    // full.
    if (m_contextSummary && copiedIDs.contains(m_contextSummary->through))
        copy.contextSummary = ContextSummary{m_contextSummary->text, copiedIDs.value(m_contextSummary->through)};
    m_store->save(copy, std::nullopt);

    clearComposer();
    open(copy);
    // Added after the branch is opened, so the note lands there and the source stays unchanged.
    // The second persist runs once the note is in the list.
    ChatMessage note(MessageRole::Assistant, ExportReplies::branchNote(sourceTitle, name));
    note.isLocal = true;
    appendMessage(note);
    persist(false);
}

void ChatViewModel::branchTerminalChat(const QString &argument)
{
    // Branches from the file's current turns, falling back to the chat in memory when there is no
    // file.
    const TerminalChat source = m_services.terminalChats.chat(m_terminalChat->id).value_or(*m_terminalChat);
    if (source.turns.isEmpty()) {
        answer(SlashCommand(CodeCommand::Branch), argument, ExportReplies::nothingToBranchInTerminal());
        return;
    }
    // An empty argument passes no name at all and leaves the choice to branched(); the " (branch)"
    // ending of branchName is not used here.
    const TerminalChat copy = source.branched(argument.isEmpty() ? std::nullopt
                                                                 : std::optional<QString>(ExportReplies::branchName(
                                                                       argument, source.title)));
    // Saved before it is opened, so a failure leaves the source chat open with the reply in it.
    try {
        m_services.terminalChats.save(copy, false);
    } catch (const VantryError &error) {
        answer(SlashCommand(CodeCommand::Branch), argument, ExportReplies::branchNotSaved(error.errorDescription()));
        return;
    }
    clearComposer();
    openTerminalChat(copy);
    // Shown only: the terminal app's file keeps the turns alone.
    ChatMessage note(MessageRole::Assistant, ExportReplies::branchNote(source.title, copy.title));
    note.isLocal = true;
    appendMessage(note);
}
