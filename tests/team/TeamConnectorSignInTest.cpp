// "Authorize my account" through the real connector registry at the stand-in: the page opens in
// the browser, the registry awaits the return, and the connector turns connected.
#include "TeamFixture.h"

#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

namespace {
// Both strings are taken by value because a coroutine keeps such parameters in its own frame. The
// route can then be built from them even after the caller's temporaries are gone.
QCoro::Task<APIEndpoint::Route> routeTo(QString base, QString token)
{
    co_return APIEndpoint::Route{std::move(base), std::move(token), true, false};
}

class TeamConnectorSignInTest : public ::testing::Test, public TeamFixture
{
protected:
    TeamConnectorSignInTest()
    {
        QString problem;
        // The connector stands under the same user key as the team script, and its slug is that of
        // assignment g/1. Completing that assignment therefore leads to this connector, which
        // starts out not connected.
        auto connectors = parseConnectorScript(R"({
            "connectors": {"standin-google-user": [
                {"slug": "github", "name": "GitHub", "group": "Code", "sensitive": false,
                 "needsOwnCredentials": false, "connected": false, "status": ""}]},
            "signIn": {"listsUntilConnected": 2}})", &problem);
        EXPECT_TRUE(connectors) << problem.toStdString();
        // A script that did not parse has already failed the expectation above. The empty one only
        // lets the constructor finish.
        m_server.setConnectorScript(connectors.value_or(ConnectorScript{}));
        registry.setPause([](CancellationToken token) { return sleepFor(std::chrono::milliseconds(1), token); });
        // Replaces the model the TeamFixture constructor made. Its callbacks would only record
        // slugs and never reach the registry.
        model = std::make_unique<DeveloperWorkspaceModel>(DeveloperWorkspaceModel::Services{
            &m_network, &signIn, m_server.baseUrl().toString(), u"127.0.0.1"_s, &sync,
            DeveloperWorkspaceModel::ConnectorSignIn{
                [this](QString slug) { return registry.connect(std::move(slug)); },
                [this](QString slug) { registry.beginSignIn(slug); }}});
    }

    [[nodiscard]] bool connected() const
    {
        // An empty list counts as not connected, so this can be polled before the registry has
        // listed anything.
        return !registry.connectors().isEmpty() && registry.connectors().first().connected;
    }

    ConnectorRegistry registry{m_network, m_server.baseUrl().toString(), [this] {
                                   return routeTo(m_server.baseUrl().toString(), signIn.session()->idToken.value_or(QString()));
                               }};
};
} // namespace

TEST_F(TeamConnectorSignInTest, AuthorizeOpensTheRegistrysPageAndTheConnectorTurnsConnected)
{
    team("member");
    perform([this] { return model->load(); });
    OpenedUrls opened;
    model->completeAssignment(u"g/1"_s);
    ASSERT_TRUE(waitUntil([this] { return !model->busy(); }));
    EXPECT_EQ(model->status(), QString());
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_TRUE(opened.urls.first().path().startsWith(u"/signin-page/"_s));
    EXPECT_EQ(registry.awaiting(), u"github"_s);

    // The browser follows the page back to the application, which hands the return on.
    const Reply page = get(opened.urls.first());
    ASSERT_EQ(page.status, 302);
    // The redirect is not followed over the network: its Location is handed to the registry
    // directly, as the application would on the browser's return.
    ASSERT_TRUE(registry.handleReturn(QUrl(QString::fromLatin1(page.location))));
    EXPECT_TRUE(waitUntil([this] { return connected() && registry.awaiting().isEmpty(); }));
}
