#include "access/OwnKeyCoverage.h"
#include "app/AuthViewModel.h"
#include "app/ContentViewModel.h"
#include "app/FirstFrameWarmup.h"
#include "app/OwnKeyRowsModel.h"
#include "app/SettingsViewModel.h"
#include "app/SignedInModels.h"

#include "account/SignInFixture.h"
#include "platform/DesktopColorScheme.h"
#include "store/PersistenceController.h"
#include "support/LogCapture.h"
#include "support/Pixels.h"
#include "support/SignedIn.h"
#include "sync/ChatSync.h"
#include "team/DeveloperWorkspaceModel.h"
#include "window/WindowView.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

namespace {
// What the settings portal sends when the desktop switches its colour scheme (1 dark, 2 light).
void portalAnnounces(uint scheme)
{
    QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_s,
                                                     u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
    signal << u"org.freedesktop.appearance"_s << u"color-scheme"_s << QVariant::fromValue(QDBusVariant(scheme));
    DesktopColorScheme::shared().settingChanged(signal);
}

// The root view over a window state of the fixture's and a sign-in of its own.
class ContentViewTest : public WindowViewFixture
{
protected:
    ~ContentViewTest() override
    {
        view.reset();
        signedIn.reset();
        portalAnnounces(0);
    }

    // Shows the root view over a sign-in that starts with `session` and a database that opened,
    // or failed with `problem`.
    void showRoot(const std::optional<GoogleSession> &session, const std::optional<QString> &problem,
                  AppAppearance appearance = AppAppearance::Dark)
    {
        view.reset();
        signedIn.reset();
        content.reset();
        authModel.reset();
        signInSync.reset();
        signInAuth = signIn.makeAuth(session);
        signInSync = std::make_unique<ChatSync>(*signInAuth, signIn.defaults, std::chrono::hours(1));
        authModel = std::make_unique<AuthViewModel>(*signInAuth, *signInSync);
        content = std::make_unique<ContentViewModel>(*authModel, problem, [this] {
            return std::make_unique<DeveloperWorkspaceModel>(
                DeveloperWorkspaceModel::Services{&network, signInAuth.get(), QString(), u"vantry.test"_s, nullptr, {}});
        });
        signedIn = std::make_unique<SignedInModels>(
            *authModel,
            SignedInModels::Factories{
                [this] {
                    return std::make_unique<ChatWindowState>(std::make_unique<ChatViewModel>(services()), routing,
                                                             u"https://vantry.example"_s);
                },
                [this] { return std::make_unique<OwnKeyRowsModel>(routing, coverage, network); },
                [this] {
                    return std::make_unique<SettingsViewModel>(*signInSync, *signInAuth, codeSettings, signIn.defaults);
                }});
        load(appearance,
             {{u"auth"_s, QVariant::fromValue(static_cast<QObject *>(authModel.get()))},
              {u"content"_s, QVariant::fromValue(static_cast<QObject *>(content.get()))},
              {u"signedIn"_s, QVariant::fromValue(static_cast<QObject *>(signedIn.get()))}},
             u"ContentView.qml"_s);
    }

