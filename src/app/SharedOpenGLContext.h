#pragma once

#include <memory>

class QOpenGLContext;
class QThread;

// The OpenGL context that every window's context and the web engine's share. Qt makes one in the
// application object's constructor when asked to, on the GUI thread and before anything else can
// start; that loads the OpenGL driver, which for a software driver means its code compiler too.
// Made here, after the application object and on a thread of its own, the driver loads while the
// views load.
class SharedOpenGLContext final
{
public:
    // Starts making it; after the application object, on the GUI thread.
    SharedOpenGLContext();
    // Waits for it, and drops it when it was never handed over.
    ~SharedOpenGLContext();
    SharedOpenGLContext(const SharedOpenGLContext &) = delete;
    SharedOpenGLContext &operator=(const SharedOpenGLContext &) = delete;

    // Waits for it and hands it to Qt, which keeps it until the application ends; before the first
    // window and the first web view.
    void install();
    // Makes it and hands it over at once, for a program with nothing else to do meanwhile.
    static void installNow();

private:
    std::unique_ptr<QThread> m_making;
    QOpenGLContext *m_context = nullptr;
};
