// The send pipeline: what the composer's text, command chip and photos become when Send is pressed.
#include "chat/ChatViewModel.h"

#include "commands/CustomCommand.h"
#include "connectors/ConnectorRegistry.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Whether a chip may be sent with nothing typed after it.
bool sendableAlone(const SlashCommand &command)
{
    if (const auto builtIn = command.builtIn()) {
        // These three built-in commands need text after them; the others may go alone.
        return *builtIn != CodeCommand::Plan && *builtIn != CodeCommand::Btw
            && *builtIn != CodeCommand::CommandCreation;
    }
    if (const CustomCommand *own = command.custom())
        return !own->needsArgument;
    // A connector chip ends here: runCommand answers one without a request with a notice only.
    return false;
}

// Whether nothing but white space was typed: what trimming would leave empty, without a copy of
// a long text at every key.
bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

// No command, or one that is not built in, never runs beside the main run.
bool runsAlongside(const std::optional<SlashCommand> &command)
{
    const auto builtIn = command ? command->builtIn() : std::nullopt;
    return builtIn && codeCommands::runsAlongside(*builtIn);
}

} // namespace

// Checks run from the cheapest refusal to the start of the run, and the composer is cleared only
// once nothing can refuse the send any more. A refusal therefore leaves the text, chip and photos
// for the user to correct.
void ChatViewModel::sendMessage()
{
    // A command typed at the start becomes the chip, and stays one even when the send stops.
    if (!m_activeCommand && m_mode == AppMode::Code) {
        if (const auto typed = SlashCommand::exact(m_inputText, availableCommands())) {
            const QString argument = SlashCommand::argument(m_inputText);
            setActiveCommand(typed);
            setInputText(argument);
        }
    }
    // Copies, because the chip and the text are cleared below while both are still needed.
    const std::optional<SlashCommand> command = m_activeCommand;
    const QString text = m_inputText.trimmed();

    if (m_isLoading && !runsAlongside(command)) {
        if (m_mode == AppMode::Code && (!text.isEmpty() || command)) {
            setErrorMessage(u"A task is running. Start with /btw to ask something alongside it, or wait for it to "
                            "finish."_s);
        }
        return;
    }
    // A command's argument keeps its line breaks; only a prompt is trimmed of them.
    if (command && runCommand(*command, SlashCommand::trimmedOfBlanks(m_inputText)))
        return;
    // The media modes take only the text as a prompt; pending photos do not count as something to
    // send.
    if (isMedia(m_mode)) {
        if (text.isEmpty() || m_isLoading)
            return;
        if (m_mode == AppMode::Photo)
            generateImage(text);
        else
            askForVideoLength(text);
        return;
    }
    // Taken from the local copy, as it is read again after the chip is cleared.
    const CustomCommand *own = command ? command->custom() : nullptr;
    if (text.isEmpty() && m_pendingAttachments.isEmpty() && !(own && !own->needsArgument))
        return;
    // A command that may run alongside passed the first loading check. If runCommand left it for a
    // model, it would need the main run, which is taken.
    if (m_isLoading)
        return;
    if (!m_pendingAttachments.isEmpty() && !m_selectedModel.seesImages()) {
        setErrorMessage(m_selectedModel == AIModel::Mix
                            ? u"Vor can't take photos. Pick a single model, or remove the photo."_s
                            : m_selectedModel.displayName()
                                + u" can't see photos. Pick another model, or remove the photo."_s);
        return;
    }

    RunInputs inputs;
    inputs.command = command;
    inputs.text = text;
    if (command)
        inputs.options = agentOptions(*command);
    // Connected tools are enough to need an agent, even with local tools off and no command.
    const bool usesAgent = inputs.options || toolsEnabled() || !m_services.connectors.toolSchemas().isEmpty();
    // Commands and agent runs cannot use Vor. This holds for /plan too, although agentOptions
    // gives it no options.
    inputs.model = command || usesAgent ? directModel() : m_selectedModel;
    if (!prepareTerminalChat())
        return;

    setInputText(QString());
    setActiveCommand(std::nullopt);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    // Read before the new line is appended, because the prompt travels separately and would
    // otherwise reach the model twice.
    inputs.history = modelHistory();
    // An own command called tidy, sent without text, asks the model "Run /tidy."; with text, the
    // prompt is that text alone and the instructions travel in the options.
    inputs.prompt = own && text.isEmpty() ? u"Run /"_s + own->name + u'.' : text;
    // For the command id plan and the text "a login page", the chat shows "/plan a login page".
    inputs.shownLine = command ? u'/' + command->id() + (text.isEmpty() ? QString() : u' ' + text) : text;
    inputs.attachments = m_pendingAttachments;

    ChatMessage line(MessageRole::User, inputs.shownLine);
    line.attachments = inputs.attachments;
    appendMessage(line);
    // The photo files stay on disk: the message names them now.
    setPendingAttachments({});
    // The line is not local, so an unforced save is enough to give a new chat its id, which the
    // next line ties to the run.
    persist(false);
    setRunConversationID(m_currentConversationID);
    // The job holds its own copy of the inputs, so later edits in the composer do not change a run
    // under way.
    startMainRun([self = QPointer<ChatViewModel>(this), inputs](CancellationToken token) {
        return self->runRequest(inputs, std::move(token));
    });
}

