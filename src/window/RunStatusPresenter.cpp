/*
 * Turns the view model's state into the flags and texts of the bars, read afresh by each getter,
 * so most connections made in the constructor only announce that something changed. The side tasks
 * differ: they live in a list model of their own, which is filled at the start and brought up to
 * date whenever the view model's tasks change.
 */
#include "RunStatusPresenter.h"

#include "agents/AgentOrchestrator.h"
#include "agents/AsyncTaskManager.h"
#include "chat/ChatViewModel.h"
#include "window/StatusText.h"

#include <variant>

// The view model is held by reference, so it must outlive this object.
RunStatusPresenter::RunStatusPresenter(ChatViewModel &viewModel, QObject *parent)
    : QObject(parent)
    , m_viewModel(viewModel)
    , m_sideTasks(std::make_unique<SideTaskRows>())
{
    // Tasks that exist already will send no signal, so the list is filled once by hand.
    m_sideTasks->follow(m_viewModel.sideTasks());
    connect(&m_viewModel, &ChatViewModel::pendingPlanChanged, this, &RunStatusPresenter::planShownChanged);
    connect(&m_viewModel.cloudTasks(), &AsyncTaskManager::runningIDsChanged, this,
            &RunStatusPresenter::runningTasksChanged);
    // agentsShown depends on always-on and on the side tasks, so this handler and the one for side
    // tasks both announce it.
    connect(&m_viewModel, &ChatViewModel::alwaysOnChanged, this, [this] {
        Q_EMIT alwaysOnChanged();
        Q_EMIT agentsShownChanged();
    });
    // The agent's activity enters only the status text and cannot show or hide the bar, so
    // agentsShownChanged is not needed here.
    connect(&m_viewModel.alwaysOnAgent(), &AgentOrchestrator::activityChanged, this,
            &RunStatusPresenter::alwaysOnChanged);
    // The rows are updated before the signal, so a bar that appears in answer to it finds them in
    // place.
    connect(&m_viewModel, &ChatViewModel::sideTasksChanged, this, [this] {
        m_sideTasks->follow(m_viewModel.sideTasks());
        Q_EMIT agentsShownChanged();
    });
}

RunStatusPresenter::~RunStatusPresenter() = default;

bool RunStatusPresenter::planShown() const
{
    return m_viewModel.pendingPlan().has_value();
}

bool RunStatusPresenter::tasksShown() const
{
    return !m_viewModel.cloudTasks().runningIDs().isEmpty();
}

QString RunStatusPresenter::tasksText() const
{
    return StatusText::runningTasks(m_viewModel.cloudTasks().runningIDs().size());
}

bool RunStatusPresenter::agentsShown() const
{
    return m_viewModel.alwaysOn().has_value() || !m_viewModel.sideTasks().isEmpty();
}

bool RunStatusPresenter::alwaysOnShown() const
{
    return m_viewModel.alwaysOn().has_value();
}

QString RunStatusPresenter::alwaysOnGoal() const
{
    const auto &alwaysOn = m_viewModel.alwaysOn();
    return alwaysOn ? alwaysOn->goal : QString();
}

bool RunStatusPresenter::alwaysOnWorking() const
{
    const auto &alwaysOn = m_viewModel.alwaysOn();
    return alwaysOn && std::holds_alternative<ChatViewModel::AlwaysOn::Working>(alwaysOn->state);
}

QString RunStatusPresenter::alwaysOnStatus() const
{
    const auto &alwaysOn = m_viewModel.alwaysOn();
    return alwaysOn ? StatusText::alwaysOn(*alwaysOn, m_viewModel.alwaysOnAgent().activity()) : QString();
}

void RunStatusPresenter::turnOffAlwaysOn()
{
    m_viewModel.stopAlwaysOn(std::nullopt);
}

void RunStatusPresenter::stopSideTask(const QString &id)
{
    // Takes the id as SideTaskRows gives it, without braces, a form fromString() accepts. A text
    // that is no UUID becomes the null id.
    m_viewModel.stopSideTask(QUuid::fromString(id));
}
