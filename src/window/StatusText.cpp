/*
 * Words the status bars' lines from the values passed in, keeping no state. alwaysOn() and
 * sideTask() both look for the phase in progress with phaseInProgress() and word it with
 * phaseLabel(), each with its own fallback when there is none.
 */
#include "window/StatusText.h"

#include "core/Overloaded.h"


#include <algorithm>
#include <variant>

using namespace Qt::StringLiterals;

namespace StatusText {
namespace {
// The phase of the newest entry still in progress.
std::optional<AgentActivity::Phase> phaseInProgress(const std::optional<AgentActivity> &activity)
{
    if (!activity)
        return std::nullopt;
    const auto &entries = activity->entries;
    // Searches from the back. With entries complete, open, open, complete, it is the third that
    // counts, not the last.
    const auto found = std::find_if(entries.crbegin(), entries.crend(), [](const auto &entry) { return !entry.isComplete; });
    if (found == entries.crend())
        return std::nullopt;
    return found->phase;
}
} // namespace

QString phaseLabel(AgentActivity::Phase phase)
{
    switch (phase) {
    case AgentActivity::Phase::Thinking:
        return u"Thinking"_s;
    case AgentActivity::Phase::Processing:
        return u"Processing"_s;
    case AgentActivity::Phase::MakingEdits:
        return u"Making edits"_s;
    case AgentActivity::Phase::Done:
        return u"Done"_s;
    }
    // Reached only by a value outside the listed phases. With no default case, compilers can warn
    // when a new phase lacks a text.
    return {};
}

QString alwaysOn(const ChatViewModel::AlwaysOn &alwaysOn, const std::optional<AgentActivity> &activity,
                 const QLocale &locale)
{
    return std::visit(Overloaded{
                          [&](const ChatViewModel::AlwaysOn::Working &) {
                              const auto phase = phaseInProgress(activity);
                              return u"Round "_s + QString::number(alwaysOn.round) + u" · "_s
                                     + phaseLabel(phase.value_or(AgentActivity::Phase::Thinking));
                          },
                          [&](const ChatViewModel::AlwaysOn::Waiting &waiting) {
                              return u"Waiting · checks again at "_s
                                     + locale.toString(waiting.until.toLocalTime().time(), QLocale::ShortFormat);
                          },
                      },
                      alwaysOn.state);
}

QString sideTask(const std::optional<AgentActivity> &activity)
{
    const auto phase = phaseInProgress(activity);
    // "Starting" covers both a missing activity and one whose entries are all complete.
    return phase ? phaseLabel(*phase) : u"Starting"_s;
}

QString runningTasks(qsizetype count)
{
    // Only exactly 1 takes the singular; zero reads "0 tasks".
    if (count == 1)
        return u"1 task running in the background"_s;
    return QString::number(count) + u" tasks running in the background"_s;
}

} // namespace StatusText
