/*
 * Answers one request by planning tasks, running them in turn and merging what they return. run()
 * wraps work() and owns the busy state; work() calls plan(), resolve(), runTask() for each task
 * and, when there is more than one, synthesise(). Each of these model calls goes through ask().
 * Progress reaches listeners through publish(), which rebuilds the activity from the task list.
 * The object may be destroyed while a call is awaited, so work() and run() check a QPointer before
 * they touch members again. The busy flag and the activity are single values, so the code assumes
 * one run at a time.
 */
#include "agents/MixOrchestrator.h"

#include "access/OpenRouterService.h"
#include "agents/ModelClient.h"
#include "core/Errors.h"
#include "core/Json.h"
#include "core/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <exception>

using namespace Qt::StringLiterals;

namespace {
// plan() enforces this limit by cutting the list; plannerPrompt() states the same number in words,
// so the two have to change together.
constexpr qsizetype maxTasks = 4;
constexpr qsizetype plannerHistory = 4;
// Counted in graphemes, so a cut never splits a character made of several code units.
constexpr qsizetype plannerLineLength = 300;
constexpr qsizetype workerHistory = 6;
constexpr AIModel plannerModel = AIModel::GeminiFlashLite35;
constexpr AIModel synthesisModel = AIModel::ClaudeHaiku55;

QList<ChatMessage> sentMessages(const QList<ChatMessage> &history, qsizetype last)
{
    QList<ChatMessage> kept;
    for (const ChatMessage &message : history) {
        if (!message.isLocal)
            kept.append(message);
    }
    // Local messages are dropped before counting, so they do not use up places. With ten messages
    // of which three are local and `last` 4, seven are kept and mid(3) returns the final four.
    // With only two kept, the start would be -2 and is raised to 0, which returns both.
    return kept.mid(std::max<qsizetype>(0, kept.size() - last));
}

QJsonObject message(const QString &role, const QString &content)
{
    return {{u"role"_s, role}, {u"content"_s, content}};
}

// Serves both as the input of the combining model and as the answer itself when that model returns
// nothing. A task without output still contributes its heading.
QString sections(const QList<MixOrchestrator::Task> &tasks)
{
    QStringList parts;
    for (const MixOrchestrator::Task &task : tasks)
        parts.append(u"### "_s + task.title + u"  ("_s + task.model.displayName() + u")\n"_s + task.output);
    return parts.join(u"\n\n"_s);
}
} // namespace

MixOrchestrator::MixOrchestrator(ModelClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
}

MixOrchestrator::~MixOrchestrator() = default;

const QString &MixOrchestrator::plannerPrompt()
{
    // The keys and the words for `kind` and `tier` are a contract with PlannedTask::decode():
    // kinds are looked up in the RawEnum rows and tiers are compared as literals. A word changed
    // only here would silently fall back to a default there.
    static const QString prompt = QStringList{
        u"You split a user's request into the fewest tasks that actually help, and choose what class of model each one needs."_s,
        QString(),
        u"Reply with JSON only, in exactly this shape:"_s,
        QString(),
        uR"({"tasks":[{"title":"short label","prompt":"the full instruction for that model","kind":"quick|writing|code|reasoning","tier":"free|standard|flagship"}]})"_s,
        QString(),
        u"Rules:"_s,
        u"- Most requests are ONE task. Only split when the parts are genuinely different work \u2014 research and then "
        u"writing, code and then an explanation. Splitting a simple question is worse than not splitting it."_s,
        u"- Never more than 4 tasks."_s,
        u"- `title` is 2-5 words, shown to the user while it runs: \"Draft the summary\", \"Write the SQL\"."_s,
        u"- `prompt` must stand alone. The model running it sees only that text, so restate what it needs."_s,
        u"- `kind` picks the model's strength: `code` for programming, `reasoning` for maths, logic, analysis and "
        u"planning, `writing` for prose, `quick` for short factual or conversational answers."_s,
        QString(),
        u"Choosing `tier` \u2014 this is the part that matters:"_s,
        u"- `free` for greetings, definitions, formatting, trivial lookups."_s,
        u"- `standard` for almost everything else. This is the default and it is a strong model."_s,
        u"- `flagship` ONLY when the task genuinely needs deep multi-step reasoning, novel problem solving, or careful "
        u"synthesis across a lot of material, and a standard model would plausibly get it wrong. Most requests need no "
        u"flagship task at all. Do not use it for length, for importance, or to be safe. If you are unsure, it is "
        u"`standard`."_s,
    }.join(u'\n');
    return prompt;
}

