/*
 * Builds the view models over the process-wide services, loads the window from QML and hands it
 * three of them as initial properties. What belongs to one sign-in is passed as factories, which
 * SignedInModels calls when it needs a fresh model. The engine is either prepared ahead and given
 * to show, or made there. Once the window exists, the work that waits for its frames is attached
 * to it.
 */
#include "app/VantryApp.h"

#include "access/APIEndpoint.h"
#include "access/OwnKeyCoverage.h"
#include "access/OwnKeyRouting.h"
#include "account/GoogleOAuth.h"
#include "app/AppSetup.h"
#include "app/AuthViewModel.h"
#include "app/ContentViewModel.h"
#include "app/OwnKeyRowsModel.h"
#include "app/SettingsViewModel.h"
#include "app/SignedInModels.h"
#include "chat/ChatViewModel.h"
#include "code/CodeSettings.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Network.h"
#include "platform/AppInfo.h"
#include "platform/UserDefaults.h"
#include "rendering/ReplyWarmup.h"
#include "rendering/WebEngineWarmup.h"
#include "store/PersistenceController.h"
#include "sync/ChatSync.h"
#include "team/DeveloperWorkspaceModel.h"
#include "window/ChatWindowState.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {
QUrl windowUrl()
{
    return QUrl(u"qrc:/qt/qml/Vantry/Main.qml"_s);
}

// Stores each model under the base pointer type, so that differently typed models fit one property
// map; QML finds the real type through the meta-object.
QVariant object(QObject *object)
{
    return QVariant::fromValue(object);
}

// The web engine's start blocks the GUI thread for a few hundred milliseconds and holds some 60 MB,
// so it waits for a moment the user waits anyway: a request on its way, the model answering. It
// starts after the frame that shows the request, once per process; a reply page shown before
// that (an earlier chat opened) starts it itself.
void startWebEngineWhileAnswerAwaited(SignedInModels &signedIn, QQuickWindow &window)
{
    // The captured references hold because the window is the context of the connections: they end
    // with it, and the window goes before the models do.
    const auto follow = [&signedIn, &window] {
        ChatWindowState *state = signedIn.windowState();
        // The state's signal also comes at sign-out, when there is none to follow.
        if (!state)
            return;
        ChatViewModel &chat = state->viewModel();
        // The chat is the sender, so this connection goes with the old state, and each sign-in
        // gets one of its own.
        QObject::connect(&chat, &ChatViewModel::isLoadingChanged, &window, [&chat, &window] {
            if (chat.isLoading())
                WebEngineWarmup::afterNextFrame(window);
        });
    };
    // SignedInModels may have made a state in its constructor already, and that signal was raised
    // before anyone here listened.
    follow();
    QObject::connect(&signedIn, &SignedInModels::windowStateChanged, &window, follow);
}
} // namespace

// m_auth comes first because the other two take a reference to it while they are built. The
// factories capture nothing and look the shared services up when called, so they can be run again
// at any later time.
VantryApp::VantryApp(QObject *parent)
    : QObject(parent)
    , m_auth(std::make_unique<AuthViewModel>(GoogleOAuth::shared(), ChatSync::shared()))
    , m_content(std::make_unique<ContentViewModel>(
          *m_auth, PersistenceController::shared().storageProblem(),
          [] {
              return std::make_unique<DeveloperWorkspaceModel>(DeveloperWorkspaceModel::Services{
                  &sharedNetwork(), &GoogleOAuth::shared(), APIEndpoint::proxyBaseURL(), AppInfo::authPagesHost(),
                  &ChatSync::shared(),
                  DeveloperWorkspaceModel::ConnectorSignIn{
                      [](QString slug) { return ConnectorRegistry::shared().connect(std::move(slug)); },
                      [](QString slug) { ConnectorRegistry::shared().beginSignIn(slug); }}});
          }))
    , m_signedIn(std::make_unique<SignedInModels>(
          *m_auth, SignedInModels::Factories{
                       [] { return std::make_unique<ChatWindowState>(); },
                       [] {
                           return std::make_unique<OwnKeyRowsModel>(OwnKeyRouting::shared(),
                                                                    OwnKeyCoverage::shared(), sharedNetwork());
                       },
                       [] {
                           return std::make_unique<SettingsViewModel>(ChatSync::shared(), GoogleOAuth::shared(),
                                                                      CodeSettings::shared(), UserDefaults::shared());
                       }}))
{
}

VantryApp::~VantryApp()
{
    // The body runs before any member is destroyed, so the window and its bindings are gone while
    // the models they read still exist.
    m_engine.reset();
}

std::unique_ptr<QQmlApplicationEngine> VantryApp::prepareEngine()
{
    auto engine = std::make_unique<QQmlApplicationEngine>();
    // Must come before the component below, which starts loading as soon as it is made.
    AppSetup::configureEngine(*engine);
    // Loaded in the background of the event loop; the engine keeps the loaded types for the window.
    new QQmlComponent(engine.get(), windowUrl(), QQmlComponent::Asynchronous, engine.get());
    return engine;
}

bool VantryApp::show(std::unique_ptr<QQmlApplicationEngine> engine)
{
    m_engine = engine ? std::move(engine) : prepareEngine();
    // Must be set before load, since they apply to the objects created by it; a required property
    // without a value would keep the window from being made.
    m_engine->setInitialProperties({
        {u"auth"_s, object(m_auth.get())},
        {u"content"_s, object(m_content.get())},
        {u"signedIn"_s, object(m_signedIn.get())},
    });
    m_engine->load(windowUrl());
    // A root object that failed to load or to be created is missing from this list, which is how
    // the failure shows.
    if (m_engine->rootObjects().isEmpty())
        return false;
    QObject *window = m_engine->rootObjects().constFirst();
    AppSetup::reportFirstFrame(window);
    // A root that is no QQuickWindow only misses the two warm-ups; show still succeeds.
    if (auto *quickWindow = qobject_cast<QQuickWindow *>(window)) {
        ReplyWarmup::afterFirstFrame(*quickWindow);
        startWebEngineWhileAnswerAwaited(*m_signedIn, *quickWindow);
    }
    return true;
}
