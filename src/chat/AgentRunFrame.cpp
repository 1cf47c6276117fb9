/*
 * Runs an agent inside the bookkeeping that belongs to a run: model and effort, undo checkpoint,
 * code context and the session's task record. The record and the checkpoint are closed on the same
 * path whether the run succeeds, stops or fails, and an error is then passed on. The chat view
 * model's part fills the frame from the window's current choices before the run starts, so later
 * changes of mode or model do not reach it.
 */
#include "chat/AgentRunFrame.h"

#include "chat/ChatViewModel.h"

#include "agents/VoduzoWorkspace.h"
#include "code/CodeMemory.h"
#include "code/CodeSession.h"
#include "code/CodeSettings.h"
#include "code/UndoHistory.h"
#include "core/Async.h"
#include "core/Errors.h"

#include <QPointer>

QCoro::Task<AgentTaskOutcome> runFramedAgent(AgentOrchestrator &agent, AgentRunFrame frame,
                                             AgentRunFrameServices services, CancellationToken token)
{
    if (agent.model() != frame.model)
        agent.setModel(frame.model);
    // Set for every run, even when the frame holds only the default, so that the effort of an
    // earlier run does not carry over.
    agent.setEffort(frame.effort);
    AgentOrchestrator::RunOptions options = frame.options;
    // A checkpoint the caller already put in the options is kept, and is finished below like one
    // begun here.
    if (frame.keepsUndoHistory && !options.checkpoint)
        options.checkpoint = services.undo.begin(frame.conversationID, frame.title);
    std::optional<CodeMemory::NotesSources> notes;
    if (frame.addsCodeContext) {
        // The caller's own edit policy wins; the setting only fills the gap.
        if (!options.editPolicy)
            options.editPolicy = services.codeSettings.sandbox();
        notes = CodeMemory::notesSources(services.workspace.folder(), services.terminalChats);
    }
    // Copied out because the options are moved into the agent before the checkpoint is finished.
    const std::optional<QUuid> checkpoint = options.checkpoint;
    const int record = services.session.begin(frame.title);
    const QPointer<AgentOrchestrator> alive(&agent);
    // Process-wide in the application; a test's may be gone by the time a run it left ends.
    const QPointer<CodeSession> session(&services.session);
    const QPointer<UndoHistory> undo(&services.undo);

    // Kept rather than passed on at once, so that the record and the checkpoint are closed first.
    std::exception_ptr error;
    std::optional<AgentTaskOutcome> outcome;
    try {
        if (notes) {
            // The notes may be a megabyte on a slow disk: read on the pool, never on the window's thread.
            auto reading = [sources = *notes] { return CodeMemory::contextBlock(sources); };
            options.projectContext = co_await runOffMainThread(std::move(reading));
            // The reading is not given the token, so a stop during it is noticed only here. The
            // agent may also have gone meanwhile, and its reference must not be used then.
            token.throwIfCancelled();
            if (!alive)
                throw CancelledError();
        }
        // The token is passed as a copy, since it is asked again below if the run fails.
        auto running = agent.runAgentTask(frame.prompt, frame.history, frame.scope, frame.attachments,
                                          std::move(options), token);
        outcome = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }

    using Status = CodeSession::TaskRecord::Status;
    Status status = Status::Done;
    if (error) {
        // A stopped run may surface as an aborted transfer; the token says what happened.
        bool stopped = token.isCancelled();
        // Rethrown only to learn its type. A failed transfer after a stop counts as Stopped
        // through the token; an agent gone during the reading counts as Stopped through
        // CancelledError, even with the token untouched; a failed transfer with neither is Failed.
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError &) {
            stopped = true;
        } catch (...) {
        }
        status = stopped ? Status::Stopped : Status::Failed;
    }
    if (session)
        session->finish(record, status);
    if (checkpoint && undo)
        undo->finish(*checkpoint);
    if (error)
        std::rethrow_exception(error);
    // Without an error the run came back normally, so the outcome is set.
    co_return std::move(*outcome);
}

// The chat view model's side of the frame.

AgentRunFrame ChatViewModel::agentRunFrame(const QString &title, const std::optional<QUuid> &conversationID,
                                           bool toolsOn) const
{
    AgentRunFrame frame;
    frame.scope = toolsOn ? AgentOrchestrator::ToolScope::Voduzo : AgentOrchestrator::ToolScope::ConnectorsOnly;
    frame.model = directModel();
    // directModel may differ from the selected model; the selected effort was chosen for the
    // latter and is left out for another.
    if (frame.model == m_selectedModel)
        frame.effort = m_selectedEffort;
    frame.title = title;
    frame.conversationID = conversationID;
    frame.keepsUndoHistory = toolsOn;
    // With tools on, Code mode gets undo history and code context, other modes undo history only;
    // with tools off a run gets neither.
    frame.addsCodeContext = toolsOn && m_mode == AppMode::Code;
    return frame;
}

AgentRunFrameServices ChatViewModel::agentRunServices() const
{
    return {m_services.session, m_services.undo, m_services.codeSettings, m_services.workspace,
            m_services.terminalChats};
}

QCoro::Task<AgentTaskOutcome> ChatViewModel::runAgent(AgentOrchestrator &agent, AgentRunFrame frame,
                                                      CancellationToken token)
{
    // Everything the frame needs is taken before it suspends.
    return runFramedAgent(agent, std::move(frame), agentRunServices(), std::move(token));
}

// The caller owns the agent and should keep it for the whole run, as the frame holds it only by
// reference.
std::unique_ptr<AgentOrchestrator> ChatViewModel::makeAgent()
{
    LocalToolExecutor::Services tools{m_services.workspace, m_services.connectors, m_services.undo,
                                      m_services.defaults};
    return std::make_unique<AgentOrchestrator>(AgentOrchestrator::Services{
        m_services.client, m_services.workspace, m_services.connectors, m_services.session, std::move(tools),
        m_services.agentStepPause});
}
