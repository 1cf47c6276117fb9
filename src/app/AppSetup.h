#pragma once

#include <memory>

class QObject;
class QOpenGLContext;
class QQmlEngine;
class QThread;

// Process set-up shared by main() and the view tests.
namespace AppSetup {

// When the OpenGL context the web views share with the windows is made.
enum class SharedContext {
    // By the application object, before anything else can run.
    WithApplication,
    // By a SharedContextMaker, beside the window's loading.
    Later,
};

// Before the application object: names, and the switches and OpenGL sharing the web engine needs.
void beforeApplication(SharedContext sharedContext = SharedContext::WithApplication);

// Makes the shared OpenGL context on a thread of its own: loading the graphics driver, most of its
// cost, runs beside the loading of the window's views. finish() puts it in place; call it before
// the first window is made, and use no OpenGL on the GUI thread before.
class SharedContextMaker
{
public:
    SharedContextMaker();
    ~SharedContextMaker();
    SharedContextMaker(const SharedContextMaker &) = delete;
    SharedContextMaker &operator=(const SharedContextMaker &) = delete;

    // Waits for the context and makes it the shared one; does nothing the second time.
    void finish();

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QOpenGLContext> m_context;
};
// After it: the QML import paths of our modules, and network access refused to QML.
void configureEngine(QQmlEngine &engine);
// When VANTRY_REPORT_FIRST_FRAME is set, `window` (a Qt Quick window) writes firstFrameLine once
// its first frame is on screen; the start-up benchmark times the window by it.
void reportFirstFrame(QObject *window);
inline constexpr char firstFrameLine[] = "[Startup] first frame shown";

} // namespace AppSetup
