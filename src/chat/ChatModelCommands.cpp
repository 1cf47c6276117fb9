// Commands the view model answers with a model of its own choosing: /simplify without text,
// /review-html and /command-creation.
#include "chat/ChatViewModel.h"

#include "agents/ModelClient.h"
#include "agents/VoduzoWorkspace.h"
#include "chat/ChatTitle.h"
#include "code/ReviewBuilder.h"
#include "code/UndoHistory.h"
#include "commands/CommandCreation.h"
#include "commands/CustomCommand.h"
#include "platform/ScriptRunner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Must end with the title label, since buildReview appends the chat title straight after it and
// then the conversation and file changes. The request for an html block alone suits extractHTML,
// which takes the page out of the reply.
const QString reviewInstruction =
    u"Build a review of what was made in this Vantry Code chat, as ONE self-contained HTML mini-app.\n"
    "\n"
    "It must include:\n"
    "1. A header: the chat's title, when it ran, and a short plain-English summary of what was made.\n"
    "2. Numbers at a glance: tasks run, files changed, lines added and removed, tasks undone.\n"
    "3. A timeline of the tasks: what the user asked and what the AI did, in plain English.\n"
    "4. Every changed file with its added/removed line counts and a diff the user can expand (added lines green, "
    "removed lines red, monospaced).\n"
    "5. Anything that cannot be undone (scripts run, messages sent), and any open questions or next steps "
    "mentioned in the chat.\n"
    "\n"
    "Use only the facts below. Never invent files, changes or results. If no files were changed, say so and review "
    "the conversation instead.\n"
    "Make it polished: dark theme, clear type, cards, and simple interactions (tabs, filters or collapsible "
    "sections) in plain JavaScript. It must work offline: no external scripts, stylesheets, fonts, images or network "
    "requests. Put the chat title in <title>. Reply with only the ```html block.\n"
    "\n"
    "CHAT TITLE: "_s;

// Stands in for the simplify request when the exchange is remembered in the terminal chat. The
// request really sent repeats the whole answer.
const QString simplifyPrompt =
    u"Explain your last answer again, following the plain-English rule. Keep any code exactly as it was."_s;

// Keeps the order of the messages and drops those answered on this computer, such as command lists
// and undo reports.
QList<ChatMessage> notLocal(const QList<ChatMessage> &messages)
{
    QList<ChatMessage> kept;
    for (const ChatMessage &message : messages) {
        if (!message.isLocal)
            kept.append(message);
    }
    return kept;
}

} // namespace

// Built once on first use and kept for the life of the program, so the returned reference stays
// valid.
const QString &ChatViewModel::plainEnglishRule()
{
    static const QString rule = u"Explain in plain English. Everything you write to the user — what you did, what you "
                                "found, what they should do next — must be easy to follow for someone who does not "
                                "code: short sentences, everyday words, no jargon. If a technical word cannot be "
                                "avoided, explain it in a few words the first time. Say what changed and why it "
                                "matters to them. The code itself can be as advanced as the task needs: only the "
                                "explanation is simplified, never the code."_s;
    return rule;
}

// Raised by answerReview when the reply holds no page. It names the model so the user knows which
// one to swap.
ChatViewModel::ReviewError::ReviewError(const QString &modelName)
    : VantryError(modelName + u" did not return a page. Try /review-html again, or pick another model."_s)
{
}

// Searches from the newest message back for an assistant answer that came from a model and has
// visible text. Local replies and blank answers are skipped, so running /undo in between does not
// change which answer gets simplified.
void ChatViewModel::simplifyLastAnswer()
{
    // Points into m_messages, so it is good only while that list is unchanged. The text is copied
    // into the request before the task starts.
    const ChatMessage *found = nullptr;
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (it->role == MessageRole::Assistant && !it->isLocal && !it->content.trimmed().isEmpty()) {
            found = &*it;
            break;
        }
    }
    if (!found) {
        setErrorMessage(u"There is no answer to simplify yet. Put a task after /simplify to have it done and "
                        "explained simply."_s);
        return;
    }
    const AIModel model = directModel();
    // The chosen effort belongs to the selected model. With Mix selected, directModel gives
    // ClaudeSonnet5, the two differ and no effort is passed.
    const std::optional<ReasoningEffort> effort =
        model == m_selectedModel ? m_selectedEffort : std::optional<ReasoningEffort>();
    const ChatMessage request(
        MessageRole::User,
        plainEnglishRule()
            + u"\n\nRewrite the answer below following that rule. Keep every code block exactly as it is, and keep "
              "every fact; change only the explanation around them. Reply with the rewritten answer alone.\n\n"
              "ANSWER:\n"_s
            + found->content);
    runTask(u"/simplify"_s, false, [self = QPointer<ChatViewModel>(this), model, effort, request](CancellationToken token) {
        return self->answerSimplified(request, model, effort, std::move(token));
    });
}

// Sends the one request message without the chat history, since the answer to rewrite is already
// inside it. The terminal chat is then told of the simplified answer, so a later turn there can
// refer to it.
QCoro::Task<> ChatViewModel::answerSimplified(ChatMessage request, AIModel model,
                                              std::optional<ReasoningEffort> effort, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    ModelClient &client = m_services.client;
    auto sending = client.send({request}, model, effort, std::move(token));
    const QString reply = co_await std::move(sending);
    if (!self)
        co_return;
    deliverAnswer(reply, model, m_runConversationID);
    rememberInTerminalChat(m_runConversationID, simplifyPrompt, reply, model, {});
}

