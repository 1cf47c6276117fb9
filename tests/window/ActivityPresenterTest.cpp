/*
 * Feeds agent activities to the presenter and checks the list model it makes of them. The first
 * two tests compare the header, the row count and the look of each row with tables. The last one
 * follows a single presenter through a series of activities and counts its signals, so the order
 * of its steps matters. Small builders make the activities, and styleOf() reads a row back through
 * the model's roles.
 */
#include "window/ActivityPresenter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Phase = AgentActivity::Phase;
using State = AgentActivity::TaskEntry::State;
using Icon = ActivityPresenter::Icon;

namespace {
// The flag in an entry tells whether that phase is finished: true shows a checkmark, false a
// spinner.
AgentActivity phases(int step, QList<AgentActivity::Entry> entries)
{
    AgentActivity activity;
    activity.step = step;
    activity.entries = std::move(entries);
    return activity;
}

// Fills in step 4 and an unfinished phase beside the tasks. A presenter that let them through
// would show "Step 4" or a phase row, and the expectations would fail. Task i is named "Model i"
// and "Task i", so a row's texts reveal its position.
AgentActivity tasks(QList<State> states, const QString &title = u"Vor"_s)
{
    AgentActivity activity;
    activity.step = 4;
    activity.entries = {{Phase::Thinking, false}};
    activity.tasksTitle = title;
    for (int i = 0; i < states.size(); ++i)
        activity.tasks.append({i, u"Model %1"_s.arg(i), AIProvider::Anthropic, u"Task %1"_s.arg(i), states.at(i)});
    return activity;
}

// Gathers a row's roles into one value, so a single comparison covers them. Equality goes member
// by member and is exact for the opacity too.
struct Style {
    bool isTask;
    QString label;
    QString detail;
    Icon icon;
    bool strong;
    bool pulses;
    qreal dotOpacity;
    bool operator==(const Style &) const = default;
};

// Reads through data() as a view would. An index outside the model yields empty variants, which
// convert to false, empty text and zero instead of failing here.
Style styleOf(const ActivityPresenter &presenter, int row)
{
    const QModelIndex index = presenter.index(row);
    return {index.data(ActivityPresenter::IsTaskRole).toBool(),
            index.data(ActivityPresenter::LabelRole).toString(),
            index.data(ActivityPresenter::DetailRole).toString(),
            Icon(index.data(ActivityPresenter::IconRole).toInt()),
            index.data(ActivityPresenter::StrongRole).toBool(),
            index.data(ActivityPresenter::PulsesRole).toBool(),
            index.data(ActivityPresenter::DotOpacityRole).toReal()};
}
} // namespace

