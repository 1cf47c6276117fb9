#include "rendering/WebViewController.h"

#include "core/EventWatch.h"
#include "core/Log.h"
#include "platform/FreedMemory.h"
#include "rendering/LinkPolicy.h"
#include "rendering/PageSchemeHandler.h"
#include "rendering/WebMessages.h"
#include "rendering/WebSurface.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QQuickWindow>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>

#include <algorithm>
#include <utility>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

// How long after a click a link navigation still counts as that click's.
constexpr qint64 clickWindowMs = 1000;

// Lines that are not our messages: a page's console is silent, so they come from a frame no script
// of ours reached or from the engine (a refused load, a warning). A page that prints thousands of
// them prints faster than the window's thread takes them in, and the engine keeps them meanwhile,
// in this process.
constexpr int strayLinesLimit = 2000;
constexpr qint64 strayWindowMs = 10000;

// The QML WebEngineView's own type is private to QtWebEngine; its url property and its
// runJavaScript() are reached through the meta-object.
class QuickViewSurface final : public WebSurface
{
public:
    explicit QuickViewSurface(QObject *view)
        : m_view(view)
    {
    }

    void load(const QUrl &url) override
    {
        if (m_view)
            m_view->setProperty("url", url);
    }

    void runScript(const QString &script) override
    {
        if (m_view)
            QMetaObject::invokeMethod(m_view, "runJavaScript", Qt::DirectConnection, Q_ARG(QString, script));
    }

    void addDocumentReadyScript(const QString &name, const QString &source) override
    {
        if (m_view)
            SandboxedWebProfile::addUserScript(m_view, name, source, false, false);
    }

    void endRenderer() override
    {
        const qint64 pid = m_view ? m_view->property("renderProcessPid").toLongLong() : 0;
        if (pid <= 0 || ::kill(pid_t(pid), SIGKILL) != 0)
            logLine(u"WebView", u"a page's renderer could not be ended"_s, LogLevel::Warning);
    }

private:
    QPointer<QObject> m_view;
};

} // namespace

WebViewController::WebViewController(SandboxedWebProfile::Kind kind, QObject *parent)
    : QObject(parent)
    , m_web(&SandboxedWebProfile::forKind(kind))
    , m_host(SandboxedWebProfile::newHost(kind))
    , m_ownsRenderer(kind == SandboxedWebProfile::Kind::Preview)
    , m_opener(&LinkPolicy::openLink)
{
    m_heldTimer.setSingleShot(true);
    connect(&m_heldTimer, &QTimer::timeout, this, &WebViewController::deliverHeld);
}

WebViewController::~WebViewController()
{
    // Nothing the view or its window sends from now on may reach this half-gone controller.
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    watchWindow(nullptr);
    // The view may outlive this controller by a moment: it must not reach back into it.
    if (m_view && m_view->property("controller").value<QObject *>() == this)
        m_view->setProperty("controller", QVariant::fromValue<QObject *>(nullptr));
    if (m_web)
        m_web->pages()->removePage(m_host);
}

