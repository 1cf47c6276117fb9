/*
 * Keeps the phase list of one step, which opens with an unfinished Thinking entry.
 */
#include "agents/AgentActivity.h"

#include <algorithm>

AgentActivity AgentActivity::startingStep(int step)
{
    AgentActivity activity;
    activity.step = step;
    activity.entries.append(Entry{Phase::Thinking, false});
    return activity;
}

void AgentActivity::advance(Phase phase)
{
    // Completing comes before the search, so advancing to the phase that is already last leaves it
    // open.
    if (!entries.isEmpty())
        entries.last().isComplete = true;
    const auto found =
        std::find_if(entries.begin(), entries.end(), [phase](const Entry &entry) { return entry.phase == phase; });
    if (found != entries.end())
        found->isComplete = false;
    else
        entries.append(Entry{phase, false});
}

void AgentActivity::completeAll()
{
    for (Entry &entry : entries)
        entry.isComplete = true;
}
