#include "app/AuthViewModel.h"

#include "ShownView.h"

#include "account/SignInFixture.h"
#include "account/SignInTokens.h"
#include "code/CodeSettings.h"
#include "support/Pixels.h"
#include "sync/ChatSync.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QPalette>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

namespace {
// The desktop's palette, dark or light, as the system appearance the views follow.
// The sign-in screen follows the desktop when the appearance setting is "system".
void useSystemAppearance(bool dark)
{
    CodeSettings::shared().setAppearance(AppAppearance::System);
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x1c, 0x1c, 0x1e) : QColor(0xf2, 0xf2, 0xf7));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    QGuiApplication::setPalette(palette);
}

class LoginViewTest : public SignInFixture, protected ShownView
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.useTls());
        SignInSettings s = settings();
        s.serverAddress = server.url(u"/"_s).toString();
        s.brokerClientID = u"broker"_s;
        auth = std::make_unique<GoogleOAuth>(&store, &browser, s);
        sync = std::make_unique<ChatSync>(*auth, defaults, std::chrono::hours(1));
        model = std::make_unique<AuthViewModel>(*auth, *sync);
    }

    void TearDown() override
    {
        view.reset();
        useSystemAppearance(false);
    }

    void show(int width = 520, int height = 640)
    {
        showView(u"LoginView.qml"_s, {{u"auth"_s, QVariant::fromValue(static_cast<QObject *>(model.get()))}}, width,
                 height);
    }

    std::unique_ptr<GoogleOAuth> auth;
    std::unique_ptr<ChatSync> sync;
    std::unique_ptr<AuthViewModel> model;
};
} // namespace

TEST_F(LoginViewTest, IdleInBothAppearances)
{
    for (const bool dark : {false, true}) {
        useSystemAppearance(dark);
        show();
        const QImage image = shot(dark ? u"login-idle-dark"_s : u"login-idle-light"_s);
        EXPECT_EQ(item("googleButton")->property("text").toString(), u"Sign in with Google"_s);
        EXPECT_TRUE(item("googleButton")->isEnabled());
        EXPECT_FALSE(item("errorText")->isVisible());
        EXPECT_FALSE(item("cancelButton")->isVisible());
        // The background follows the appearance, and the white logo tile stands on it.
        const QColor corner = image.pixelColor(2, 2);
        EXPECT_EQ(corner.lightness() < 128, dark);
        EXPECT_GT(testsupport::inkedPixels(image, corner), 2000);
    }
}

TEST_F(LoginViewTest, AMicrosoftSignInDisablesEveryButtonAndCancelReturnsToIdle)
{
    server.on("GET", u"/auth/providers"_s, ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}));
    show();
    click(item("microsoftButton"));
    ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
    for (const char *name : {"googleButton", "microsoftButton", "developerButton"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    EXPECT_EQ(item("googleButton")->property("text").toString(), u"Signing in…"_s);
    EXPECT_TRUE(item("cancelButton")->isVisible());
    shot(u"login-busy"_s);

    click(item("cancelButton"));
    ASSERT_TRUE(waitUntil([this] { return !model->isLoading(); }));
    EXPECT_TRUE(item("googleButton")->isEnabled());
    EXPECT_EQ(item("googleButton")->property("text").toString(), u"Sign in with Google"_s);
    EXPECT_FALSE(item("errorText")->isVisible());
}

TEST_F(LoginViewTest, ReturnAndEnterPressAFocusedSignInButtonAsSpaceDoes)
{
    server.on("GET", u"/auth/providers"_s, ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}));
    show();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        opened.clear();
        item("microsoftButton")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(view.get(), key);
        ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
        click(item("cancelButton"));
        ASSERT_TRUE(waitUntil([this] { return !model->isLoading(); }));
    }
}

TEST_F(LoginViewTest, ALongErrorWrapsAboveTheGoogleButton)
{
    show();
    click(item("googleButton"));
    ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
    const QString reason = u"<b>the_account_administrator_has_not_approved_this_application_for_use_in_the_organisation</b> "
                           "and more words that keep the line going well past the width of the column"_s;
    auth->handleReturn(callback(u"state="_s + pageItem(u"state"_s) + u"&error="_s + QString::fromLatin1(QUrl::toPercentEncoding(reason))));
    ASSERT_TRUE(waitUntil([this] { return !model->isLoading(); }));
    QQuickItem *error = item("errorText");
    ASSERT_TRUE(waitUntil([error] { return error->isVisible(); }));
    EXPECT_EQ(error->property("text").toString(), u"Google refused the sign-in: "_s + reason + u"."_s);
    const QQuickItem *google = item("googleButton");
    // Once laid out: several lines, all above the Google button.
    EXPECT_TRUE(waitUntil([&] {
        return error->property("lineCount").toInt() > 1
            && error->mapToScene(QPointF(0, error->height())).y() <= google->mapToScene(QPointF(0, 0)).y();
    }));
    shot(u"login-error"_s);

    // The next sign-in clears it as it starts.
    click(item("googleButton"));
    EXPECT_FALSE(item("errorText")->isVisible());
    model->cancelSignIn();
}

TEST_F(LoginViewTest, TheDeveloperSheetClosesOnlyAfterASuccessfulSignIn)
{
    show();
    click(item("developerButton"));
    QQuickItem *sheet = nullptr;
    auto *popup = view->rootObject()->findChild<QObject *>(u"developerSheet"_s);
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(waitUntil([popup] { return popup->property("opened").toBool(); }));
    sheet = popup->findChild<QQuickItem *>(u"developerGoogleButton"_s);
    ASSERT_NE(sheet, nullptr);
    shot(u"login-developer-sheet"_s);

    // A refused attempt leaves the sheet open with the text in red.
    click(sheet);
    ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
    EXPECT_FALSE(sheet->isEnabled());
    auth->handleReturn(callback(u"state="_s + pageItem(u"state"_s) + u"&error=server_error"_s));
    ASSERT_TRUE(waitUntil([this] { return !model->isLoading(); }));
    EXPECT_TRUE(popup->property("opened").toBool());
    auto *error = popup->findChild<QQuickItem *>(u"developerErrorText"_s);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    shot(u"login-developer-sheet-error"_s);

    // A successful one closes it; the developer entry is marked.
    opened.clear();
    click(sheet);
    ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
    server.on("POST", u"/token"_s,
              ScriptedReply::json(200, QJsonObject{{u"access_token"_s, u"a"_s},
                                                   {u"id_token"_s, signintest::jwt(signintest::googleClaims(u"dev"_s, pageItem(u"nonce"_s)))}}));
    auth->handleReturn(callback(u"code=c&state="_s + pageItem(u"state"_s)));
    ASSERT_TRUE(waitUntil([popup] { return !popup->property("visible").toBool(); }));
    EXPECT_TRUE(model->isAuthenticated());
    EXPECT_TRUE(model->developerEntry());
}
