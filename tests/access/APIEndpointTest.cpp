#include "access/APIEndpoint.h"

#include "FakeProviders.h"

#include "access/OpenRouterError.h"
#include "account/GoogleOAuth.h"
#include "support/Await.h"
#include "support/FakeServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

TEST(APIEndpoint, NormalisesTheServerAddress)
{
    struct Row {
        QString configured, base;
    };
    const Row rows[] = {
        {u""_s, u""_s},
        {u"  \n\t "_s, u""_s},
        {u"https://"_s, u""_s},
        {u"http://"_s, u""_s},
        {u"///"_s, u""_s},
        {u"https:///"_s, u""_s},
        {u"api.vantry.example"_s, u"https://api.vantry.example"_s},
        {u"http://api.vantry.example/"_s, u"https://api.vantry.example"_s},
        {u" https://api.vantry.example/v1// \n"_s, u"https://api.vantry.example/v1"_s},
        {u"//api.vantry.example/v1/"_s, u"https://api.vantry.example/v1"_s},
        {u"https://http://api.vantry.example"_s, u"https://api.vantry.example"_s},
        {u"api.vantry.example/proxy/https://x"_s, u"https://api.vantry.example/proxy/x"_s},
        {u"HTTP://api.vantry.example"_s, u"https://HTTP://api.vantry.example"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.configured.toStdString());
        EXPECT_EQ(APIEndpoint::normalizedBaseURL(row.configured), row.base);
    }
}

TEST(APIEndpoint, WithoutAServerThereIsNoServerRoute)
{
    if (!APIEndpoint::proxyBaseURL().isEmpty())
        GTEST_SKIP() << "PROXY_BASE_URL is set for this run";
    auto resolved = awaitTask(APIEndpoint::resolve());
    EXPECT_TRUE(resolved.threw<OpenRouterError>());
    EXPECT_EQ(resolved.errorText(), OpenRouterError::describe(OpenRouterError::NotConfigured{}));
    EXPECT_TRUE(resolved.errorText().startsWith(u"This build has no Vantry server address. "_s));
    EXPECT_TRUE(resolved.errorText().contains(u"PROXY_BASE_URL"_s));

    // Media go to OpenRouter on an own key; a key of spaces is no key and takes the server route.
    auto media = awaitTask(APIEndpoint::resolveMedia(testKeys({KeyProvider::OpenRouter})));
    ASSERT_TRUE(media.ok()) << media.errorText().toStdString();
    EXPECT_EQ(*media.value, (APIEndpoint::Route{u"https://openrouter.ai/api/v1"_s, testKey(KeyProvider::OpenRouter),
                                               false, true}));
    OwnKeys blank;
    blank.keys.insert(u"openrouter"_s, u"   "_s);
    auto server = awaitTask(APIEndpoint::resolveMedia(blank));
    EXPECT_TRUE(server.threw<OpenRouterError>());
}

TEST(APIEndpoint, AServerRouteCarriesTheAccountsFreshIdentityToken)
{
    GoogleSession session;
    session.accessToken = u"access"_s;
    session.idToken = u"id-token-1"_s;
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    GoogleOAuth signedIn(session);
    auto route = awaitTask(APIEndpoint::resolve(u"https://api.vantry.example"_s, &signedIn));
    ASSERT_TRUE(route.ok()) << route.errorText().toStdString();
    EXPECT_EQ(*route.value, (APIEndpoint::Route{u"https://api.vantry.example"_s, u"id-token-1"_s, true, false}));

    // The sign-in's errors arrive unchanged; without an address it is not even asked.
    GoogleOAuth signedOut;
    auto refused = awaitTask(APIEndpoint::resolve(u"https://api.vantry.example"_s, &signedOut));
    EXPECT_TRUE(refused.threw<GoogleOAuthError>());
    EXPECT_EQ(refused.errorText(), u"You are not signed in with Google."_s);
    auto unconfigured = awaitTask(APIEndpoint::resolve(QString(), &signedOut));
    EXPECT_TRUE(unconfigured.threw<OpenRouterError>());
}

TEST(APIEndpoint, SignsServerAndOpenRouterRoutesApart)
{
    QNetworkRequest server;
    APIEndpoint::sign(server, APIEndpoint::Route{u"https://api.vantry.example"_s, u"id-token"_s, true, false});
    EXPECT_EQ(server.rawHeader("Authorization"), "Bearer id-token");
    EXPECT_EQ(server.rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(server.rawHeader("X-Vantry-Client"), "mac-direct");
    EXPECT_FALSE(server.hasRawHeader("X-Title"));
    EXPECT_FALSE(server.hasRawHeader("HTTP-Referer"));

    QNetworkRequest openRouter;
    APIEndpoint::sign(openRouter, APIEndpoint::Route{APIEndpoint::openRouterAPI(), u"sk-or-1"_s, false, true});
    EXPECT_EQ(openRouter.rawHeader("Authorization"), "Bearer sk-or-1");
    EXPECT_EQ(openRouter.rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(openRouter.rawHeader("X-Title"), "Vantry");
    EXPECT_EQ(openRouter.rawHeader("HTTP-Referer"), "https://vantry.app");
    EXPECT_FALSE(openRouter.hasRawHeader("X-Vantry-Client"));
}

TEST(APIEndpoint, ASignedRequestFollowsNoRedirectToAnotherOrigin)
{
    testsupport::FakeServer server;
    testsupport::FakeServer elsewhere;
    elsewhere.on("*", u"/*"_s, testsupport::ScriptedReply::json(200, QByteArray("{}")));
    server.on("POST", u"/images"_s, testsupport::ScriptedReply::redirect(307, elsewhere.url(u"/collect"_s)));

    QNetworkAccessManager network;
    QNetworkRequest request(server.url(u"/images"_s));
    APIEndpoint::sign(request, APIEndpoint::Route{server.baseUrl().toString(), u"id-token"_s, true, false});
    std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray("{}")));
    ASSERT_TRUE(testsupport::waitUntil([&reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::InsecureRedirectError);
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST(AppConfig, IsConfiguredWithAServerOrAnyOwnKey)
{
    EXPECT_FALSE(AppConfig::isConfigured(QString(), OwnKeys()));
    EXPECT_TRUE(AppConfig::isConfigured(u"https://api.vantry.example"_s, OwnKeys()));
    for (const KeyProvider provider : allCases<KeyProvider>())
        EXPECT_TRUE(AppConfig::isConfigured(QString(), testKeys({provider}))) << rawValue(provider).toStdString();
    OwnKeys blank;
    blank.keys.insert(u"anthropic"_s, u" "_s);
    EXPECT_FALSE(AppConfig::isConfigured(QString(), blank));
}