const QString &MixOrchestrator::workerPrompt()
{
    // The text is assembled on the first call and kept, so baseChatPrompt() is read only once for
    // it.
    static const QString prompt = OpenRouterService::baseChatPrompt()
        + u"\n\nYou are handling one part of a larger request, alongside other models. Do your part well and "
          u"completely. Do not apologise for scope, do not describe what you were asked, and do not add a preamble "
          u"\u2014 another model will combine the results.\n"
          u"\n"
          u"You have no tools here and cannot reach the user's connected accounts \u2014 their mail, calendar, files "
          u"or chat. If the request needs those, say so in one line and tell them to pick a single model instead of "
          u"Vor. Do not guess at what their data might contain."_s;
    return prompt;
}

const QString &MixOrchestrator::synthesisPrompt()
{
    static const QString prompt = OpenRouterService::baseChatPrompt()
        + u"\n\nSeveral models each handled part of one request. Combine their work into a single answer for the "
          u"user.\n"
          u"\n"
          u"- Write it as one coherent reply, not a list of contributions.\n"
          u"- Never mention the models, the split, or that this was assembled.\n"
          u"- Keep every concrete result \u2014 code, numbers, names, steps. Cut only repetition between parts.\n"
          u"- If two parts disagree, say so plainly rather than silently picking one."_s;
    return prompt;
}

// The request is appended after the history, so `history` should end before it; otherwise the
// planner would read it twice.
QString MixOrchestrator::plannerRequest(const QString &prompt, const QList<ChatMessage> &history)
{
    QStringList lines;
    for (const ChatMessage &each : sentMessages(history, plannerHistory)) {
        // Any role other than User is labelled Assistant.
        lines.append((each.role == MessageRole::User ? u"User"_s : u"Assistant"_s) + u": "_s
                     + text::graphemePrefix(each.content, plannerLineLength));
    }
    if (lines.isEmpty())
        return u"Request:\n"_s + prompt;
    return u"Conversation so far:\n"_s + lines.join(u'\n') + u"\n\nRequest:\n"_s + prompt;
}

std::optional<QList<MixOrchestrator::PlannedTask>> MixOrchestrator::PlannedTask::decode(const QString &reply)
{
    // Text around the JSON, such as a greeting or a code fence, is cut away. In `Here:
    // {"tasks":[]}` the braces are at 6 and 17, so mid(6, 12) yields the object alone. The test
    // below also covers a reply with no closing brace (-1) or with one only before the first
    // opening brace.
    const qsizetype first = reply.indexOf(u'{');
    const qsizetype last = reply.lastIndexOf(u'}');
    if (first < 0 || last <= first)
        return std::nullopt;
    const std::optional<QJsonObject> object = json::parseObject(reply.mid(first, last - first + 1).toUtf8());
    if (!object)
        return std::nullopt;
    const std::optional<QJsonArray> elements = json::objectArray(object->value(u"tasks"_s));
    if (!elements)
        return std::nullopt;
    QList<PlannedTask> tasks;
    for (const QJsonValue &element : *elements) {
        // A missing key or a value of the wrong type reads as an empty string, so a malformed task
        // is passed over below without losing the others.
        const QJsonObject task = element.toObject();
        const QString title = task.value(u"title"_s).toString();
        const QString prompt = task.value(u"prompt"_s).toString();
        if (title.isEmpty() || prompt.isEmpty())
            continue;
        const QString tier = task.value(u"tier"_s).toString();
        // Words that are not recognised do not reject the task: kind "poetry" with tier "premium"
        // becomes Quick and Standard. The tier comparison is exact, so "Flagship" with a capital
        // also becomes Standard.
        tasks.append(PlannedTask{
            title, prompt, fromRaw<Kind>(task.value(u"kind"_s).toString()).value_or(Kind::Quick),
            tier == u"free"_s       ? ModelClass::Free
                : tier == u"flagship"_s ? ModelClass::Flagship
                                        : ModelClass::Standard,
        });
    }
    // An empty list is reported as no plan, which makes plan() use its fallback and guarantees
    // work() at least one task.
    if (tasks.isEmpty())
        return std::nullopt;
    return tasks;
}

AIModel MixOrchestrator::modelFor(ModelClass modelClass, Kind kind)
{
    switch (modelClass) {
    case ModelClass::Free:
        // The free class has two models for four kinds: Code and Reasoning share the larger, Quick
        // and Writing the smaller.
        return kind == Kind::Code || kind == Kind::Reasoning ? AIModel::GptOSS120B : AIModel::GptOSS20B;
    case ModelClass::Standard:
        switch (kind) {
        case Kind::Quick:
            return AIModel::GeminiFlashLite35;
        case Kind::Writing:
            return AIModel::ClaudeHaiku55;
        case Kind::Code:
            return AIModel::ClaudeSonnet5;
        case Kind::Reasoning:
            return AIModel::GeminiPro31;
        }
        break;
    case ModelClass::Flagship:
        switch (kind) {
        case Kind::Quick:
            return AIModel::Grok46;
        case Kind::Writing:
            return AIModel::GptAstra6;
        case Kind::Code:
            return AIModel::ClaudeFable51;
        case Kind::Reasoning:
            return AIModel::DeepSeekR1;
        }
        break;
    }
    // The cases above return for each named class and kind; this covers a value outside the
    // enumerations.
    return AIModel::GeminiFlashLite35;
}

