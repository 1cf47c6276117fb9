#include "app/AppStartup.h"

#include "access/OwnKeyRouting.h"
#include "account/GoogleOAuth.h"
#include "app/AppSetup.h"
#include "app/FirstFrameWarmup.h"
#include "app/UrlRouter.h"
#include "app/VantryApp.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"
#include "core/Log.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/SingleInstance.h"
#include "store/PersistenceController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibrary>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickView>
#include <QThread>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<> startUp(QPointer<AppStartup> startup, std::function<void()> ready)
{
    // The key store answers asynchronously: every secret is in memory before anyone reads it. The
    // routing's own load reads its entry; a read of it here too would ask the key store twice.
    auto loading = SecretStore::shared().load({GoogleOAuth::storeAccount.toString()});
    co_await std::move(loading);
    auto routing = OwnKeyRouting::shared().load();
    co_await std::move(routing);
    if (startup)
        ready();
}
} // namespace

AppStartup::AppStartup(SingleInstance &instance, QObject *parent)
    : QObject(parent)
{
    connect(&instance, &SingleInstance::messageReceived, this, &AppStartup::route);
}

AppStartup::~AppStartup()
{
    if (m_keyStoreLibrary)
        m_keyStoreLibrary->wait();
}

QList<QUrl> AppStartup::urlsInArguments(int argc, char **argv)
{
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(u'-'))
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            urls.append(url);
    }
    return urls;
}

void AppStartup::start(QList<QUrl> opened)
{
    m_waiting = std::move(opened);
    // The key store's first read opens libsecret, and with it GIO and GLib's object system, on the
    // GUI thread; the views loading on their own thread wait for the GUI thread at each module
    // they import. Opened here first, on a thread of its own, that read finds it open.
    m_keyStoreLibrary.reset(QThread::create([] { QLibrary(u"secret-1"_s, 0).load(); }));
    m_keyStoreLibrary->start();
    m_engine = VantryApp::prepareEngine();
    auto ready = [this] {
        // The store exists before the window: a problem opening it shows with the first frame.
        PersistenceController::shared();
        m_router = std::make_unique<UrlRouter>(GoogleOAuth::shared(), ConnectorRegistry::shared());
        m_app = std::make_unique<VantryApp>();
        // While the views may still be loading on their own thread.
        FirstFrameWarmup::run();
        if (!m_app->show(std::move(m_engine))) {
            QCoreApplication::exit(1);
            return;
        }
        const QList<QUrl> waiting = std::exchange(m_waiting, {});
        route(waiting, {});
    };
    spawn(startUp(this, std::move(ready)), u"Startup"_s);
}

std::unique_ptr<QQuickView> AppStartup::showBusyNotice()
{
    auto view = std::make_unique<QQuickView>();
    AppSetup::configureEngine(*view->engine());
    view->setTitle(u"Vantry"_s);
    view->setInitialProperties({{u"message"_s, SingleInstance::busyMessage()}});
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setSource(QUrl(u"qrc:/qt/qml/Vantry/BusyInstanceNotice.qml"_s));
    if (view->status() != QQuickView::Ready) {
        logLine(u"Startup", u"the notice could not be shown: "_s + view->errors().value(0).toString(),
                LogLevel::Warning);
        return nullptr;
    }
    view->show();
    return view;
}

void AppStartup::route(const QList<QUrl> &urls, const QByteArray &activationToken)
{
    if (!m_router) {
        m_waiting.append(urls);
        return;
    }
    for (const QUrl &url : urls)
        m_router->open(url);
    // Another start asked for the window: bring it forward, with the desktop's permission.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    QWindow *window = Platform::keyWindow();
    if (window && QGuiApplication::platformName() != u"offscreen"_s) {
        window->raise();
        window->requestActivate();
    }
}
