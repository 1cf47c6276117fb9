/*
 * Turns a run's activity into list rows and tells the views what changed. setActivity stores the
 * new activity, has rowsOf build the rows it calls for, and compares their keys with m_rows to
 * choose between a reset and smaller updates. The model's rows come from m_rows while header and
 * present read m_activity, so setActivity replaces both before its own signals go out.
 */
#include "ActivityPresenter.h"

#include "window/StatusText.h"

using namespace Qt::StringLiterals;

namespace {
// Task keys start past every phase, so a phase row never takes a task row's place.
constexpr int taskKeyBase = 100;
} // namespace

ActivityPresenter::ActivityPresenter(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString ActivityPresenter::phaseLabel(AgentActivity::Phase phase)
{
    return StatusText::phaseLabel(phase);
}

QString ActivityPresenter::header() const
{
    if (!m_activity)
        return {};
    // Tasks take precedence over the step, so a run with tasks shows their title even at step 3.
    if (!m_activity->tasks.isEmpty())
        return m_activity->tasksTitle;
    if (m_activity->step >= 2)
        return QObject::tr("Step %1").arg(m_activity->step);
    return {};
}

// Gives either task rows or phase rows, never a mix: once there is a task, the phase entries are
// left out.
QList<ActivityPresenter::Row> ActivityPresenter::rowsOf(const std::optional<AgentActivity> &activity)
{
    QList<Row> rows;
    if (!activity)
        return rows;
    if (!activity->tasks.isEmpty()) {
        for (const auto &task : activity->tasks) {
            using State = AgentActivity::TaskEntry::State;
            Row row;
            // Task 3 gets key 103, while a phase row keeps its enum number. Going from phases to
            // tasks therefore looks like different rows, not changed ones.
            row.key = taskKeyBase + task.id;
            row.isTask = true;
            row.label = task.modelName;
            row.detail = task.task;
            // Every state other than pending and running gets the checkmark.
            row.icon = task.state == State::Pending ? Icon::Circle
                       : task.state == State::Running ? Icon::Spinner
                                                      : Icon::Checkmark;
            // A finished task stays strong, whereas a finished phase below loses its emphasis.
            row.strong = task.state != State::Pending;
            row.pulses = task.state == State::Running;
            row.dotColor = providerColor(task.provider);
            row.dotOpacity = task.state == State::Pending ? 0.4 : 1.0;
            rows.append(row);
        }
        return rows;
    }
    for (const auto &entry : activity->entries) {
        Row row;
        row.key = int(entry.phase);
        row.label = phaseLabel(entry.phase);
        row.icon = entry.isComplete ? Icon::Checkmark : Icon::Spinner;
        row.strong = !entry.isComplete;
        row.pulses = !entry.isComplete;
        rows.append(row);
    }
    return rows;
}

void ActivityPresenter::setActivity(const std::optional<AgentActivity> &activity)
{
    if (m_activity == activity)
        return;
    // Both read m_activity, so they have to be taken before it is replaced to be compared at the
    // end.
    const bool wasPresent = present();
    const QString oldHeader = header();
    m_activity = activity;

    const QList<Row> rows = rowsOf(m_activity);
    // Counts the leading rows whose keys match. Old keys 1, 2 and new keys 1, 2, 3 give 2, all of
    // the old rows, so one row is inserted; new keys 1, 3 give 1 and lead to a reset.
    qsizetype same = 0;
    while (same < m_rows.size() && same < rows.size() && m_rows.at(same).key == rows.at(same).key)
        ++same;
    if (same < m_rows.size()) {
        // Rows went or changed places: few enough to lay out again.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else {
        for (qsizetype i = 0; i < same; ++i) {
            if (m_rows.at(i) == rows.at(i))
                continue;
            // Stored before the signal, as views read the row back through data. No roles are
            // named, which tells them that any may have changed.
            m_rows[i] = rows.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        if (rows.size() > same) {
            // The last index is inclusive: with 2 rows kept and 3 wanted, both ends are 2. m_rows
            // may grow only between the begin and end calls.
            beginInsertRows({}, int(same), int(rows.size() - 1));
            m_rows.append(rows.mid(same));
            endInsertRows();
        }
    }

    // Sent once the rows are final, so a slot sees the header, presence and rows of the same
    // activity.
    if (present() != wasPresent)
        Q_EMIT presentChanged();
    if (header() != oldHeader)
        Q_EMIT headerChanged();
    Q_EMIT activityChanged();
}

int ActivityPresenter::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent counts none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ActivityPresenter::data(const QModelIndex &index, int role) const
{
    // Turns away indexes that are out of range or belong to another model, which keeps the row
    // access below within m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case IsTaskRole:
        return row.isTask;
    case LabelRole:
        return row.label;
    case DetailRole:
        return row.detail;
    case IconRole:
        // A number, as QML compares it with the enum's values.
        return int(row.icon);
    case StrongRole:
        return row.strong;
    case PulsesRole:
        return row.pulses;
    case DotColorRole:
        return row.dotColor;
    case DotOpacityRole:
        return row.dotOpacity;
    default:
        return {};
    }
}

QHash<int, QByteArray> ActivityPresenter::roleNames() const
{
    // Delegates reach the roles by these names. A new role needs an entry here and a case in data.
    static const QHash<int, QByteArray> names{
        {IsTaskRole, "isTask"},     {LabelRole, "label"},       {DetailRole, "detail"},         {IconRole, "icon"},
        {StrongRole, "strong"},     {PulsesRole, "pulses"},         {DotColorRole, "dotColor"},
        {DotOpacityRole, "dotOpacity"},
    };
    return names;
}
