#pragma once

#include "agents/AgentActivity.h"
#include "chat/ChatViewModel.h"

#include <QLocale>
#include <QString>

#include <optional>

// The texts of the run status bars, from the view model's state alone.
namespace StatusText {

// "Thinking", "Processing", "Making edits" or "Done".
[[nodiscard]] QString phaseLabel(AgentActivity::Phase phase);

// The always-on row's status: "Round 3 · Processing" while a round works (the last entry still in
// progress, else "Thinking"), "Waiting · checks again at 14:05" with the time in the locale's
// short format while it waits.
[[nodiscard]] QString alwaysOn(const ChatViewModel::AlwaysOn &alwaysOn, const std::optional<AgentActivity> &activity,
                               const QLocale &locale = QLocale());

// A side task's label: the last entry still in progress, else "Starting".
[[nodiscard]] QString sideTask(const std::optional<AgentActivity> &activity);

// "1 task running in the background", "3 tasks running in the background".
[[nodiscard]] QString runningTasks(qsizetype count);

} // namespace StatusText
