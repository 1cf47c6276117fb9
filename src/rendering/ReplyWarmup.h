#pragma once

#include <QString>

class QQmlEngine;
class QQuickWindow;

// The first reply an engine shows makes each kind of a reply's native rows for the first time in
// that engine, tens of milliseconds more than any later reply, all in the turn that shows it. Done
// here once ahead, in idle time, with a reply of every native kind that is made and let go. No web
// row is among them: it would start the web engine. Main thread.
namespace ReplyWarmup {

// The reply made: every kind of native row, and no web row.
[[nodiscard]] QString reply();
// Makes and lets go the reply in `engine` now; false (with the reason logged) if it could not be
// made.
bool run(QQmlEngine &engine);
// The same in the turn after the window's first frame, so the window's start never waits for it.
void afterFirstFrame(QQuickWindow &window);

} // namespace ReplyWarmup