void WebViewController::setView(QObject *view)
{
    if (m_view == view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (view)
        listenToConsole(view);
    if (auto *item = qobject_cast<QQuickItem *>(view)) {
        connect(item, &QQuickItem::windowChanged, this, &WebViewController::watchWindow);
        watchWindow(item->window());
    } else {
        watchWindow(nullptr);
    }
    m_viewSurface = view ? std::make_unique<QuickViewSurface>(view) : nullptr;
    m_surface = m_viewSurface.get();
    Q_EMIT viewChanged();
    if (m_surface)
        surfaceAttached();
}

void WebViewController::setSurface(WebSurface *surface)
{
    m_viewSurface.reset();
    m_view = nullptr;
    m_surface = surface;
    if (m_surface)
        surfaceAttached();
}

QQuickWebEngineProfile *WebViewController::profile() const
{
    return m_web ? m_web->profile() : nullptr;
}

void WebViewController::showPage(QByteArray html)
{
    // A new path per page, so that setting the address always loads.
    const QString path = u"/page-%1.html"_s.arg(++m_pageCount);
    if (!m_web)
        return;
    m_page = std::move(html);
    m_web->pages()->setPage(m_host, path, m_page);
    m_pageUrl = SandboxedWebProfile::pageUrl(m_host, path);
    if (m_surface)
        m_surface->load(m_pageUrl);
}

void WebViewController::runScript(const QString &script)
{
    if (m_surface)
        m_surface->runScript(script);
}

void WebViewController::addDocumentReadyScript(const QString &name, const QString &source)
{
    if (m_surface)
        m_surface->addDocumentReadyScript(name, source);
}

void WebViewController::installNetworkBlock(std::function<void(bool blocked)> then)
{
    NetworkBlock::Continuation continuation = [self = QPointer(this), then = std::move(then)](bool blocked) {
        if (self)
            then(blocked);
    };
    if (m_installer)
        m_installer(continuation);
    else
        NetworkBlock::install(m_web, continuation);
}

void WebViewController::openOutside(const QUrl &url)
{
    if (LinkPolicy::opensLink(url) && m_opener)
        m_opener(url);
}

void WebViewController::listenToConsole(QObject *view)
{
    // The view's class is private to QtWebEngine, and a handler in QML would run script for every
    // line a page prints: its signal is connected by index, straight to consoleLine().
    const QMetaObject *meta = view->metaObject();
    for (int index = 0; index < meta->methodCount(); ++index) {
        const QMetaMethod signal = meta->method(index);
        if (signal.methodType() != QMetaMethod::Signal || signal.name() != "javaScriptConsoleMessage")
            continue;
        const bool laidOutAsSlot = signal.parameterCount() >= 2
            && signal.parameterMetaType(0).sizeOf() == int(sizeof(int))
            && signal.parameterMetaType(1) == QMetaType::fromType<QString>();
        const int slot = staticMetaObject.indexOfMethod("consoleLine(int,QString)");
        if (laidOutAsSlot && QMetaObject::connect(view, index, this, slot, Qt::DirectConnection))
            return;
        break;
    }
    logLine(u"WebView", u"a web view's console is not heard: its page reports nothing"_s, LogLevel::Warning);
}

void WebViewController::consoleLine(int, const QString &message)
{
    consoleMessage(message);
}

void WebViewController::consoleMessage(const QString &message)
{
    if (m_ended)
        return;
    if (!m_linesSince.isValid() || m_linesSince.elapsed() >= WebMessages::windowMs) {
        m_linesSince.start();
        m_lines = 0;
    }
    ++m_lines;
    if (!WebMessages::carriesMessage(message)) {
        countStrayLine();
        return;
    }
    if (m_lines <= 2 * WebMessages::linesPerWindow) {
        deliver(message);
        return;
    }
    m_heldLine = message;
    if (!m_heldTimer.isActive())
        m_heldTimer.start(int(std::max<qint64>(0, WebMessages::windowMs - m_linesSince.elapsed())));
}

void WebViewController::countStrayLine()
{
    // Pages of the other kinds run only our scripts, and share their renderer with their kind.
    if (!m_ownsRenderer)
        return;
    if (!m_strayLinesSince.isValid() || m_strayLinesSince.elapsed() >= strayWindowMs) {
        m_strayLinesSince.start();
        m_strayLines = 0;
    }
    if (++m_strayLines <= strayLinesLimit)
        return;
    // Ended like a crashed page: it loads again once, and shows its source if it floods again.
    m_ended = true;
    m_endedPage = m_pageUrl;
    logLine(u"WebView", u"a page printed more than %1 lines of its own in %2 s: its renderer is ended"_s.arg(
                            QString::number(strayLinesLimit), QString::number(strayWindowMs / 1000)),
            LogLevel::Warning);
    if (m_surface)
        m_surface->endRenderer();
}

void WebViewController::deliverHeld()
{
    consoleMessage(std::exchange(m_heldLine, QString()));
}

void WebViewController::deliver(const QString &line)
{
    if (const auto received = WebMessages::parse(line))
        messageReceived(received->name, received->body);
}

void WebViewController::loadFinished(const QUrl &url, bool succeeded)
{
    if (!succeeded || m_pageUrl.isEmpty() || url != m_pageUrl)
        return;
    // A page loaded anew is heard afresh; the ended page's own load may still be reported after
    // its end.
    if (m_ended) {
        if (url == m_endedPage)
            return;
        m_ended = false;
        m_strayLinesSince.invalidate();
        m_linesSince.invalidate();
    }
    if (std::exchange(m_terminated, false))
        Q_EMIT terminatedChanged();
    pageLoaded();
}

void WebViewController::rendererTerminated()
{
    // What the engine held of a flood's lines goes with the renderer; the heap gives it back.
    if (m_ended)
        FreedMemory::giveBack();
    if (!std::exchange(m_terminated, true))
        Q_EMIT terminatedChanged();
    if (m_pageUrl.isEmpty() || std::exchange(m_reloadedAfterTermination, true))
        return;
    logLine(u"WebView", u"a page's renderer ended: loading the page again"_s, LogLevel::Warning);
    reloadAfterTermination();
}

void WebViewController::reloadAfterTermination()
{
    showPage(m_page);
}

bool WebViewController::decideNavigation(const QUrl &url, bool mainFrame, bool linkClicked)
{
    if (mainFrame && !m_pageUrl.isEmpty() && url == m_pageUrl)
        return true;
    if (linkClicked && opensLink(url)) {
        m_sinceClick.invalidate();
        openOutside(url);
    }
    return false;
}

void WebViewController::userClicked()
{
    m_sinceClick.start();
}

void WebViewController::watchWindow(QQuickWindow *window)
{
    watchEvents(m_window, window, this);
}

bool WebViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The user's own input reaches the window before the page; the page's script never does.
    auto *item = qobject_cast<QQuickItem *>(m_view.data());
    if (watched != m_window || !item || !item->isVisible())
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (item->contains(item->mapFromScene(mouse->scenePosition())))
            userClicked();
    } else if (event->type() == QEvent::KeyPress && item->hasActiveFocus()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            userClicked();
    }
    return false;
}

void WebViewController::navigationRequested(QWebEngineNavigationRequest *request)
{
    if (!request)
        return;
    // One link opened per click, and only soon after it.
    const bool afterClick = m_sinceClick.isValid() && m_sinceClick.elapsed() < clickWindowMs;
    const bool linkClicked
        = afterClick && request->navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation;
    if (decideNavigation(request->url(), request->isMainFrame(), linkClicked))
        request->accept();
    else
        request->reject();
}

void WebViewController::newWindowRequested(QWebEngineNewWindowRequest *request)
{
    // No window ever opens; a link the user clicked with a target goes where any clicked link goes.
    if (request && request->isUserInitiated())
        (void)decideNavigation(request->requestedUrl(), true, true);
}
