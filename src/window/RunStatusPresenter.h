#pragma once

#include "SideTaskRows.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <memory>

class ChatViewModel;

// What the three bars above the composer show: the plan waiting for approval, the background
// requests still running, and always-on Voduzo with the side tasks. It follows the view model and
// keeps nothing of its own. Main thread.
class RunStatusPresenter final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat window")
    Q_PROPERTY(bool planShown READ planShown NOTIFY planShownChanged)
    // The background tasks bar, shown while a background request runs.
    Q_PROPERTY(bool tasksShown READ tasksShown NOTIFY runningTasksChanged)
    Q_PROPERTY(QString tasksText READ tasksText NOTIFY runningTasksChanged)
    // The agents bar, shown while always-on Voduzo is on or a side task runs.
    Q_PROPERTY(bool agentsShown READ agentsShown NOTIFY agentsShownChanged)
    Q_PROPERTY(bool alwaysOnShown READ alwaysOnShown NOTIFY alwaysOnChanged)
    Q_PROPERTY(QString alwaysOnGoal READ alwaysOnGoal NOTIFY alwaysOnChanged)
    Q_PROPERTY(bool alwaysOnWorking READ alwaysOnWorking NOTIFY alwaysOnChanged)
    Q_PROPERTY(QString alwaysOnStatus READ alwaysOnStatus NOTIFY alwaysOnChanged)
    Q_PROPERTY(SideTaskRows *sideTasks READ sideTasks CONSTANT)

public:
    explicit RunStatusPresenter(ChatViewModel &viewModel, QObject *parent = nullptr);
    ~RunStatusPresenter() override;

    [[nodiscard]] bool planShown() const;
    [[nodiscard]] bool tasksShown() const;
    [[nodiscard]] QString tasksText() const;
    [[nodiscard]] bool agentsShown() const;
    [[nodiscard]] bool alwaysOnShown() const;
    [[nodiscard]] QString alwaysOnGoal() const;
    [[nodiscard]] bool alwaysOnWorking() const;
    [[nodiscard]] QString alwaysOnStatus() const;
    [[nodiscard]] SideTaskRows *sideTasks() const { return m_sideTasks.get(); }

    // The agents bar's buttons; the plan card's go to the view model.
    Q_INVOKABLE void turnOffAlwaysOn();
    Q_INVOKABLE void stopSideTask(const QString &id);

Q_SIGNALS:
    void planShownChanged();
    void runningTasksChanged();
    void agentsShownChanged();
    void alwaysOnChanged();

private:
    ChatViewModel &m_viewModel;
    std::unique_ptr<SideTaskRows> m_sideTasks;
};