// Returning false hands the command on to a model: own commands always, connectors when they have
// a request, and built-in commands when runBuiltIn says so.
bool ChatViewModel::runCommand(const SlashCommand &command, const QString &argument)
{
    if (const auto builtIn = command.builtIn())
        return runBuiltIn(*builtIn, argument);
    if (const SlashCommand::Connector *connector = command.connector()) {
        if (!argument.isEmpty())
            return false;
        setErrorMessage(u"Say what "_s + connector->name + u" should do after /"_s + connector->slug + u'.');
        return true;
    }
    return false;
}

std::optional<AgentOrchestrator::RunOptions> ChatViewModel::agentOptions(const SlashCommand &command)
{
    AgentOrchestrator::RunOptions options;
    options.maxSteps = 10;
    if (const auto builtIn = command.builtIn()) {
        // Simplify is the one built-in command that runs with options here; for the others the
        // caller sees none.
        if (*builtIn != CodeCommand::Simplify)
            return std::nullopt;
        options.instructions = plainEnglishRule();
    } else if (const SlashCommand::Connector *connector = command.connector()) {
        options.connector = AgentOrchestrator::Connector{connector->slug, connector->name};
    } else if (const CustomCommand *own = command.custom()) {
        options.instructions = u"The user ran their own command /"_s + own->name + u" (“"_s + own->summary
            + u"”). Do what it describes, applied to what they typed after it:\n\n"_s + own->instructions;
    }
    return options;
}

void ChatViewModel::syncTypedCommand()
{
    // Waiting for the space keeps a half-typed word from turning into a chip. With a chip already
    // set, a further slash word stays plain text.
    if (m_mode != AppMode::Code || m_activeCommand || !m_inputText.startsWith(u'/') || !m_inputText.contains(u' '))
        return;
    if (const auto typed = SlashCommand::exact(m_inputText, availableCommands())) {
        const QString argument = SlashCommand::argument(m_inputText);
        setActiveCommand(typed);
        setInputText(argument);
    }
}

// The word is read before the chip is cleared, since the id goes with it. A chip with the id plan
// and the text "a b" becomes "/plan a b"; without text no space is added, so syncTypedCommand does
// not turn it straight back.
void ChatViewModel::releaseCommand()
{
    if (!m_activeCommand)
        return;
    const QString word = u'/' + m_activeCommand->id();
    const QString typed = m_inputText;
    setActiveCommand(std::nullopt);
    setInputText(typed.isEmpty() ? word : word + u' ' + typed);
}

std::optional<SlashCommand> ChatViewModel::composerCommand() const
{
    if (m_mode != AppMode::Code)
        return std::nullopt;
    if (m_activeCommand)
        return m_activeCommand;
    // Typed text counts before it becomes a chip, so Send is already offered for a typed command
    // that may run beside the current task.
    return SlashCommand::exact(m_inputText, availableCommands());
}

bool ChatViewModel::composerRunsAlongside() const
{
    return runsAlongside(composerCommand());
}

bool ChatViewModel::canSend() const
{
    if (m_isLoading)
        return composerRunsAlongside();
    if (!isBlank(m_inputText) || !m_pendingAttachments.isEmpty())
        return true;
    // Only a chip needs this check: a command still typed out is text and was accepted above.
    return m_activeCommand && sendableAlone(*m_activeCommand);
}
