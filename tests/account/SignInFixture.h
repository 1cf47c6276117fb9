#pragma once

#include "access/MemorySecretBackend.h"
#include "account/GoogleOAuth.h"
#include "account/SignInTokens.h"
#include "platform/BrowserAuthSession.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/TestEnvironment.h"

#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

// A sign-in against the fake server: Google's endpoints on it, the key store in memory, and a
// browser that only records the pages it was asked to open.
struct SignInHarness {
    [[nodiscard]] SignInSettings settings() const
    {
        return {QString::fromLatin1(signintest::clientID), server.url(QStringLiteral("/auth")),
                server.url(QStringLiteral("/token")), QString(), QString()};
    }

    // Whether the key store caught up with the session of `auth`.
    [[nodiscard]] bool storeHolds(const GoogleOAuth &auth) const
    {
        return backend.items.contains(GoogleOAuth::storeAccount.toString()) == auth.session().has_value()
            && storedSession() == auth.session();
    }

    // A sign-in that starts with `stored` in the key store.
    std::unique_ptr<GoogleOAuth> makeAuth(const std::optional<GoogleSession> &stored)
    {
        const QString account = GoogleOAuth::storeAccount.toString();
        if (stored)
            backend.items.insert(account, stored->toStoredJson());
        else
            backend.items.remove(account);
        EXPECT_TRUE(testsupport::awaitTask(store.load({account})).ok());
        return std::make_unique<GoogleOAuth>(&store, &browser, settings());
    }

    // The session as the key store holds it now.
    [[nodiscard]] std::optional<GoogleSession> storedSession() const
    {
        const auto item = backend.items.constFind(GoogleOAuth::storeAccount.toString());
        return item == backend.items.constEnd() ? std::nullopt : GoogleSession::fromStoredJson(*item);
    }

    // A query item of the last page the browser was asked to open.
    [[nodiscard]] QString pageItem(const QString &name) const
    {
        return opened.isEmpty() ? QString() : QUrlQuery(opened.constLast()).queryItemValue(name, QUrl::FullyDecoded);
    }

    // The callback URL carrying `query`.
    [[nodiscard]] static QUrl callback(const QString &query)
    {
        return QUrl(GoogleOAuth::redirectURI(QString::fromLatin1(signintest::clientID)) + QLatin1Char('?') + query);
    }

    // Runs a sign-in until its page is open, hands it `query` as the browser's return, and
    // awaits the end.
    testsupport::Awaited<GoogleSession> signInReturning(GoogleOAuth &auth, const std::function<QString()> &query)
    {
        const qsizetype before = opened.size();
        auto running = auth.signIn();
        if (!testsupport::waitUntil([&] { return opened.size() > before; }))
            return testsupport::awaitTask(std::move(running), std::chrono::milliseconds(1));
        auth.handleReturn(callback(query()));
        return testsupport::awaitTask(std::move(running));
    }

    // Plays the browser for the Google sign-in of `auth` under way: waits for the consent page,
    // lets Google answer the code exchange for `user` (given name `given`) and sends the user back.
    [[nodiscard]] bool returnFromGoogle(GoogleOAuth &auth, const QString &user, const QString &given = QString())
    {
        if (!testsupport::waitUntil([this] { return !opened.isEmpty(); }))
            return false;
        QJsonObject claims = signintest::googleClaims(user, pageItem(QStringLiteral("nonce")));
        if (!given.isEmpty())
            claims.insert(QStringLiteral("given_name"), given);
        const QJsonObject tokens{{QStringLiteral("access_token"), QStringLiteral("a")},
                                 {QStringLiteral("id_token"), signintest::jwt(claims)}};
        server.on("POST", QStringLiteral("/token"), testsupport::ScriptedReply::json(200, tokens));
        auth.handleReturn(callback(QStringLiteral("code=c&state=") + pageItem(QStringLiteral("state"))));
        return true;
    }

    testsupport::FakeServer server;
    MemorySecretBackend backend;
    UserDefaults defaults{testsupport::processHome() + QStringLiteral("/defaults-")
                          + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".conf")};
    SecretStore store{backend, defaults};
    QList<QUrl> opened;
    BrowserAuthSession browser{[this](const QUrl &page) {
        opened.append(page);
        return true;
    }};
};

class SignInFixture : public ::testing::Test, public SignInHarness
{
};
