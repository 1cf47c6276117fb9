/*
 * Drives the sign-in view model through restored sessions, Google sign-ins, failures, cancellation
 * and signing out, and checks what it shows and what chat sync is told. The fixture builds a
 * chain: the sign-in service from a stored session, chat sync on top of it, a spy on sync rounds,
 * then the view model over both. Tests call the model, play the browser's return by hand, wait for
 * loading to end, and then read the results. A call to make() replaces the whole chain, so one
 * test can run several starting states.
 */
#include "app/AuthViewModel.h"

#include "account/SignInFixture.h"
#include "account/SignInTokens.h"
#include "support/LogCapture.h"
#include "sync/ChatSync.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using signintest::googleClaims;
using signintest::jwt;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

namespace {
// Builds a session that ends `secondsLeft` from now; a negative value gives one that has already
// expired. No given name is set, so the first name "Ada" has to come from the full name.
GoogleSession stored(qint64 secondsLeft)
{
    GoogleSession s;
    s.accessToken = u"access"_s;
    s.refreshToken = u"refresh"_s;
    s.idToken = u"id"_s;
    s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(secondsLeft);
    s.userID = u"user-1"_s;
    s.name = u"Ada Lovelace"_s;
    return s;
}

class AuthViewModelTest : public SignInFixture
{
protected:
    // The view model over a sign-in that starts with `session`, and chat sync's rounds, which
    // start once for every account change that leaves someone signed in.
    void make(const std::optional<GoogleSession> &session)
    {
        auth = makeAuth(session);
        sync = std::make_unique<ChatSync>(*auth, defaults, std::chrono::hours(1));
        // Rounds start only with a server to go to; the fake one refuses them.
        sync->setServer({server.baseUrl().toString(), auth.get(), &network});
        // The spy is attached before the view model exists, so a round started by the model's own
        // construction would be counted too.
        rounds = std::make_unique<QSignalSpy>(sync.get(), &ChatSync::roundStarted);
        model = std::make_unique<AuthViewModel>(*auth, *sync);
    }

    // Plays the browser for the sign-in under way.
    void returnFromGoogle(const QString &user, const QString &given = QString())
    {
        // The qualified name is needed because this helper hides the inherited one. A failed
        // ASSERT here leaves only the helper, so callers still check settled() afterwards.
        ASSERT_TRUE(SignInHarness::returnFromGoogle(*auth, user, given));
    }

    bool settled() { return waitUntil([this] { return !model->isLoading(); }); }

    // Members are destroyed in reverse order: the model and sync go before the sign-in they were
    // built on, and the network manager outlives the sync that holds its address.
    QNetworkAccessManager network;
    std::unique_ptr<GoogleOAuth> auth;
    std::unique_ptr<ChatSync> sync;
    std::unique_ptr<QSignalSpy> rounds;
    std::unique_ptr<AuthViewModel> model;
};
} // namespace

TEST_F(AuthViewModelTest, StartsFromTheStoredSessionAndRenewsOneAboutToExpire)
{
    make(std::nullopt);
    EXPECT_FALSE(model->isAuthenticated());
    EXPECT_EQ(model->displayName(), QString());

    // 61 and 60 seconds sit on either side of the renewal limit: 61 left sends no request, 60 left
    // renews. The check must therefore run within a second of stored(), or the session would cross
    // the limit by itself.
    make(stored(61));
    EXPECT_TRUE(model->isAuthenticated());
    EXPECT_EQ(model->displayName(), u"Ada"_s);
    EXPECT_FALSE(server.waitForRequests(1, std::chrono::milliseconds(100)));
    EXPECT_TRUE(rounds->isEmpty()); // creation alone tells chat sync nothing

    for (const qint64 left : {60, -30}) {
        SCOPED_TRACE(left);
        // Clearing the log makes the count below cover this pass alone; without it the second pass
        // would see two requests.
        server.clearLog();
        server.on("POST", u"/token"_s,
                  ScriptedReply::json(200, QJsonObject{{u"access_token"_s, u"a2"_s},
                                                       {u"id_token"_s, jwt(googleClaims(u"user-1"_s))}}));
        make(stored(left));
        EXPECT_TRUE(model->isAuthenticated()); // at once, before the renewal ends
        ASSERT_TRUE(waitUntil([this] { return rounds->size() == 1; }));
        EXPECT_EQ(server.requestCount(), 1);
        EXPECT_EQ(model->displayName(), u"Ada"_s);
        // Spends 50 ms looking for a second round, since a size of 1 alone would not show that no
        // other follows.
        EXPECT_FALSE(rounds->wait(50));
    }
}

