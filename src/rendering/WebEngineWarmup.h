#pragma once

#include <functional>

class QQmlEngine;
class QQuickWindow;

// The first web view of a process starts the web engine: its libraries load, Chromium starts on
// this thread in one step of most of a second, and the first page of a kind sets that kind up.
// Done here ahead, in turns of their own after a window's frame, with one hidden page of the
// reply pages' kind that loads and goes (WarmPage): the first reply page then finds the engine
// started. Once per process. Main thread.
namespace WebEngineWarmup {

// Starts it in `engine` now: the web module loads in this turn, each later step takes one of its
// own, and `finished` runs once the page is gone. False, with nothing run, when it started before
// in this process or could not start (the reason logged).
bool run(QQmlEngine &engine, std::function<void()> finished = {});
// The same a turn after the turn that follows `window`'s next frame, so neither the frame nor the
// work done right after it waits; nothing when it started before.
void afterNextFrame(QQuickWindow &window);

} // namespace WebEngineWarmup
