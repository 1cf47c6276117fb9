#include "rendering/WebEngineWarmup.h"

#include "core/Log.h"

#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <utility>

using namespace Qt::StringLiterals;

namespace WebEngineWarmup {

namespace {
bool warmupStarted = false;

// The first reply view of an engine compiles its file, tens of milliseconds; the types are kept.
void compileReplyView(QQmlEngine &engine)
{
    const QQmlComponent view(&engine, QUrl(u"qrc:/qt/qml/Vantry/RichReplyView.qml"_s));
    if (view.isError())
        logLine(u"WebView", u"the reply view was not compiled ahead: "_s + view.errorString(), LogLevel::Warning);
}
} // namespace

bool run(QQmlEngine &engine, std::function<void()> finished)
{
    if (std::exchange(warmupStarted, true))
        return false;
    // The web module is imported here, never by the window's own files: its plugin brings the web
    // engine's libraries in.
    QQmlComponent component(&engine);
    component.setData("import Vantry.Web\nWarmPage {}\n", QUrl(u"qrc:/qt/qml/Vantry/WebEngineWarmup.qml"_s));
    QObject *page = component.create();
    if (!page) {
        logLine(u"WebView", u"the web engine was not started ahead: "_s + component.errorString(),
                LogLevel::Warning);
        return false;
    }
    // Gone with the engine at the latest; it deletes itself once its page is gone, and the
    // reply's own view file is compiled in the turn after.
    page->setParent(&engine);
    QObject::connect(page, &QObject::destroyed, &engine, [&engine, finished = std::move(finished)] {
        const auto compile = [&engine, finished] {
            compileReplyView(engine);
            if (finished)
                finished();
        };
        QMetaObject::invokeMethod(&engine, compile, Qt::QueuedConnection);
    });
    return true;
}

void afterNextFrame(QQuickWindow &window)
{
    if (warmupStarted)
        return;
    // Swapped on the render thread. The turn after it belongs to what else waits for the frame (the
    // reply rows made ahead); this starts in the turn after that, never after the window is gone.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&window] {
            QMetaObject::invokeMethod(
                &window,
                [&window] {
                    if (QQmlEngine *engine = qmlEngine(&window))
                        (void)run(*engine);
                },
                Qt::QueuedConnection);
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace WebEngineWarmup
