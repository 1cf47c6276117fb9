#pragma once

// Work that making the window needs whoever is signed in, done just before the window is made,
// while the views may still be loading on their own thread and the GUI thread would only wait
// for them. Main thread, once.
namespace FirstFrameWarmup {

void run();

} // namespace FirstFrameWarmup
