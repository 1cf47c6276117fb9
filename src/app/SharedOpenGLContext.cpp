#include "app/SharedOpenGLContext.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

#include <utility>

// Qt's own setter, exported by Qt GUI but declared only in its private headers.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {
QOpenGLContext *installed = nullptr;

// After the web engine's own clean-up (added later, so run earlier) and before the application
// object closes its display connection, as Qt does with the one it makes.
void dropInstalled()
{
    qt_gl_set_global_share_context(nullptr);
    delete std::exchange(installed, nullptr);
}
} // namespace

SharedOpenGLContext::SharedOpenGLContext()
    : m_context(new QOpenGLContext)
{
    m_context->setFormat(QSurfaceFormat::defaultFormat());
    QThread *gui = QThread::currentThread();
    m_making.reset(QThread::create([context = m_context, gui] {
        // The scene graph asks whether OpenGL may render on a thread of its own when it makes the
        // first window; the platform answers once, with a throw-away context of its own.
        if (context->create())
            QOpenGLContext::supportsThreadedOpenGL();
        context->moveToThread(gui);
    }));
    m_context->moveToThread(m_making.get());
    m_making->start();
}

SharedOpenGLContext::~SharedOpenGLContext()
{
    if (m_making)
        m_making->wait();
    delete m_context;
}

void SharedOpenGLContext::install()
{
    if (!m_making)
        return;
    m_making->wait();
    m_making.reset();
    // Handed over even when it could not be made, as Qt does with its own: the web engine then
    // sees a context that is not valid and draws without OpenGL.
    installed = std::exchange(m_context, nullptr);
    qt_gl_set_global_share_context(installed);
    qAddPostRoutine(dropInstalled);
}

void SharedOpenGLContext::installNow()
{
    SharedOpenGLContext().install();
}