    [[nodiscard]] bool visible(const QString &name) const
    {
        const QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    [[nodiscard]] bool popupOpen(const QString &name) const
    {
        const QObject *popup = find(name);
        return popup && popup->property("opened").toBool();
    }
    // What the window shows below the bars: "signInScreen" or "chatWindow".
    [[nodiscard]] QString shown() const
    {
        const auto *content = item(u"windowContent"_s)->property("item").value<QObject *>();
        return content ? content->objectName() : QString();
    }
    // The scene's top edge of an item.
    [[nodiscard]] qreal top(const QString &name) const { return item(name)->mapToScene(QPointF(0, 0)).y(); }
    // The database's own complaint about a file that is not a database.
    [[nodiscard]] std::optional<QString> garbageStoreProblem()
    {
        const QString path = home.file(u"garbage.store"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        PersistenceController failing(StoreConfiguration{path});
        return failing.storageProblem();
    }

    SignInHarness signIn;
    std::unique_ptr<GoogleOAuth> signInAuth;
    std::unique_ptr<ChatSync> signInSync;
    std::unique_ptr<AuthViewModel> authModel;
    std::unique_ptr<ContentViewModel> content;
    OwnKeyCoverage coverage{OwnKeys{}};
    std::unique_ptr<SignedInModels> signedIn;
};
} // namespace

TEST_F(ContentViewTest, AStoreThatFailsShowsTheSignInScreenUnderBannerAndAlert)
{
    const std::optional<QString> problem = garbageStoreProblem();
    ASSERT_TRUE(problem.has_value());
    for (const AppAppearance appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        SCOPED_TRACE(scheme.toStdString());
        showRoot(std::nullopt, problem, appearance);
        ASSERT_TRUE(waitUntil([this] { return popupOpen(u"storageAlert"_s); }));
        EXPECT_EQ(shown(), u"signInScreen"_s);
        EXPECT_TRUE(visible(u"storageBanner"_s));
        EXPECT_FALSE(visible(u"teamBar"_s));
        EXPECT_EQ(item(u"storageAlertMessage"_s)->property("text").toString(),
                  ContentViewModel::storageProblemMessage(problem));
        EXPECT_EQ(item(u"storageAlertMessage"_s)->property("textFormat").toInt(), int(Qt::PlainText));
        shoot(u"root-storage-alert-"_s + scheme);

        // "Continue without saving" closes the alert; the banner stays, black on yellow.
        click(u"continueButton"_s);
        ASSERT_TRUE(waitUntil([this] { return !popupOpen(u"storageAlert"_s); }));
        EXPECT_FALSE(content->showsStorageProblem());
        const QImage shot = shoot(u"root-storage-banner-"_s + scheme);
        const QQuickItem *banner = item(u"storageBanner"_s);
        EXPECT_EQ(shot.pixelColor(int(banner->width()) - 3, int(banner->height() / 2)), QColor(0xffd60a));
        EXPECT_GT(testsupport::inkedPixels(shot.copy(0, 0, int(banner->width()), int(banner->height())),
                                           QColor(0xffd60a)),
                  100);

        // The banner brings the alert back.
        click(u"storageBanner"_s);
        EXPECT_TRUE(waitUntil([this] { return popupOpen(u"storageAlert"_s); }));
    }
}

TEST_F(ContentViewTest, WithASessionTheBannerSitsAboveTheTeamBarAndNoSheetOpens)
{
    showRoot(testsupport::signedIn(), u"disk I/O error"_s);
    click(u"continueButton"_s);
    ASSERT_TRUE(waitUntil([this] { return !popupOpen(u"storageAlert"_s); }));
    EXPECT_TRUE(visible(u"teamBar"_s));
    EXPECT_FALSE(visible(u"teamCaption"_s)); // no developer sign-in in this run
    EXPECT_TRUE(visible(u"workspaceButton"_s));
    EXPECT_LT(top(u"storageBanner"_s), top(u"teamBar"_s));
    EXPECT_LT(top(u"teamBar"_s), top(u"windowContent"_s));
    EXPECT_EQ(shown(), u"chatWindow"_s);
    EXPECT_FALSE(popupOpen(u"developerWorkspaceSheet"_s));
    shoot(u"root-signed-in-storage-banner"_s);

    // The team bar's button opens the workspace; Done closes it.
    click(u"workspaceButton"_s);
    ASSERT_TRUE(waitUntil([this] { return popupOpen(u"developerWorkspaceSheet"_s); }));
    click(u"workspaceDoneButton"_s);
    EXPECT_TRUE(waitUntil([this] { return !popupOpen(u"developerWorkspaceSheet"_s); }));
    EXPECT_FALSE(content->showsDeveloperWorkspace());
}

TEST_F(ContentViewTest, ADeveloperSignInLandsWithTheWorkspaceOpenAndSignOutReturns)
{
    showRoot(std::nullopt, std::nullopt);
    EXPECT_FALSE(visible(u"storageBanner"_s));
    EXPECT_FALSE(popupOpen(u"storageAlert"_s));
    authModel->signInDeveloperWithGoogle();
    ASSERT_TRUE(signIn.returnFromGoogle(*signInAuth, u"dev-1"_s, u"Ada"_s));
    ASSERT_TRUE(waitUntil([this] { return popupOpen(u"developerWorkspaceSheet"_s); }));
    EXPECT_TRUE(visible(u"teamCaption"_s));
    EXPECT_EQ(shown(), u"chatWindow"_s);
    shoot(u"root-developer-workspace"_s);

    click(u"workspaceDoneButton"_s);
    ASSERT_TRUE(waitUntil([this] { return !popupOpen(u"developerWorkspaceSheet"_s); }));
    authModel->signOut();
    ASSERT_TRUE(waitUntil([this] { return shown() == u"signInScreen"_s; }));
    EXPECT_FALSE(visible(u"teamBar"_s));
}

// The start adds the symbol font before it makes the window: a font added later empties the font
// caches and has the window lay out all its text again.
TEST_F(ContentViewTest, AfterTheStartsWarmupMakingTheWindowAddsNoFont)
{
    FirstFrameWarmup::run();
    QSignalSpy fontsChanged(qGuiApp, &QGuiApplication::fontDatabaseChanged);
    showRoot(testsupport::signedIn(), std::nullopt);
    ASSERT_EQ(shown(), u"chatWindow"_s);
    EXPECT_TRUE(fontsChanged.isEmpty());
}

TEST_F(ContentViewTest, RecoloursWithTheSettingAndTheDesktopWithoutARestart)
{
    showRoot(std::nullopt, std::nullopt, AppAppearance::Dark);
    const auto corner = [this] { return shoot(u"root-appearance"_s).pixelColor(2, 2); };
    EXPECT_EQ(corner(), QColor(Qt::black));
    CodeSettings::shared().setAppearance(AppAppearance::Light);
    EXPECT_EQ(corner(), QColor(Qt::white));

    // "System" follows the desktop's scheme as the portal announces it.
    CodeSettings::shared().setAppearance(AppAppearance::System);
    portalAnnounces(1);
    EXPECT_EQ(shoot(u"root-system-dark"_s).pixelColor(2, 2), QColor(Qt::black));
    portalAnnounces(2);
    EXPECT_EQ(shoot(u"root-system-light"_s).pixelColor(2, 2), QColor(Qt::white));
}

TEST_F(ContentViewTest, SignOutLeavesNothingOfTheChatOrTypedKeysForTheNextSignIn)
{
    showRoot(std::nullopt, std::nullopt);
    testsupport::LogCapture log;
    authModel->signInWithGoogle();
    ASSERT_TRUE(signIn.returnFromGoogle(*signInAuth, u"user-1"_s, u"Ada"_s));
    ASSERT_TRUE(waitUntil([this] { return shown() == u"chatWindow"_s; }));

    // Ada types, attaches a photo, opens a chat and types a key she does not save.
    QPointer<ChatWindowState> first = signedIn->windowState();
    ASSERT_NE(first, nullptr);
    const Conversation chat = stored({ChatMessage(MessageRole::User, u"Ada's question"_s)}, u"Ada's chat"_s);
    first->viewModel().select(chat.id);
    first->viewModel().setInputText(u"half a sentence"_s);
    first->viewModel().attachPhotos({photoFile()});
    ASSERT_EQ(first->viewModel().pendingAttachments().size(), 1);
    first->setShowSettings(true);
    ASSERT_TRUE(waitUntil([this] { return popupOpen(u"settingsSheet"_s); }));
    QPointer<OwnKeyRowsModel> firstKeys = signedIn->settingsKeys();
    ASSERT_NE(firstKeys, nullptr);
    firstKeys->setDraft(OwnKeyRowsModel::rowFor(KeyProvider::Anthropic), u"sk-ant-typed-not-saved"_s);

    // Closing the sheet lets its models go; opening it again shows none of the draft.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([this] { return !popupOpen(u"settingsSheet"_s); }));
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return firstKeys.isNull();
    }));
    first->setShowSettings(true);
    ASSERT_TRUE(waitUntil([this] { return popupOpen(u"settingsSheet"_s); }));
    ASSERT_NE(signedIn->settingsKeys(), nullptr);
    EXPECT_EQ(signedIn->settingsKeys()->draft(KeyProvider::Anthropic), QString());
    signedIn->settingsKeys()->setDraft(OwnKeyRowsModel::rowFor(KeyProvider::Anthropic), u"sk-ant-typed-again"_s);

    // Sign Out in the sheet.
    auto *settingsView = find(u"settingsContent"_s)->property("item").value<QObject *>();
    ASSERT_NE(settingsView, nullptr);
    QMetaObject::invokeMethod(settingsView, "signOutRequested");
    ASSERT_TRUE(waitUntil([this] { return shown() == u"signInScreen"_s; }));
    // The old window's state goes with its chat, draft and runs, once the views that held it are
    // gone (deleted later: a wait without an event loop of its own deletes them by hand).
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));
    EXPECT_EQ(signedIn->windowState(), nullptr);
    EXPECT_EQ(signedIn->settingsKeys(), nullptr);

    // Another user signs in: an empty new chat, no draft, no photo, no key draft.
    authModel->signInWithGoogle();
    ASSERT_TRUE(signIn.returnFromGoogle(*signInAuth, u"user-2"_s, u"Grace"_s));
    ASSERT_TRUE(waitUntil([this] { return shown() == u"chatWindow"_s; }));
    ChatWindowState *second = signedIn->windowState();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->viewModel().currentConversationID().has_value());
    EXPECT_TRUE(second->viewModel().messages().isEmpty());
    EXPECT_EQ(second->viewModel().inputText(), QString());
    EXPECT_TRUE(second->viewModel().pendingAttachments().isEmpty());
    EXPECT_EQ(item(u"composerField"_s)->property("text").toString(), QString());
    second->setShowSettings(true);
    ASSERT_TRUE(waitUntil([this] { return popupOpen(u"settingsSheet"_s); }));
    EXPECT_EQ(signedIn->settingsKeys()->draft(KeyProvider::Anthropic), QString());
    shoot(u"root-second-sign-in-settings"_s);
    second->setShowSettings(false);
    ASSERT_TRUE(waitUntil([this] { return !popupOpen(u"settingsSheet"_s); }));
    shoot(u"root-second-sign-in"_s);
    // No view read a model after it went.
    EXPECT_TRUE(log.matching(u"TypeError"_s).isEmpty()) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.matching(u"of null"_s).isEmpty()) << log.lines().join(u'\n').toStdString();
}