TEST_F(AuthViewModelTest, AFailedRenewalAtStartSignsOutOnlyWhenTheSessionWentAway)
{
    struct Row {
        const char *name;
        ScriptedReply reply;
        bool stillSignedIn;
        QString logged;
    };
    // Only the refused grant ends the session. A 503 says nothing about the refresh token, so the
    // user stays signed in with the old session and the same name, although both cases log a line.
    const Row rows[] = {
        {"server trouble", ScriptedReply::text(503, "down"), true, u"Google returned HTTP 503."_s},
        {"revoked", ScriptedReply::json(400, QJsonObject{{u"error"_s, u"invalid_grant"_s}}), false,
         u"Your Google sign-in has expired. Sign in again."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        server.on("POST", u"/token"_s, row.reply);
        make(stored(10));
        // Attaching after make() still catches a sign-out, because the renewal's reply is handled
        // only once the wait below runs the event loop.
        QSignalSpy changes(model.get(), &AuthViewModel::isAuthenticatedChanged);
        const auto restoreLines = [&log] { return log.matching(u"[Auth] Could not restore the previous sign-in: "_s); };
        ASSERT_TRUE(waitUntil([&] { return !restoreLines().isEmpty(); }));
        EXPECT_EQ(restoreLines(), QStringList{u"[Auth] Could not restore the previous sign-in: "_s + row.logged});
        EXPECT_EQ(model->isAuthenticated(), row.stillSignedIn);
        EXPECT_EQ(changes.size(), row.stillSignedIn ? 0 : 1);
        EXPECT_EQ(model->displayName(), row.stillSignedIn ? u"Ada"_s : QString());
        // Neither outcome starts a round: the 503 changes no account, and the refused grant leaves
        // nobody signed in.
        EXPECT_TRUE(rounds->isEmpty());
    }
}

TEST_F(AuthViewModelTest, AGoogleSignInSignsInAndTellsChatSyncOnce)
{
    make(std::nullopt);
    QSignalSpy loading(model.get(), &AuthViewModel::isLoadingChanged);
    model->signInWithGoogle();
    EXPECT_TRUE(model->isLoading());
    // The blanks around the name are deliberate: "  Grace\t" must be shown as "Grace".
    returnFromGoogle(u"user-7"_s, u"  Grace\t"_s);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(model->isAuthenticated());
    EXPECT_EQ(model->displayName(), u"Grace"_s);
    EXPECT_FALSE(model->developerEntry());
    EXPECT_EQ(model->errorMessage(), QString());
    ASSERT_TRUE(waitUntil([this] { return rounds->size() == 1; }));
    // The first argument of the round's signal carries the account the round is for.
    EXPECT_EQ(rounds->at(0).at(0).toString(), u"user-7"_s);
    EXPECT_EQ(loading.size(), 2); // on, off: nothing notifies twice

    // Signing out keeps the last error and ends the team state.
    model->signOut();
    EXPECT_FALSE(model->isAuthenticated());
    EXPECT_EQ(model->displayName(), QString());
    EXPECT_FALSE(auth->session().has_value());
    EXPECT_EQ(sync->account(), std::nullopt);
}

TEST_F(AuthViewModelTest, FailuresAndCancellation)
{
    struct Row {
        const char *name;
        std::function<void(AuthViewModel &)> start;
        bool cancel;
        QString error;
        qsizetype logLines;
        bool sessionKept;
    };
    const QString refused = u"Google refused the sign-in: server_error."_s;
    // The two entries differ when Google refuses: an ordinary sign-in logs a line and keeps the
    // stored session, while a developer sign-in logs nothing under this prefix and drops the
    // session. Cancelling is no error for either, so the message stays empty and the session is
    // kept.
    const Row rows[] = {
        {"Google cancelled", [](auto &m) { m.signInWithGoogle(); }, true, QString(), 0, true},
        {"Google failed", [](auto &m) { m.signInWithGoogle(); }, false, refused, 1, true},
        {"developer Google failed", [](auto &m) { m.signInDeveloperWithGoogle(); }, false, refused, 0, false},
        {"developer Google cancelled", [](auto &m) { m.signInDeveloperWithGoogle(); }, true, QString(), 0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        // A page left from the previous row would end the wait below at once, before this row's
        // sign-in has opened its own.
        opened.clear();
        make(stored(3600));
        row.start(*model);
        // The answer must repeat the state value of the opened page, so nothing can be sent back
        // until that page exists.
        ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
        if (row.cancel)
            model->cancelSignIn();
        else
            auth->handleReturn(callback(u"error=server_error&state="_s + pageItem(u"state"_s)));
        ASSERT_TRUE(settled());
        EXPECT_EQ(model->errorMessage(), row.error);
        EXPECT_EQ(log.matching(u"[Auth] Sign-in failed: "_s).size(), row.logLines);
        EXPECT_EQ(auth->session().has_value(), row.sessionKept);
        EXPECT_TRUE(rounds->isEmpty());
    }
}

TEST_F(AuthViewModelTest, ErrorsSurviveSignOutAndClearWhenTheNextSignInStarts)
{
    make(stored(3600));
    model->signInWithGoogle();
    ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
    auth->handleReturn(callback(u"error=server_error&state="_s + pageItem(u"state"_s)));
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->errorMessage().isEmpty());
    model->signOut();
    EXPECT_FALSE(model->errorMessage().isEmpty());
    opened.clear();
    model->signInWithGoogle();
    EXPECT_EQ(model->errorMessage(), QString());
    // Microsoft refuses to start while this sign-in runs.
    QSignalSpy loading(model.get(), &AuthViewModel::isLoadingChanged);
    model->signInWithMicrosoft(false);
    EXPECT_TRUE(loading.isEmpty());
    model->cancelSignIn();
    ASSERT_TRUE(settled());
    // No request at all: the session had an hour left and needed no renewal, and neither sign-in
    // got as far as fetching tokens.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AuthViewModelTest, ADeveloperSignInMarksTheEntryBeforeTheWindowSwitches)
{
    make(std::nullopt);
    // Starts empty so that a signal that never came differs from one that came while the flag was
    // still false. The slot runs inside the notification, so it records what a window switching at
    // that moment would see.
    std::optional<bool> entryWhenSignedIn;
    QObject::connect(model.get(), &AuthViewModel::isAuthenticatedChanged, model.get(),
                     [&] { entryWhenSignedIn = model->developerEntry(); });
    model->signInDeveloperWithGoogle();
    returnFromGoogle(u"dev-1"_s);
    ASSERT_TRUE(settled());
    EXPECT_EQ(entryWhenSignedIn, true);
    // An ordinary Google sign-in leaves it; signing out clears it.
    opened.clear();
    model->signInWithGoogle();
    returnFromGoogle(u"dev-1"_s);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(model->developerEntry());
    model->signOut();
    EXPECT_FALSE(model->developerEntry());
}

TEST(AuthViewModel, FirstNames)
{
    struct Row {
        const char *name;
        std::optional<QString> given, full, email;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {"given name", u" \tAda\t "_s, u"Augusta King"_s, u"a@x.org"_s, u"Ada"_s},
        {"given name of blanks", u" \t "_s, u"Augusta King"_s, u"a@x.org"_s, u"Augusta"_s},
        {"line breaks stay", u"\nAda"_s, std::nullopt, std::nullopt, u"\nAda"_s},
        {"name of spaces", std::nullopt, u"   "_s, u"ada@x.org"_s, u"ada"_s},
        {"e-mail only", std::nullopt, std::nullopt, u"ada@x.org"_s, u"ada"_s},
        {"e-mail starting with @", std::nullopt, std::nullopt, u"@ada@x.org"_s, u"ada"_s},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        GoogleSession s;
        s.givenName = row.given;
        s.name = row.full;
        s.email = row.email;
        EXPECT_EQ(AuthViewModel::firstName(s), row.expected);
    }
    EXPECT_EQ(AuthViewModel::firstName(std::nullopt), std::nullopt);
}
