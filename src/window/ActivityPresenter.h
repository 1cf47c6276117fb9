#pragma once

#include "agents/AgentActivity.h"

#include <QAbstractListModel>
#include <QColor>
#include <QtQml/qqml.h>

#include <optional>

// What the activity card shows of a run's progress: its header and one row per phase, or per task
// for a run made of tasks, with each row's icon, emphasis and pulse. Rows follow the activity by
// identity (a phase, a task's id): a change to known rows is a data change, new rows are
// inserted. Main thread.
// Not final: QML derives its element type from it.
class ActivityPresenter : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat window")
    // Whether there is an activity; the card shows only then.
    Q_PROPERTY(bool present READ present NOTIFY presentChanged)
    // "Step 3" from step 2 on, the tasks' title for a run of tasks; empty for no header. The card
    // sets it in capitals.
    Q_PROPERTY(QString header READ header NOTIFY headerChanged)

public:
    // The icon left of a row.
    enum class Icon {
        // A small spinning indicator: in progress.
        Spinner,
        // A checkmark: complete.
        Checkmark,
        // A hollow circle: waiting.
        Circle,
    };
    Q_ENUM(Icon)

    enum Role {
        // A task's row rather than a phase's.
        IsTaskRole = Qt::UserRole + 1,
        // The phase's label, or the task's model name.
        LabelRole,
        // The task's text; empty for a phase.
        DetailRole,
        // Icon.
        IconRole,
        // The label in the primary text colour rather than the tertiary one.
        StrongRole,
        // The row's text fades in and out: a phase's label, a task's text.
        PulsesRole,
        // The provider's colour for a task's dot; invalid for a phase.
        DotColorRole,
        // The dot's opacity.
        DotOpacityRole,
    };
    Q_ENUM(Role)

    explicit ActivityPresenter(QObject *parent = nullptr);

    void setActivity(const std::optional<AgentActivity> &activity);
    [[nodiscard]] const std::optional<AgentActivity> &activity() const { return m_activity; }
    [[nodiscard]] bool present() const { return m_activity.has_value(); }
    [[nodiscard]] QString header() const;

    [[nodiscard]] static QString phaseLabel(AgentActivity::Phase phase);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void presentChanged();
    void headerChanged();
    // Any field of the activity changed, or it came or went.
    void activityChanged();

private:
    struct Row {
        // The phase's number, or the task's id offset past every phase.
        int key = 0;
        bool isTask = false;
        QString label;
        QString detail;
        Icon icon = Icon::Spinner;
        bool strong = true;
        bool pulses = false;
        QColor dotColor;
        qreal dotOpacity = 1;
        bool operator==(const Row &) const = default;
    };

    [[nodiscard]] static QList<Row> rowsOf(const std::optional<AgentActivity> &activity);

    std::optional<AgentActivity> m_activity;
    QList<Row> m_rows;
};
