#include "rendering/WarmPage.h"

#include "core/Log.h"
#include "rendering/RichReplyController.h"
#include "rendering/SandboxedWebProfile.h"
#include "rendering/WebViewHost.h"

#include <QMetaObject>
#include <QQmlEngine>
#include <QQuickItem>

#include <utility>

using namespace Qt::StringLiterals;

WarmPage::WarmPage(QObject *parent)
    : QObject(parent)
{
}

WarmPage::~WarmPage()
{
    dropPage();
}

void WarmPage::componentComplete()
{
    later(&WarmPage::startEngine);
}

void WarmPage::later(void (WarmPage::*step)())
{
    QMetaObject::invokeMethod(this, step, Qt::QueuedConnection);
}

void WarmPage::startEngine()
{
    // The first profile starts Chromium on this thread, in one step: most of the cost.
    (void)SandboxedWebProfile::forKind(SandboxedWebProfile::Kind::Rich);
    later(&WarmPage::makePage);
}

void WarmPage::makePage()
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine) {
        finish();
        return;
    }
    m_controller = new RichReplyController(this);
    m_controller->setSource(u"$x$"_s);
    m_view = WebViewHost::createView(*engine, *m_controller, false, false);
    const int signal = m_view ? m_view->metaObject()->indexOfSignal("loadingChanged(QWebEngineLoadingInfo)") : -1;
    const int slot = staticMetaObject.indexOfSlot("loadingChanged(QWebEngineLoadingInfo)");
    if (signal < 0 || !QMetaObject::connect(m_view, signal, this, slot)) {
        logLine(u"WebView", u"the web engine was not started ahead: no page was made"_s, LogLevel::Warning);
        finish();
    }
}

void WarmPage::loadingChanged(const QWebEngineLoadingInfo &info)
{
    // Let go in a turn of its own, not inside the view's own signal.
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
        later(&WarmPage::finish);
}

void WarmPage::finish()
{
    dropPage();
    deleteLater();
}

void WarmPage::dropPage()
{
    // As a reply's host lets its view go: stopped and told of no controller first.
    if (QQuickItem *view = std::exchange(m_view, nullptr)) {
        view->setProperty("controller", QVariant::fromValue<QObject *>(nullptr));
        QMetaObject::invokeMethod(view, "stop");
        delete view;
    }
    delete std::exchange(m_controller, nullptr);
}