// Only opens the choice of a model: it clears the composer and marks the review as pending, and
// buildReview does the work once a model is given. A chat whose user messages are all local has
// nothing to review and gets an error, with the typed text left in place.
void ChatViewModel::startReview()
{
    const bool madeSomething = std::any_of(m_messages.cbegin(), m_messages.cend(), [](const ChatMessage &message) {
        return message.role == MessageRole::User && !message.isLocal;
    });
    if (!madeSomething) {
        setErrorMessage(u"Nothing has been made in this chat yet, so there is nothing to review."_s);
        return;
    }
    setActiveCommand(std::nullopt);
    setInputText(QString());
    setErrorMessage(std::nullopt);
    setReviewPending(true);
}

// Gathers the conversation and file changes before the task starts, so the request is a fixed
// snapshot that later messages do not alter. The model comes from the caller and need not be the
// selected one.
void ChatViewModel::buildReview(AIModel model)
{
    setReviewPending(false);
    const QList<ChatMessage> material = notLocal(m_messages);
    // The title comes from the first message the user sent to a model. It stays empty if there is
    // none.
    QString source;
    for (const ChatMessage &message : material) {
        if (message.role == MessageRole::User) {
            source = message.content;
            break;
        }
    }
    // The changes come from the undo checkpoints of the open conversation, read against the
    // workspace folder.
    const QString changes =
        ReviewBuilder::changes(m_services.undo.checkpoints(m_currentConversationID), m_services.workspace.folder());
    const QString request = reviewInstruction + chatTitle(source) + u"\n\n── CONVERSATION ──\n"_s
        + ReviewBuilder::transcript(material) + u"\n\n── FILE CHANGES, OLDEST TASK FIRST ──\n"_s + changes;
    runTask(u"/review-html · "_s + model.displayName(), false,
            [self = QPointer<ChatViewModel>(this), model, request](CancellationToken token) {
                return self->answerReview(request, model, std::move(token));
            });
}

// The request goes out as a single message with no effort setting. A reply without a page becomes
// a ReviewError instead of being shown as an answer.
QCoro::Task<> ChatViewModel::answerReview(QString request, AIModel model, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    ModelClient &client = m_services.client;
    auto sending = client.send({ChatMessage(MessageRole::User, request)}, model, std::nullopt, std::move(token));
    const QString reply = co_await std::move(sending);
    const std::optional<QString> page = ReviewBuilder::extractHTML(reply);
    if (!page)
        throw ReviewError(model.displayName());
    if (!self)
        co_return;
    // The page is put back in an html block with a line of guidance above it, so any other text
    // the model wrote around the page is dropped.
    deliverAnswer(u"Here is the review of this chat. Click it to use it; the save button above it keeps it as an "
                  ".html file.\n\n```html\n"_s
                      + *page + u"\n```"_s,
                  model, m_runConversationID);
}

// With no description there is nothing to create, so the existing commands are listed instead,
// without a model.
void ChatViewModel::createCommand(const QString &description)
{
    if (description.isEmpty()) {
        listCustomCommands();
        return;
    }
    // Holds the names of built-ins and connected connectors. Custom names are left out on purpose
    // of the check, so describing a command again under its old name can replace it.
    QSet<QString> taken;
    const QList<SlashCommand> commands = availableCommands();
    for (const SlashCommand &command : commands) {
        if (!command.custom())
            taken.insert(command.id());
    }
    runTask(u"/command-creation "_s + description, false,
            [self = QPointer<ChatViewModel>(this), description, taken](CancellationToken token) {
                return self->answerNewCommand(description, taken, std::move(token));
            });
}

// Uses a fixed model whatever the user has selected, and credits the answer to that model. The
// description is the whole user message; the chat history is not sent.
QCoro::Task<> ChatViewModel::answerNewCommand(QString description, QSet<QString> taken, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    ModelClient &client = m_services.client;
    CustomCommandStore &store = m_services.customCommands;
    const AIModel model = AIModel::ClaudeOpus55;
    // Whether osascript was found shapes the system prompt, so the model is told what this
    // computer can run.
    const bool appleScript = ScriptRunner::osascript(m_services.defaults).has_value();
    const QJsonArray messages{
        QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, CommandCreation::systemPrompt(appleScript)}},
        QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, description}},
    };
    auto sending = client.sendTurn(messages, {}, model, std::nullopt, std::nullopt, std::move(token));
    const OpenRouterService::TurnResult reply = co_await std::move(sending);
    std::optional<CustomCommand> command;
    QString said;
    // Only a CreationError becomes an answer. Other exceptions, such as one from the model call
    // above, leave the coroutine for its caller to handle.
    try {
        // A reply without content is parsed as an empty string.
        command = CommandCreation::parse(reply.content.value_or(QString()), taken);
    } catch (const CommandCreation::CreationError &error) {
        // Why no command was made is the answer, in the conversation like a made one.
        said = error.errorDescription();
    }
    // Saving comes before the check on the view model, so a command that parsed is stored even if
    // the view model is gone by then. The result of save tells describeNew whether an older
    // command was replaced.
    if (command)
        said = describeNew(*command, store.save(*command));
    if (!self)
        co_return;
    deliverAnswer(said, model, m_runConversationID);
}