TEST(ActivityPresenter, HeaderRules)
{
    // A header appears from step 2 on; steps 0 and 1 leave it empty. Being present depends on
    // having an activity, not on having rows: an activity at step 12 without entries is present
    // with 0 rows.
    const struct {
        const char *name;
        std::optional<AgentActivity> activity;
        bool present;
        QString header;
        int rows;
    } rows[] = {
        {"no activity", std::nullopt, false, QString(), 0},
        {"step 0", phases(0, {{Phase::Thinking, false}}), true, QString(), 1},
        {"step 1", phases(1, {{Phase::Thinking, true}, {Phase::Processing, false}}), true, QString(), 2},
        {"step 2", phases(2, {{Phase::Thinking, false}}), true, u"Step 2"_s, 1},
        {"nothing at step 12", phases(12, {}), true, u"Step 12"_s, 0},
        {"nothing at step 1", phases(1, {}), true, QString(), 0},
        // Tasks take the card whatever the step and the phases hold.
        {"tasks", tasks({State::Done, State::Running}), true, u"Vor"_s, 2},
        {"tasks of a video", tasks({State::Pending}, u"Video in 2 parts"_s), true, u"Video in 2 parts"_s, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ActivityPresenter presenter;
        presenter.setActivity(row.activity);
        EXPECT_EQ(presenter.present(), row.present);
        EXPECT_EQ(presenter.header(), row.header);
        EXPECT_EQ(presenter.rowCount(), row.rows);
        // Without an activity the expected row count is 0, so the loop body does not read the
        // empty optional.
        for (int i = 0; i < presenter.rowCount(); ++i)
            EXPECT_EQ(styleOf(presenter, i).isTask, !row.activity->tasks.isEmpty());
    }
}

TEST(ActivityPresenter, StylePerPhaseAndTaskState)
{
    ActivityPresenter presenter;
    presenter.setActivity(phases(3, {{Phase::Thinking, true}, {Phase::Processing, true}, {Phase::MakingEdits, false}}));
    const Style phaseRows[] = {
        {false, u"Thinking"_s, QString(), Icon::Checkmark, false, false, 1},
        {false, u"Processing"_s, QString(), Icon::Checkmark, false, false, 1},
        {false, u"Making edits"_s, QString(), Icon::Spinner, true, true, 1},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(styleOf(presenter, i), phaseRows[i]);
    }
    // Done has no row in the table above, so its label is checked directly.
    EXPECT_EQ(ActivityPresenter::phaseLabel(Phase::Done), u"Done"_s);

    presenter.setActivity(tasks({State::Pending, State::Running, State::Done}));
    // Tasks differ from phases in two ways: a finished task stays strong while a finished phase
    // does not, and a pending task dims its dot to 0.4. Pulsing marks the running one.
    const Style taskRows[] = {
        {true, u"Model 0"_s, u"Task 0"_s, Icon::Circle, false, false, 0.4},
        {true, u"Model 1"_s, u"Task 1"_s, Icon::Spinner, true, true, 1},
        {true, u"Model 2"_s, u"Task 2"_s, Icon::Checkmark, true, false, 1},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(styleOf(presenter, i), taskRows[i]);
    }
    EXPECT_EQ(presenter.index(0).data(ActivityPresenter::DotColorRole).value<QColor>(),
              providerColor(AIProvider::Anthropic));
}

TEST(ActivityPresenter, RowsFollowTheActivityByIdentity)
{
    ActivityPresenter presenter;
    // Checks that the model's signals agree with its contents and aborts on a breach. It is
    // attached before the first setActivity() so that it sees each change.
    QAbstractItemModelTester tester(&presenter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spies are not cleared between steps, so the counts below are running totals.
    QSignalSpy inserted(&presenter, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&presenter, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&presenter, &QAbstractItemModel::modelReset);
    QSignalSpy activityChanged(&presenter, &ActivityPresenter::activityChanged);
    QSignalSpy header(&presenter, &ActivityPresenter::headerChanged);

    AgentActivity activity = AgentActivity::startingStep(1);
    presenter.setActivity(activity);
    activity.advance(Phase::Processing);
    presenter.setActivity(activity);
    // The first phase completes in place, the new one is added below it.
    EXPECT_EQ(changed.size(), 1);
    // One insertion comes from filling the empty model, the other from adding Processing. Argument
    // 1 of rowsInserted is the first new row, here row 1 below Thinking.
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    EXPECT_TRUE(reset.isEmpty());

    // The same value again is no change.
    presenter.setActivity(activity);
    EXPECT_EQ(activityChanged.size(), 2);

    // A step change with the same phases changes only the header.
    activity.step = 2;
    presenter.setActivity(activity);
    EXPECT_EQ(activityChanged.size(), 3);
    // Step 1 had an empty header, so the change to "Step 2" is the first one signalled.
    EXPECT_EQ(header.size(), 1);
    EXPECT_EQ(changed.size(), 1);

    // A new step starts its phases again: the rows are laid out anew.
    presenter.setActivity(AgentActivity::startingStep(3));
    EXPECT_EQ(presenter.rowCount(), 1);
    // Two rows shrink to one through a single reset. As the count is a total, it also shows that
    // the earlier steps caused none.
    EXPECT_EQ(reset.size(), 1);

    presenter.setActivity(std::nullopt);
    EXPECT_FALSE(presenter.present());
    EXPECT_EQ(presenter.rowCount(), 0);
}
