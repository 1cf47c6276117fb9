/*
 * Drives an agent run from the user's prompt to an outcome. runAgentTask builds the system prompt
 * and message list, loop alternates model turns with tool calls, and turn sends one request. The
 * message array grows with every step and is what the model sees of the run; m_activity,
 * m_isRunning and m_lastRunActions show progress outside, and their setters signal only on a real
 * change. The orchestrator may be destroyed while a coroutine is suspended, so the coroutines hold
 * a QPointer and check it before they touch members again.
 */
#include "agents/AgentOrchestrator.h"

#include "access/OpenRouterError.h"
#include "access/OwnKeyError.h"
#include "agents/ModelClient.h"
#include "agents/VoduzoWorkspace.h"
#include "code/CodeSession.h"
#include "code/UndoHistory.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"
#include "core/Errors.h"
#include "core/Json.h"
#include "platform/ScriptRunner.h"
#include "platform/UserDefaults.h"
#include "store/AIToolDefinitions.h"

#include <QPointer>
#include <QSet>

#include <exception>

using namespace Qt::StringLiterals;

namespace {
const QString findTools = u"find_tools"_s;
const QString runTool = u"run_tool"_s;

// A schema without function.name gives an empty string, because Qt's toObject and toString fall
// back to empty values instead of failing.
QString functionName(const QJsonValue &schema)
{
    return schema.toObject().value(u"function"_s).toObject().value(u"name"_s).toString();
}

// Echoes the model's tool calls back as its own message. The ids must stay as received: loop
// appends one tool message per call, and each points back here through tool_call_id.
QJsonObject assistantToolMessage(const QString &text, const QList<AIToolCall> &calls)
{
    QJsonArray toolCalls;
    for (const AIToolCall &call : calls) {
        toolCalls.append(QJsonObject{
            {u"id"_s, call.id},
            {u"type"_s, call.type},
            {u"function"_s, QJsonObject{{u"name"_s, call.function.name}, {u"arguments"_s, call.function.arguments}}},
        });
    }
    // A turn with calls but no text sends content as JSON null, not as an empty string.
    return {{u"role"_s, u"assistant"_s},
            {u"tool_calls"_s, toolCalls},
            {u"content"_s, text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text)}};
}

// A finished step stays on screen for a moment; cancelling only shortens it.
QCoro::Task<> settle(std::chrono::milliseconds pause, CancellationToken token)
{
    // Swallowing the cancellation lets a run whose final answer has already arrived still return
    // it. After a tool step with budget left, loop throws at its next throwIfCancelled instead.
    try {
        co_await sleepFor(pause, token);
    } catch (const CancelledError &) {
    }
}

// Whether the provider refused the forced tool choice, so that the turn may go again with "auto".
bool refusedChoice(const std::exception_ptr &error)
{
    // An exception_ptr can only be inspected by rethrowing it. Through OpenRouter any 4xx status
    // counts as a refusal; with the user's own key only 400, 404 and 422 do, so a 401 there ends
    // the run with its error.
    try {
        std::rethrow_exception(error);
    } catch (const OpenRouterError &failure) {
        const auto *http = std::get_if<OpenRouterError::HttpError>(&failure.reason());
        return http && http->status >= 400 && http->status <= 499;
    } catch (const OwnKeyError &failure) {
        const auto *refused = std::get_if<OwnKeyError::Refused>(&failure.reason());
        return refused && (refused->status == 400 || refused->status == 404 || refused->status == 422);
    } catch (...) {
    }
    return false;
}
} // namespace

AgentOrchestrator::Services AgentOrchestrator::sharedServices()
{
    // Services holds references, so these objects must outlive the orchestrator. stepPause is not
    // listed and keeps its default of 450 ms.
    return {ModelClient::shared(), VoduzoWorkspace::shared(), ConnectorRegistry::shared(), CodeSession::shared(),
            LocalToolExecutor::sharedServices()};
}

