/*
 * Mirrors a list of side tasks as model rows, touching only those that came or went, so that views
 * keep the rest. follow() matches by task id: it removes the rows no longer listed, then appends
 * the new tasks, each with a label and a connection to its agent. An activity signal leads to
 * relabel(), which finds the row by id and reports just its label as changed.
 */
#include "SideTaskRows.h"

#include "agents/AgentOrchestrator.h"
#include "window/StatusText.h"

#include <algorithm>

SideTaskRows::SideTaskRows(QObject *parent)
    : QAbstractListModel(parent)
{
}

SideTaskRows::~SideTaskRows()
{
    // QObject would cut these connections only after m_rows is destroyed, so a late activity
    // signal could reach relabel() with no list to search.
    for (const Row &row : std::as_const(m_rows))
        disconnect(row.following);
}

void SideTaskRows::follow(const QList<ChatViewModel::SideTask> &tasks)
{
    const auto listed = [&tasks](const QUuid &id) {
        return std::any_of(tasks.cbegin(), tasks.cend(), [&id](const auto &task) { return task.id == id; });
    };
    // Runs from the end, so a removal does not shift the rows still to be checked.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (listed(m_rows.at(row).task.id))
            continue;
        beginRemoveRows({}, row, row);
        disconnect(m_rows.at(row).following);
        m_rows.removeAt(row);
        endRemoveRows();
    }
    for (const ChatViewModel::SideTask &task : tasks) {
        const bool shown =
            std::any_of(m_rows.cbegin(), m_rows.cend(), [&task](const Row &row) { return row.task.id == task.id; });
        // A task without an agent gets no row, as relabel() relies on each row having one. It can
        // still be added by a later call, once it has an agent.
        if (shown || !task.agent)
            continue;
        const int row = int(m_rows.size());
        beginInsertRows({}, row, row);
        // The connection captures the id and not the row number, which goes stale when an earlier
        // row is removed.
        const QUuid id = task.id;
        m_rows.append(Row{task, StatusText::sideTask(task.agent->activity()),
                          connect(task.agent.get(), &AgentOrchestrator::activityChanged, this,
                                  [this, id] { relabel(id); })});
        endInsertRows();
    }
}

void SideTaskRows::relabel(const QUuid &id)
{
    for (int row = 0; row < m_rows.size(); ++row) {
        Row &shown = m_rows[row];
        if (shown.task.id != id)
            continue;
        const QString label = StatusText::sideTask(shown.task.agent->activity());
        // Activity can change without changing its wording, and then views have nothing to redraw.
        if (label == shown.label)
            return;
        shown.label = label;
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed, {LabelRole});
        return;
    }
}

int SideTaskRows::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so any valid parent has zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SideTaskRows::data(const QModelIndex &index, int role) const
{
    // An index that is invalid, out of range or from another model gives an empty value instead of
    // reaching m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TaskIdRole:
        return row.task.id.toString(QUuid::WithoutBraces);
    case PromptRole:
        return row.task.prompt;
    case LabelRole:
        return row.label;
    default:
        return {};
    }
}

QHash<int, QByteArray> SideTaskRows::roleNames() const
{
    static const QHash<int, QByteArray> names{{TaskIdRole, "taskId"}, {PromptRole, "prompt"}, {LabelRole, "label"}};
    return names;
}
