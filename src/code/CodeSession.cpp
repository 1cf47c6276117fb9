/*
 * Keeps the session's counters and task records in memory and signals their changes. A run calls
 * begin, keeps the id it returns and passes it to finish, which stamps the end time and status.
 * The counter and path setters share update, which stays silent when the value is the same.
 */
#include "code/CodeSession.h"

#include "core/Text.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// The prompt's first non-empty line; long ones are cut to 57 characters and "…".
QString titleOf(const QString &prompt)
{
    const QString trimmed = prompt.trimmed();
    const QStringList pieces = trimmed.split(u'\n', Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? trimmed : pieces.first();
    // 60 graphemes stay whole; 61 become 57 and "…", 58 in all.
    return text::graphemeCount(first) > 60 ? text::graphemePrefix(first, 57) + u"…"_s : first;
}

template <typename T, typename Signal>
void update(CodeSession *session, T &member, T value, Signal changed)
{
    if (member == value)
        return;
    // Set before the signal, so a slot that calls the getter sees the new value.
    member = std::move(value);
    Q_EMIT(session->*changed)();
}
} // namespace

CodeSession::CodeSession(QObject *parent)
    : QObject(parent)
    , m_started(QDateTime::currentDateTimeUtc())
{
}

CodeSession::~CodeSession() = default;

CodeSession &CodeSession::shared()
{
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static auto *instance = new CodeSession;
    return *instance;
}

int CodeSession::begin(const QString &prompt)
{
    const int id = m_tasks.isEmpty() ? 1 : m_tasks.last().id + 1;
    m_tasks.append({id, titleOf(prompt), QDateTime::currentDateTimeUtc(), std::nullopt, TaskRecord::Status::Running});
    // Slots run here see the new record while prompts() still gives the old count.
    Q_EMIT tasksChanged();
    setPrompts(m_prompts + 1);
    return id;
}

void CodeSession::finish(int id, TaskRecord::Status status)
{
    const auto record =
        std::find_if(m_tasks.begin(), m_tasks.end(), [id](const TaskRecord &task) { return task.id == id; });
    if (record == m_tasks.end())
        return;
    record->finished = QDateTime::currentDateTimeUtc();
    record->status = status;
    Q_EMIT tasksChanged();
}

void CodeSession::setPrompts(int count)
{
    update(this, m_prompts, count, &CodeSession::promptsChanged);
}

void CodeSession::setModelCalls(int count)
{
    update(this, m_modelCalls, count, &CodeSession::modelCallsChanged);
}

void CodeSession::countModelCall()
{
    setModelCalls(m_modelCalls + 1);
}

void CodeSession::setToolCalls(int count)
{
    update(this, m_toolCalls, count, &CodeSession::toolCallsChanged);
}

void CodeSession::setFilesRead(QSet<QString> paths)
{
    update(this, m_filesRead, std::move(paths), &CodeSession::filesReadChanged);
}

void CodeSession::setFilesChanged(QSet<QString> paths)
{
    update(this, m_filesChanged, std::move(paths), &CodeSession::filesChangedChanged);
}
