/*
 * Loads a piece of QML into an engine of its own and lets a test look into the window: find its
 * web views and items, wait for pages to load, run scripts in them and take pictures once they are
 * steady. If the QML does not yield exactly one root that is a window, m_window stays null, and
 * the lookups, the load wait and the screenshot answer with nothing or false. The scene's methods
 * pass on to variants that take an item, view or window, which hold the actual work.
 */
#include "WebScene.h"

#include "app/AppSetup.h"
#include "code/CodeSettings.h"

#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/Wheel.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJSValue>
#include <QPalette>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Takes the results of scripts run in a page.
class ResultSink final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    QVariant value;
    // Kept apart from the value because a script may well return undefined, which could not be
    // told from an answer still to come.
    bool answered = false;

public Q_SLOTS:
    // A slot, so that script can call it on the wrapped object.
    void take(const QVariant &result)
    {
        value = result;
        answered = true;
    }
};

bool isWebView(const QObject *object)
{
    // Goes by class name, so derived types count and no header of the web engine's view is needed.
    return object->inherits("QQuickWebEngineView");
}

} // namespace

// Changes the shared settings and the application's palette, so the choice also holds for later
// scenes in the process until it is set again.
void WebScene::setAppearance(bool dark)
{
    // The window's scheme comes from the appearance setting; the palette gives the desktop's side.
    CodeSettings::shared().setAppearance(dark ? AppAppearance::Dark : AppAppearance::Light);
    QPalette palette;
    const QColor window = dark ? QColor(0x1e, 0x1e, 0x20) : QColor(0xf5, 0xf5, 0xf7);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    QGuiApplication::setPalette(palette);
}

WebScene::WebScene(const QByteArray &qml, const QVariantMap &properties)
    : m_engine(std::make_unique<QQmlApplicationEngine>())
{
    AppSetup::configureEngine(*m_engine);
    // Has to come before loadData(), which creates the objects: required properties must have
    // their values by then.
    m_engine->setInitialProperties(properties);
    m_engine->loadData(qml);
    if (m_engine->rootObjects().size() == 1)
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (m_window)
        testsupport::waitUntil([this] { return m_window->isExposed(); });
}

WebScene::~WebScene()
{
    // The engine owns its root objects, so the window and its views end here, while objects the
    // test declared before the scene are still alive.
    m_engine.reset();
}

QList<QObject *> WebScene::webViews() const
{
    return m_window ? webViewsUnder(m_window->contentItem()) : QList<QObject *>();
}

QList<QQuickItem *> WebScene::items(QLatin1StringView type) const
{
    return m_window ? itemsUnder(m_window->contentItem(), type) : QList<QQuickItem *>();
}

bool WebScene::waitForLoads(int views) const
{
    return m_window && waitForLoadsUnder(m_window->contentItem(), views);
}

QVariant WebScene::evaluate(QObject *view, const QString &script)
{
    return evaluateIn(view, script);
}

QList<QObject *> WebScene::webViewsUnder(QQuickItem *root)
{
    QList<QObject *> views;
    // Delegates of repeaters are children in the item tree only.
    QList<QQuickItem *> pending{root};
    // Takes from the front and adds children at the back, so views are listed level by level, the
    // least nested first.
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (isWebView(item))
            views.append(item);
        pending.append(item->childItems());
    }
    return views;
}

QList<QQuickItem *> WebScene::itemsUnder(QQuickItem *root, QLatin1StringView type)
{
    QList<QQuickItem *> found;
    // A QML type's class name is its name, then "_QMLTYPE_" and a number.
    const QString prefix = type + "_QMLTYPE_"_L1;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        const QLatin1StringView name(item->metaObject()->className());
        // "RichReplyView" finds RichReplyView_QMLTYPE_12, while "Rich" does not, thanks to the
        // underscore part of the prefix. The exact match serves C++ types such as QQuickText.
        if (name == type || name.startsWith(prefix))
            found.append(item);
        const QList<QQuickItem *> children = item->childItems();
        // Prepending the children in reverse puts the first child at the front, so items are found
        // depth first, in the order of the tree.
        for (qsizetype i = children.size() - 1; i >= 0; --i)
            pending.prepend(children.at(i));
    }
    return found;
}