// The tier asked for is kept in `requested` even when a cheaper model is chosen. Three Code tasks
// with tiers Flagship, Standard, Flagship get ClaudeFable51, ClaudeSonnet5 and ClaudeSonnet5,
// while the third still records Flagship.
QList<MixOrchestrator::Task> MixOrchestrator::resolve(const QList<PlannedTask> &planned)
{
    QList<Task> tasks;
    bool flagshipLeft = true;
    for (const PlannedTask &each : planned) {
        ModelClass modelClass = each.tier;
        if (each.tier == ModelClass::Flagship) {
            modelClass = flagshipLeft ? ModelClass::Flagship : ModelClass::Standard;
            flagshipLeft = false;
        }
        // The id is the task's position in the list. work() passes its loop index to publish(),
        // which compares it with these ids, so the numbering must stay gapless and start at 0.
        tasks.append(Task{int(tasks.size()), each.title, each.prompt, each.kind, each.tier,
                          modelFor(modelClass, each.kind), QString()});
    }
    return tasks;
}

std::optional<AIModel> MixOrchestrator::creditedModel(const QList<Task> &tasks)
{
    const Task *longest = nullptr;
    qsizetype longestCount = 0;
    for (const Task &task : tasks) {
        const qsizetype count = text::graphemeCount(task.output);
        // The strict comparison keeps the earliest task on a tie: outputs of 40, 90 and 90
        // graphemes credit the second. Testing `longest` first lets a task with empty output
        // count, so the result is empty only for an empty list.
        if (!longest || count > longestCount) {
            longest = &task;
            longestCount = count;
        }
    }
    return longest ? std::optional(longest->model) : std::nullopt;
}

void MixOrchestrator::setActivity(std::optional<AgentActivity> activity)
{
    // An equal value emits nothing, so listeners are not woken by a publish that changes nothing.
    if (activity == m_activity)
        return;
    m_activity = std::move(activity);
    Q_EMIT activityChanged();
}

void MixOrchestrator::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

// Derives each state afresh, with the first matching rule winning. With three tasks and
// `completedThrough` 1, tasks 0 and 1 are Done and 2 is Pending. With `running` 2 and no bound,
// earlier tasks that have output are Done through that output and task 2 is Running.
void MixOrchestrator::publish(const QList<Task> &tasks, std::optional<int> running, std::optional<int> completedThrough)
{
    AgentActivity activity;
    for (const Task &task : tasks) {
        AgentActivity::TaskEntry::State state = AgentActivity::TaskEntry::State::Pending;
        if (completedThrough && task.id <= *completedThrough)
            state = AgentActivity::TaskEntry::State::Done;
        else if (running && task.id == *running)
            state = AgentActivity::TaskEntry::State::Running;
        else if (!task.output.isEmpty())
            state = AgentActivity::TaskEntry::State::Done;
        activity.tasks.append({task.id, task.model.displayName(), task.model.provider(), task.title, state});
    }
    setActivity(std::move(activity));
}

QCoro::Task<QString> MixOrchestrator::ask(AIModel model, QJsonArray messages, CancellationToken token)
{
    auto sending = m_client.sendTurn(std::move(messages), {}, model, std::nullopt, std::nullopt, std::move(token));
    const OpenRouterService::TurnResult result = co_await std::move(sending);
    // A turn without content becomes an empty string, which callers handle as an ordinary reply;
    // errors from the client pass through.
    co_return result.content.value_or(QString());
}

QCoro::Task<QList<MixOrchestrator::PlannedTask>> MixOrchestrator::plan(QString prompt, QList<ChatMessage> history,
                                                                       CancellationToken token)
{
    auto asking = ask(plannerModel,
                      QJsonArray{message(u"system"_s, plannerPrompt()),
                                 message(u"user"_s, plannerRequest(prompt, history))},
                      token);
    const QString reply = co_await std::move(asking);
    if (std::optional<QList<PlannedTask>> tasks = PlannedTask::decode(reply))
        co_return tasks->mid(0, maxTasks);
    co_return QList<PlannedTask>{PlannedTask{u"Answer the request"_s, prompt, Kind::Quick, ModelClass::Standard}};
}

