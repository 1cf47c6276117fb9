#pragma once

#include "agents/AgentOrchestrator.h"
#include "core/Cancellation.h"
#include "store/AIModel.h"
#include "store/ChatMessage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class CodeSession;
class CodeSettings;
class TerminalChatStore;
class UndoHistory;
class VoduzoWorkspace;

// One agent run as the chat window starts it (a send with tools, an approved plan, a side task, an
// always-on round): what the agent is asked, and how the run is framed by the Code session and the
// undo history. ChatViewModel::agentRunFrame() fills it from the window's state.
struct AgentRunFrame {
    QString prompt;
    QList<ChatMessage> history;
    QStringList attachments;
    AgentOrchestrator::ToolScope scope = AgentOrchestrator::ToolScope::Voduzo;
    AgentOrchestrator::RunOptions options;
    // The agent's model, and the effort sent with it.
    AIModel model = AIModel::GptOSS120B;
    std::optional<ReasoningEffort> effort;
    // Titles the Code-session record and the undo checkpoint.
    QString title;
    // The conversation the run writes into; the undo checkpoint belongs to it.
    std::optional<QUuid> conversationID;
    // Opens an undo checkpoint for the run's file changes, unless the options carry one already.
    bool keepsUndoHistory = false;
    // Code mode: the sandbox setting when the options name no edit policy, and the project memory.
    bool addsCodeContext = false;
};

// What a framed run opens and closes.
struct AgentRunFrameServices {
    CodeSession &session;
    UndoHistory &undo;
    CodeSettings &codeSettings;
    VoduzoWorkspace &workspace;
    TerminalChatStore &terminalChats;
};

// Runs the agent task inside its frame: sets the model and effort on the agent, opens the undo
// checkpoint (its id goes into the options), adds the Code context, opens a Code-session record;
// afterwards closes the record as done, stopped (the token cancelled) or failed, and finishes the
// checkpoint, on every way out. Returns the outcome; rethrows the run's error. The project notes
// are read on the thread pool before the agent starts; an agent deleted meanwhile ends the run as
// stopped. The services must outlive the run.
QCoro::Task<AgentTaskOutcome> runFramedAgent(AgentOrchestrator &agent, AgentRunFrame frame,
                                             AgentRunFrameServices services, CancellationToken token);
