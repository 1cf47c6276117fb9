// "/batch": a file of prompts run one after another, each as an agent task of its own in the chat.
#include "chat/ChatViewModel.h"

#include "agents/VoduzoWorkspace.h"
#include "commands/BatchPrompts.h"
#include "commands/FileReplies.h"
#include "core/Async.h"
#include "platform/FilePicker.h"

#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

// With an argument the file is looked up within the project's folders; without one the user picks
// it in a panel. Both ways end in readThenRunBatch(), differing in the reader they pass.
void ChatViewModel::batch(const QString &argument)
{
    const SlashCommand command(CodeCommand::Batch);
    const QString folder = m_services.workspace.folder();
    if (!argument.isEmpty()) {
        if (folder.isEmpty()) {
            answer(command, argument, FileReplies::chooseFolderFirst());
            return;
        }
        // The reader owns copies of the path and folders, as it runs off the main thread and must
        // not touch the view model there.
        auto reading = [argument, folder, extras = m_services.workspace.extraFolders()] {
            return BatchPrompts::readNamed(argument, folder, extras);
        };
        spawn(readThenRunBatch(std::move(reading), argument, argument), u"ChatViewModel"_s);
        return;
    }
    if (!m_services.filePicker) {
        clearComposer();
        return;
    }
    FilePicker::Request request;
    request.folder = folder;
    request.acceptLabel = BatchPrompts::panelButton();
    request.message = BatchPrompts::panelMessage();
    // The panel answers later, when this object may be gone, so the callback holds a guarded
    // pointer.
    QPointer<ChatViewModel> self(this);
    m_services.filePicker->openFiles(request, false, [self](const QStringList &paths) {
        if (!self)
            return;
        if (paths.isEmpty()) {
            self->clearComposer();
            return;
        }
        const QString path = paths.first();
        auto reading = [path] { return BatchPrompts::readChosen(path); };
        // The argument is empty because none was typed; the file name alone serves for the texts.
        spawn(self->readThenRunBatch(std::move(reading), QFileInfo(path).fileName(), QString()),
              u"ChatViewModel"_s);
    });
}

// Parameters are taken by value because the coroutine outlives the caller's variables.
QCoro::Task<> ChatViewModel::readThenRunBatch(std::function<QString()> reading, QString name, QString argument)
{
    QPointer<ChatViewModel> self(this);
    const SlashCommand command(CodeCommand::Batch);
    QString text;
    std::optional<QString> failure;
    try {
        auto read = runOffMainThread(std::move(reading));
        text = co_await std::move(read);
    } catch (...) {
        // The error is kept and answered later, since members may be used just after the check on
        // self.
        failure = describeCurrentError(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        answer(command, argument, *failure);
        co_return;
    }
    QStringList prompts = BatchPrompts::parse(text);
    if (prompts.isEmpty()) {
        answer(command, argument, BatchPrompts::noPrompts(name));
        co_return;
    }
    if (!prepareTerminalChat())
        co_return;
    // Tested after the read, because a task may have started while this coroutine was suspended.
    if (m_isLoading) {
        setErrorMessage(u"A task is running. Start with /btw to ask something alongside it, or wait for it to "
                        "finish."_s);
        co_return;
    }
    runTask(BatchPrompts::shown(name), true, [self, prompts](CancellationToken token) {
        return self->batchRun(prompts, std::move(token));
    });
}

// Runs the prompts strictly in order, awaiting one agent run before starting the next.
QCoro::Task<> ChatViewModel::batchRun(QStringList prompts, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    // Copied once, so later prompts go to the conversation the batch began in even if the member
    // changes between runs.
    const std::optional<QUuid> conversationID = m_runConversationID;
    const qsizetype count = prompts.size();
    for (qsizetype i = 0; i < count; ++i) {
        token.throwIfCancelled();
        const QString prompt = prompts.at(i);
        // Taken anew for this prompt and before it is delivered, since the prompt itself travels
        // in frame.prompt.
        QList<ChatMessage> history = modelHistory();
        note(BatchPrompts::counter(i + 1, count));
        deliver(ChatMessage(MessageRole::User, prompt), conversationID);
        AgentRunFrame frame = agentRunFrame(prompt, conversationID, true);
        frame.prompt = prompt;
        frame.history = std::move(history);
        auto running = runDeliveredAgent(std::move(frame), token);
        co_await std::move(running);
        // The view model may have been destroyed during the run; the next step would use its
        // members.
        if (!self)
            co_return;
    }
    note(BatchPrompts::finished(count));
}
