/*
 * Makes, sizes and deletes the one web view inside a host item. The view needs an engine and a
 * controller, and waits until the host's component is complete: componentComplete() makes the
 * first one, and a later setController() drops it and makes another. Interactivity and scroll bars
 * are read from the host when a view is made and passed on as properties when they change.
 */
#include "rendering/WebViewHost.h"

#include "core/Log.h"
#include "rendering/WebViewController.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>

using namespace Qt::StringLiterals;

WebViewHost::WebViewHost(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Focus given to the host reaches the page.
    setFlag(ItemIsFocusScope);
}

WebViewHost::~WebViewHost()
{
    dropView();
}

void WebViewHost::setController(WebViewController *controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    // The view goes with its controller, before anything of the controller is cleared.
    if (m_controller)
        connect(m_controller, &QObject::destroyed, this, &WebViewHost::dropView);
    Q_EMIT controllerChanged();
    // A view is made for one controller and its profile.
    dropView();
    // Before completion the other QML properties may still be unset, so the making is left to
    // componentComplete().
    if (isComponentComplete())
        makeView();
}

void WebViewHost::dropView()
{
    if (!m_view)
        return;
    QQuickItem *view = m_view;
    // Cleared before the teardown, so that a resize, a property change or a second dropView()
    // during it finds no view.
    m_view = nullptr;
    // Stopped, told of no controller (whose members may be gone already) and deleted now:
    // nothing of its page can reach it afterwards.
    view->setProperty("controller", QVariant::fromValue<QObject *>(nullptr));
    QMetaObject::invokeMethod(view, "stop");
    delete view;
    Q_EMIT viewChanged();
}

void WebViewHost::setInteractive(bool interactive)
{
    if (m_interactive == interactive)
        return;
    m_interactive = interactive;
    Q_EMIT interactiveChanged();
    pass("interactive", interactive);
}

void WebViewHost::setScrollBars(bool scrollBars)
{
    if (m_scrollBars == scrollBars)
        return;
    m_scrollBars = scrollBars;
    Q_EMIT scrollBarsChanged();
    pass("scrollBars", scrollBars);
}

void WebViewHost::componentComplete()
{
    QQuickItem::componentComplete();
    makeView();
}

void WebViewHost::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_view)
        m_view->setSize(viewSize());
}

QSizeF WebViewHost::viewSize() const
{
    // A host of 800 by 9000 gives a view of 800 by 4000.
    return {width(), std::min(height(), WebViewController::maximumViewHeight)};
}

QQuickItem *WebViewHost::createView(QQmlEngine &engine, WebViewController &controller, bool interactive,
                                    bool scrollBars)
{
    QQmlComponent component(&engine, QUrl(u"qrc:/qt/qml/Vantry/Web/SandboxedWebView.qml"_s));
    if (!component.isReady()) {
        logLine(u"WebView", u"web view not made: "_s + component.errorString(), LogLevel::Warning);
        return nullptr;
    }
    // Initial properties are set before the component completes, so the view has its controller
    // and profile from the start.
    QObject *made = component.createWithInitialProperties(
        {{u"controller"_s, QVariant::fromValue(&controller)},
         {u"sandboxProfile"_s, QVariant::fromValue(controller.profile())},
         {u"interactive"_s, interactive},
         {u"scrollBars"_s, scrollBars}},
        engine.rootContext());
    auto *view = qobject_cast<QQuickItem *>(made);
    // Null when creation failed or the root object is no item; deleting null is harmless.
    if (!view) {
        delete made;
        logLine(u"WebView", u"web view not made: "_s + component.errorString(), LogLevel::Warning);
    }
    return view;
}

void WebViewHost::makeView()
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine || m_view || !m_controller)
        return;
    QQuickItem *view = createView(*engine, *m_controller, m_interactive, m_scrollBars);
    if (!view)
        return;
    m_view = view;
    // This sets the visual parent, not the owner: the host must still delete the view itself, in
    // dropView().
    view->setParentItem(this);
    view->setSize(viewSize());
    // Within the host's focus scope this marks the view as the item to receive focus; it takes
    // none from items outside.
    view->setFocus(true);
    Q_EMIT viewChanged();
}

// Without a view the value is not lost: the setters store it first, and makeView() hands it to the
// next view.
void WebViewHost::pass(const char *name, const QVariant &value) const
{
    if (m_view)
        m_view->setProperty(name, value);
}