bool WebScene::waitForLoadsUnder(QQuickItem *root, int views)
{
    // A loaded machine brings many pages up slowly but steadily: the wait ends when all are there,
    // or when none has come or finished for a long while.
    qsizetype progress = -1;
    for (;;) {
        bool complete = false;
        bool advanced = false;
        (void)testsupport::waitUntil(
            [&] {
                // Searched anew on each poll, since views may be created during the wait.
                const auto found = webViewsUnder(root);
                const auto loaded = std::count_if(found.cbegin(), found.cend(), [](QObject *view) {
                    return !view->property("loading").toBool() && view->property("loadProgress").toInt() == 100;
                });
                // Every view found has to be loaded, even when there are more than asked for.
                complete = found.size() >= views && loaded == found.size();
                // Progress is the number of views plus the number loaded: three views with one
                // loaded make 4. Only a new maximum counts, so a page that reloads does not extend
                // the wait by catching up. Starting at -1 makes the first poll an advance even
                // with no views.
                advanced = found.size() + loaded > progress;
                progress = std::max(progress, found.size() + loaded);
                return complete || advanced;
            },
            30s);
        if (complete)
            return true;
        if (!advanced)
            return false;
    }
}

QVariant WebScene::evaluateIn(QObject *view, const QString &script)
{
    QQmlEngine *engine = qmlEngine(view);
    if (!engine)
        return {};
    ResultSink sink;
    // The sink lives on the stack, so the script engine's garbage collector must not take
    // ownership and delete it.
    QQmlEngine::setObjectOwnership(&sink, QQmlEngine::CppOwnership);
    engine->globalObject().setProperty(u"__sink"_s, engine->newQObject(&sink));
    // The function looks up __sink when it is called, so the global property has to stay until the
    // answer is in.
    QJSValue callback = engine->evaluate(u"(function (result) { __sink.take(result); })"_s);
    QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, callback));
    testsupport::waitUntil([&] { return sink.answered; }, 10s);
    // The sink ends with this call, so the engine must not keep a name for it. If no answer came
    // in time, the value is still an invalid QVariant.
    engine->globalObject().deleteProperty(u"__sink"_s);
    return sink.value;
}

void WebScene::wheel(QPoint position, int notches) const
{
    // Qt counts wheel angles in eighths of a degree, and a usual notch is 15 degrees, hence 120:
    // three notches give 360.
    wheelIn(m_window, position, QPoint(0, 120 * notches));
}

void WebScene::wheelIn(QQuickWindow *window, QPoint position, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    testsupport::wheelIn(window, position, angle, modifiers);
}

QImage WebScene::screenshot(const QString &name, const std::function<bool(const QImage &)> &shows) const
{
    return m_window ? settledScreenshot(m_window, name, shows) : QImage();
}

QImage WebScene::settledScreenshot(QQuickWindow *window, const QString &name,
                                   const std::function<bool(const QImage &)> &shows)
{
    // Web content reaches the window a few frames after the page drew it: wait for a picture
    // that shows what the caller checks, if anything, and stays the same over several grabs.
    // Each grab is copied: the picture judged is the picture kept.
    QImage shot = window->grabWindow().copy();
    QElapsedTimer unchanged;
    unchanged.start();
    // True once more than a second has passed since a grab last differed from the one before or
    // was refused by shows().
    const auto settled = [&] {
        const QImage next = window->grabWindow().copy();
        if (next != shot || (shows && !shows(next)))
            unchanged.restart();
        shot = next;
        return unchanged.elapsed() > 1000;
    };
    const QDeadlineTimer deadline(shows ? 60s : 15s);
    // When the time runs out the loop ends, and the last picture is saved and returned even if
    // shows() refuses it.
    while (testsupport::waitUntil(settled, std::chrono::milliseconds(deadline.remainingTime())) && shows
           && !shows(shot)) {
        qWarning("The settled picture no longer shows what was checked; waiting again");
        unchanged.restart();
    }
    if (!shot.isNull())
        shot.save(testsupport::screenshotDir() + u'/' + name + u".png"_s);
    return shot;
}

#include "WebScene.moc"
