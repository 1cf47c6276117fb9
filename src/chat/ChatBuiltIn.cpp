// The dispatcher of built-in commands sent from the composer.
#include "chat/ChatViewModel.h"

#include "commands/CodeReplies.h"
#include "commands/ContextReplies.h"

using namespace Qt::StringLiterals;

// Returns true when the command was dealt with here. False comes back only for /plan and /simplify
// with an argument, which leaves the command to the caller.
bool ChatViewModel::runBuiltIn(CodeCommand command, const QString &argument)
{
    switch (command) {
    case CodeCommand::Help:
        // The list of available commands is passed in, so the help text depends on the current
        // state of the window as well as on the argument.
        answer(command, argument, CodeReplies::help(argument, availableCommands()));
        return true;
    case CodeCommand::Logout:
        // The composer is emptied before the sign-out request, so the typed command does not stay
        // behind in it.
        clearComposer();
        requestUI(CodeUIRequest::SignOut);
        return true;
    case CodeCommand::Config:
        clearComposer();
        requestUI(CodeUIRequest::Settings);
        return true;
    case CodeCommand::Clear:
    case CodeCommand::New:
        // The two commands share one path. On a chat that is already empty, newChat() draws a new
        // greeting and changes nothing else.
        clearComposer();
        newChat();
        return true;
    case CodeCommand::Exit:
        clearComposer();
        setMode(AppMode::Chat);
        return true;
    case CodeCommand::Plan:
        // With a description the planning is left to the caller; without one there is nothing to
        // plan, so the user gets a hint and the command counts as handled.
        if (!argument.isEmpty())
            return false;
        setErrorMessage(u"Describe what you want planned after /plan."_s);
        return true;
    case CodeCommand::Simplify:
        // Text after the command is left to the caller. Alone, the command works on the last
        // answer.
        if (!argument.isEmpty())
            return false;
        simplifyLastAnswer();
        return true;
    case CodeCommand::Btw:
        startSideTask(argument);
        return true;
    case CodeCommand::Voduzo:
        // The argument is either a goal or an off word. An empty one stops a running mode, and
        // brings up a usage hint when the mode is not on.
        toggleAlwaysOn(argument);
        return true;
    case CodeCommand::ReviewHTML:
        startReview();
        return true;
    case CodeCommand::CommandCreation:
        createCommand(argument);
        return true;
    case CodeCommand::Undo:
    case CodeCommand::Diagnostics:
        // One function serves both commands, so it needs the command itself to tell them apart.
        runLocalCommand(command, argument);
        return true;
    case CodeCommand::Ui:
    case CodeCommand::Claudecode:
    case CodeCommand::Codex:
    case CodeCommand::Agy:
    case CodeCommand::Vantry:
        // These five share a reply builder that picks its text from the command and the argument.
        answer(command, argument, CodeReplies::looks(command, argument));
        return true;
    case CodeCommand::Privacy:
        // The folder is asked for at the moment of the command, so the reply names the one shown
        // now.
        answer(command, argument, CodeReplies::privacy(m_services.terminalChats.shownFolder()));
        return true;
    case CodeCommand::ReleaseNotes:
        answer(command, argument, CodeReplies::releaseNotes());
        return true;
    case CodeCommand::Chrome:
        answer(command, argument, CodeReplies::chrome());
        return true;
    case CodeCommand::Agents:
    case CodeCommand::Mcp:
    case CodeCommand::Hooks:
    case CodeCommand::Permissions:
    case CodeCommand::Skills:
    case CodeCommand::Plugins:
    case CodeCommand::Ide:
    case CodeCommand::Vim:
    case CodeCommand::PrComments:
    case CodeCommand::InstallGithubApp:
    case CodeCommand::Keybindings:
    case CodeCommand::OutputStyle:
    case CodeCommand::Todos:
    case CodeCommand::Fast:
        // The commands grouped above get a placeholder reply chosen by the command. A command that
        // gains real behaviour needs a case of its own and must leave this group, since a
        // duplicate case label does not compile.
        answer(command, argument, CodeReplies::comingSoon(command));
        return true;
    case CodeCommand::Export:
        exportChat(argument);
        return true;
    case CodeCommand::Branch:
        branch(argument);
        return true;
    case CodeCommand::Files:
        listFiles(argument);
        return true;
    case CodeCommand::Read:
        readFile(argument);
        return true;
    case CodeCommand::Search:
        searchFiles(argument);
        return true;
    case CodeCommand::Diff:
        showDiff(argument);
        return true;
    case CodeCommand::Review:
        reviewChanges(argument);
        return true;
    case CodeCommand::SecurityReview:
        securityReview(argument);
        return true;
    case CodeCommand::CodeReview:
        // The argument is not passed on here, unlike in the two review commands before it.
        codeReview();
        return true;
    case CodeCommand::Batch:
        batch(argument);
        return true;
    case CodeCommand::Login:
        logIn();
        return true;
    case CodeCommand::Model:
        chooseModel(argument);
        return true;
    case CodeCommand::Effort:
        changeEffort(argument);
        return true;
    case CodeCommand::Whoami:
        // The report is built before answer() is entered, so it describes the chat as it was
        // before the answer is added. The same holds for the reports below that are passed in
        // directly.
        answer(command, argument, whoAmI());
        return true;
    case CodeCommand::Status:
        answer(command, argument, statusReport());
        return true;
    case CodeCommand::Stats:
        answer(command, argument, statsReport());
        return true;
    case CodeCommand::Cost:
        answer(command, argument, costReport());
        return true;
    case CodeCommand::Tasks:
        answer(command, argument, tasksReport());
        return true;
    case CodeCommand::Version:
        answer(command, argument, versionReport());
        return true;
    case CodeCommand::Statusline:
        statusLine(argument);
        return true;
    case CodeCommand::Theme:
        theme(argument);
        return true;
    case CodeCommand::Color:
        accent(argument);
        return true;
    case CodeCommand::Sandbox:
        sandbox(argument);
        return true;
    case CodeCommand::AddDir:
        addFolder(argument);
        return true;
    case CodeCommand::Compact:
        compact(argument);
        return true;
    case CodeCommand::Context:
        // The report is handed over as a function rather than a finished text, which leaves it to
        // answerLater() when to build it.
        answerLater(command, argument, [this] { return contextReport(); });
        return true;
    case CodeCommand::History:
        // The argument is captured by copy: the parameter is a reference and may be gone by the
        // time the function runs.
        answerLater(command, argument, [this, argument] { return historyReport(argument); });
        return true;
    case CodeCommand::Rewind:
        rewind(argument);
        return true;
    case CodeCommand::Memory:
        memory(argument);
        return true;
    case CodeCommand::Rename:
        rename(argument);
        return true;
    case CodeCommand::Resume:
        resume(argument);
        return true;
    case CodeCommand::Retry:
        retry();
        return true;
    case CodeCommand::Copy:
        copyLastAnswer();
        return true;
    case CodeCommand::Connectors:
        manageConnectors(argument);
        return true;
    case CodeCommand::Doctor:
        doctor(argument);
        return true;
    case CodeCommand::Bug:
        bugReport(argument);
        return true;
    case CodeCommand::Feedback:
        feedback(argument);
        return true;
    case CodeCommand::Update:
        openDownloadPage();
        return true;
    case CodeCommand::TerminalSetup:
        terminalSetup(argument);
        return true;
    case CodeCommand::Initialize:
        initProjectNotes();
        return true;
    }
    // Reached only by a command that no case names, which then counts as handled. The switch has
    // no default label, so compilers that check enum switches can warn when a new command is
    // missing.
    return true;
}