// m_executor is built from m_services.tools, not from the moved-from parameter, which relies on
// m_services being declared before it in the class.
AgentOrchestrator::AgentOrchestrator(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_executor(m_services.tools)
    , m_model(AIModel::GptOSS120B)
{
}

AgentOrchestrator::~AgentOrchestrator() = default;

// A change during a run applies from the next request, since turn reads m_model at each send.
// Whether images are included was settled when the run started.
void AgentOrchestrator::setModel(AIModel model)
{
    if (model == m_model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
}

void AgentOrchestrator::setEffort(std::optional<ReasoningEffort> effort)
{
    if (effort == m_effort)
        return;
    m_effort = effort;
    Q_EMIT effortChanged();
}

void AgentOrchestrator::setOnIntermediateText(std::function<void(const QString &)> handler)
{
    m_onIntermediateText = std::move(handler);
}

void AgentOrchestrator::setActivity(std::optional<AgentActivity> activity)
{
    if (activity == m_activity)
        return;
    m_activity = std::move(activity);
    Q_EMIT activityChanged();
}

void AgentOrchestrator::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

void AgentOrchestrator::setLastRunActions(QStringList actions)
{
    if (actions == m_lastRunActions)
        return;
    m_lastRunActions = std::move(actions);
    Q_EMIT lastRunActionsChanged();
}

// Works on a copy so that setActivity can compare it with the current value and signal the
// difference. Without an activity there is nothing to move on.
void AgentOrchestrator::advance(AgentActivity::Phase phase)
{
    if (!m_activity)
        return;
    AgentActivity next = *m_activity;
    next.advance(phase);
    setActivity(std::move(next));
}

void AgentOrchestrator::completeAll()
{
    if (!m_activity)
        return;
    AgentActivity next = *m_activity;
    next.completeAll();
    setActivity(std::move(next));
}

// Records a finished call in the code session and in the run's action list. For example, a
// successful edit_code with path "src/a.txt" adds that path to filesChanged and the line "changed
// src/a.txt" to the actions.
void AgentOrchestrator::noteAction(const AIToolCall &call, const QString &output)
{
    CodeSession &session = m_services.session;
    // Failed calls count too, so this comes before the error check; the file sets and the action
    // list take only calls whose output lacks the [error] prefix.
    session.setToolCalls(session.toolCalls() + 1);
    if (output.startsWith(u"[error]"_s))
        return;
    // The arguments are JSON text written by the model. Text that does not parse becomes an empty
    // object, and a missing or non-string path becomes an empty string.
    const QJsonObject arguments = json::parseObject(call.function.arguments.toUtf8()).value_or(QJsonObject());
    const QJsonValue pathValue = arguments.value(u"path"_s);
    const QString path = pathValue.isString() ? pathValue.toString() : QString();
    const QString &name = call.function.name;
    QStringList actions = m_lastRunActions;
    if (name == u"read_file"_s) {
        // The set is copied, extended and handed back whole. Reading one file twice leaves a
        // single entry here but adds two lines to the actions.
        QSet<QString> read = session.filesRead();
        read.insert(path);
        session.setFilesRead(std::move(read));
        actions.append(u"read "_s + path);
    } else if (name == u"edit_code"_s || name == u"write_file"_s) {
        QSet<QString> changed = session.filesChanged();
        changed.insert(path);
        session.setFilesChanged(std::move(changed));
        actions.append(u"changed "_s + path);
    } else if (name == runTool) {
        const QJsonValue tool = arguments.value(u"tool"_s);
        actions.append(u"used "_s + (tool.isString() ? tool.toString() : u"a connected app"_s));
    } else if (name == u"execute_applescript"_s) {
        actions.append(u"did: ran an AppleScript"_s);
    }
    setLastRunActions(std::move(actions));
}

bool AgentOrchestrator::offersAppleScript() const
{
    return ScriptRunner::osascript(m_services.tools.defaults).has_value();
}

QJsonArray AgentOrchestrator::tools(ToolScope scope) const
{
    // Built anew for each step that offers tools, so a change in the connected apps or in the
    // script interpreter shows up in the next turn.
    const QList<QJsonObject> schemas = scope == ToolScope::Voduzo
        ? AIToolDefinitions::allTools(m_services.connectors.toolSchemas(), offersAppleScript())
        : m_services.connectors.toolSchemas();
    QJsonArray array;
    for (const QJsonObject &schema : schemas)
        array.append(schema);
    return array;
}

QCoro::Task<OpenRouterService::TurnResult> AgentOrchestrator::turn(QJsonArray messages, QJsonArray tools,
                                                                   bool forced, CancellationToken token)
{
    QPointer<AgentOrchestrator> self(this);
    ModelClient *client = &m_services.client;
    // The error is kept and handled below because C++ does not allow co_await inside a catch
    // handler, and the retry has to await.
    std::exception_ptr failure;
    try {
        auto sending = client->sendTurn(messages, tools, m_model, m_effort,
                                        forced ? std::optional(findTools) : std::nullopt, token);
        OpenRouterService::TurnResult result = co_await std::move(sending);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a refused forced choice is sent again, and that second request is not forced, so a turn
    // sends at most two requests.
    if (!forced || !refusedChoice(failure))
        std::rethrow_exception(failure);
    if (!self)
        throw CancelledError();
    // Once, with the model and effort as they stand now.
    auto again = client->sendTurn(messages, tools, m_model, m_effort, std::nullopt, token);
    OpenRouterService::TurnResult result = co_await std::move(again);
    co_return result;
}

QCoro::Task<AgentTaskOutcome> AgentOrchestrator::runAgentTask(QString userPrompt, QList<ChatMessage> history,
                                                              ToolScope scope, QStringList attachments,
                                                              RunOptions options, CancellationToken token)
{
    QPointer<AgentOrchestrator> self(this);
    setRunning(true);
    setLastRunActions({});
    // Must come before options is moved into loop. The executor gets the connector's slug, while
    // the prompt text uses its name.
    m_executor.setRun(options.checkpoint,
                      options.connector ? std::optional(options.connector->slug) : std::nullopt,
                      options.editPolicy.value_or(SandboxMode::Auto));

    const VoduzoWorkspace &workspace = m_services.workspace;
    const std::optional<QString> folder = workspace.hasFolder() ? std::optional(workspace.folder()) : std::nullopt;
    const QString prompt = systemPrompt(scope, options, folder, workspace.extraFolders(), offersAppleScript());
    QJsonArray messages{QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, prompt}}};
    // Read once, so that history and task are encoded alike even if the model is changed later in
    // the run.
    const bool seesImages = m_model.seesImages();
    for (const ChatMessage &message : std::as_const(history)) {
        if (message.isLocal)
            continue;
        messages.append(QJsonObject{{u"role"_s, rawValue(message.role)},
                                    {u"content"_s, message.apiContent(seesImages)}});
    }
    // Going through ChatMessage gives the new task and its attachments the same encoding as the
    // history.
    ChatMessage task(MessageRole::User, userPrompt);
    task.attachments = attachments;
    messages.append(QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, task.apiContent(seesImages)}});

    std::exception_ptr failure;
    AgentTaskOutcome outcome;
    try {
        auto running = loop(std::move(messages), scope, std::move(options), token);
        outcome = co_await std::move(running);
    } catch (...) {
        // Held until the state below has been reset, then rethrown to the caller.
        failure = std::current_exception();
    }
    // Every way out leaves the orchestrator idle.
    if (self) {
        setActivity(std::nullopt);
        setRunning(false);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

QCoro::Task<AgentTaskOutcome> AgentOrchestrator::loop(QJsonArray messages, ToolScope scope, RunOptions options,
                                                      CancellationToken token)
{
    QPointer<AgentOrchestrator> self(this);
    // Called after a co_await and before any member is used; a destroyed orchestrator ends the run
    // like a cancellation.
    const auto alive = [&self] {
        if (!self)
            throw CancelledError();
    };
    const std::chrono::milliseconds pause = m_services.stepPause;
    const int budget = std::max(options.maxSteps, 1);
    // Without a requested connector this starts true, which switches off both the forced first
    // call and the reminder below.
    bool usedApp = !options.connector;
    bool nudged = false;

    for (int step = 1;; ++step) {
        token.throwIfCancelled();
        setActivity(AgentActivity::startingStep(step));
        // The last step offers no tools, which pushes the model to answer in text. With a budget
        // of 3, steps 1 and 2 carry tools and step 3 does not.
        const bool last = step == budget;
        const QJsonArray offered = last ? QJsonArray() : tools(scope);
        QSet<QString> offeredNames;
        for (const QJsonValue &schema : offered)
            offeredNames.insert(functionName(schema));
        const bool forced = step == 1 && !usedApp && offeredNames.contains(findTools);

        auto asking = turn(messages, offered, forced, token);
        const OpenRouterService::TurnResult result = co_await std::move(asking);
        alive();
        const QString text = result.content.value_or(QString()).trimmed();

        // An answer that ignores the requested app gets one reminder, which uses up a step. If the
        // model answers in text again, that answer is accepted and the run ends.
        if (options.connector && result.toolCalls.isEmpty() && !usedApp && !nudged && !last) {
            if (!text.isEmpty())
                messages.append(QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, text}});
            messages.append(QJsonObject{{u"role"_s, u"user"_s},
                                        {u"content"_s, u"Use "_s + options.connector->name
                                                           + u" for this, as asked: call find_tools now, then run_tool."_s}});
            nudged = true;
            continue;
        }

        // No calls means the model is done. On the last step the outcome is still
        // ReachedStepLimit, but it carries the text.
        if (result.toolCalls.isEmpty()) {
            advance(AgentActivity::Phase::Done);
            completeAll();
            auto settling = settle(pause, token);
            co_await std::move(settling);
            co_return AgentTaskOutcome{last ? AgentTaskOutcome::Kind::ReachedStepLimit : AgentTaskOutcome::Kind::Finished,
                                       text};
        }

        if (!text.isEmpty() && m_onIntermediateText)
            m_onIntermediateText(text);
        // Has to precede the tool results, which refer to the call ids in this message.
        messages.append(assistantToolMessage(text, result.toolCalls));
        bool appUsedNow = false;
        for (const AIToolCall &call : result.toolCalls) {
            token.throwIfCancelled();
            const QString &name = call.function.name;
            // Asking for either tool counts as using the app, even if the call then returns an
            // error.
            if (name == findTools || name == runTool)
                appUsedNow = true;
            advance(name == u"edit_code"_s || name == u"write_file"_s ? AgentActivity::Phase::MakingEdits
                                                                       : AgentActivity::Phase::Processing);
            auto running = m_executor.execute(call, offeredNames, token);
            const QString output = co_await std::move(running);
            alive();
            noteAction(call, output);
            messages.append(QJsonObject{{u"role"_s, u"tool"_s},
                                        {u"tool_call_id"_s, call.id},
                                        {u"name"_s, name},
                                        {u"content"_s, output}});
        }
        advance(AgentActivity::Phase::Done);
        completeAll();
        auto settling = settle(pause, token);
        co_await std::move(settling);
        alive();
        // The model returned calls although none were offered; they were carried out, but no turn
        // is left to report on them, so the text is empty.
        if (last)
            co_return AgentTaskOutcome{AgentTaskOutcome::Kind::ReachedStepLimit, QString()};
        usedApp = usedApp || appUsedNow;
    }
}