QCoro::Task<QString> MixOrchestrator::runTask(Task task, QString earlier, QList<ChatMessage> history,
                                              CancellationToken token)
{
    QString text = task.prompt;
    // Empty for the first task, which then gets its prompt without this heading. The earlier work
    // travels inside the final user message, after the conversation history, so the chat's own
    // turns stay as they were.
    if (!earlier.isEmpty())
        text += u"\n\nWork already done by other models on this same request \u2014 build on it, do not repeat it:\n\n"_s
            + earlier;
    QJsonArray messages{message(u"system"_s, workerPrompt())};
    for (const ChatMessage &each : sentMessages(history, workerHistory))
        messages.append(message(rawValue(each.role), each.content));
    messages.append(message(u"user"_s, text));
    auto asking = ask(task.model, std::move(messages), token);
    const QString reply = co_await std::move(asking);
    co_return reply.trimmed();
}

QCoro::Task<QString> MixOrchestrator::synthesise(QString prompt, QList<Task> tasks, CancellationToken token)
{
    const QString joined = sections(tasks);
    auto asking = ask(synthesisModel,
                      QJsonArray{message(u"system"_s, synthesisPrompt()),
                                 message(u"user"_s, u"The user asked:\n\n"_s + prompt
                                                        + u"\n\nSeveral models each handled part of it:\n\n"_s + joined)},
                      token);
    const QString reply = (co_await std::move(asking)).trimmed();
    // When the combining model returns nothing but whitespace, the user still gets the separate
    // outputs with their headings.
    co_return reply.isEmpty() ? joined : reply;
}

QCoro::Task<MixOrchestrator::Outcome> MixOrchestrator::work(QString prompt, QList<ChatMessage> history,
                                                           CancellationToken token)
{
    // Destroying the orchestrator during an await clears this pointer, while the coroutine's own
    // locals live on. Each check must stand between the await and the next use of a member,
    // publish() included.
    QPointer<MixOrchestrator> self(this);
    auto planning = plan(prompt, history, token);
    const QList<PlannedTask> planned = co_await std::move(planning);
    if (!self)
        throw CancelledError();
    QList<Task> tasks = resolve(planned);
    // Shows the whole plan as pending before the first task starts.
    publish(tasks, std::nullopt, std::nullopt);
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        token.throwIfCancelled();
        publish(tasks, int(i), std::nullopt);
        QStringList earlier;
        // Collects what came before: for i = 2, the outputs of tasks 0 and 1. Empty ones are left
        // out so that a later model sees no bare heading, and model names are not given, unlike in
        // sections().
        for (qsizetype j = 0; j < i; ++j) {
            if (!tasks.at(j).output.isEmpty())
                earlier.append(u"### "_s + tasks.at(j).title + u'\n' + tasks.at(j).output);
        }
        auto running = runTask(tasks.at(i), earlier.join(u"\n\n"_s), history, token);
        QString output = co_await std::move(running);
        if (!self)
            throw CancelledError();
        // Stored before publishing, since both the activity and the next task's `earlier` are read
        // from this list.
        tasks[i].output = std::move(output);
        publish(tasks, std::nullopt, int(i));
    }
    // A lone task has nothing to be merged with, so its output is the answer and no further model
    // is called.
    if (tasks.size() == 1)
        co_return Outcome{tasks.constFirst().output, tasks};
    auto combining = synthesise(prompt, tasks, token);
    QString answer = co_await std::move(combining);
    // No check of `self` is needed after this last await, as only locals are used.
    co_return Outcome{std::move(answer), tasks};
}

QCoro::Task<MixOrchestrator::Outcome> MixOrchestrator::run(QString prompt, QList<ChatMessage> history,
                                                          CancellationToken token)
{
    QPointer<MixOrchestrator> self(this);
    setRunning(true);
    // A placeholder for the time the planner takes; the first publish() in work() replaces it.
    setActivity(AgentActivity::startingStep(1));
    std::exception_ptr failure;
    Outcome outcome;
    try {
        auto working = work(std::move(prompt), std::move(history), std::move(token));
        outcome = co_await std::move(working);
    } catch (...) {
        // The exception is held rather than passed on at once, so that success, failure and
        // cancellation share the reset below.
        failure = std::current_exception();
    }
    // Every way out leaves the orchestrator idle.
    if (self) {
        setRunning(false);
        setActivity(std::nullopt);
    }
    // Rethrown after the reset, so a caller handling the error already finds isRunning() false and
    // no activity. If the object was destroyed during the combining call, there is nothing to
    // reset and the finished outcome is still returned.
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}
