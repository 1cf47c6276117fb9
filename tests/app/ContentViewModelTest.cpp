/*
 * Checks two things the main window's model decides: what it says when storage could not be
 * opened, and when the developer workspace is shown. The fixture stacks a sign-in, chat sync, the
 * sign-in view model and the content model, each built on the earlier ones. The content model gets
 * a factory and uses it to make a workspace for each showing, so tests can tell a fresh workspace
 * from a reused one. Sign-ins and sign-outs go through the sign-in view model, and the content
 * model is expected to follow.
 */
#include "app/ContentViewModel.h"

#include "account/SignInFixture.h"
#include "app/AuthViewModel.h"
#include "support/SignedIn.h"
#include "sync/ChatSync.h"
#include "team/DeveloperWorkspaceModel.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

namespace {
const QString standardMessage =
    u"Its database couldn't be opened, so anything you do now (new chats, messages, tasks) is kept only until the "
    "app closes. Your earlier chats are still on this device; nothing was deleted. Quit Vantry and open it again. "
    "If this keeps happening, restart the device or contact support."_s;

class ContentViewModelTest : public SignInFixture
{
protected:
    // The window's models over a sign-in that starts with `session`.
    void make(const std::optional<GoogleSession> &session)
    {
        // Torn down from the top: each object refers to those built before it, so the sign-in may
        // be replaced only after its users are gone.
        content.reset();
        model.reset();
        sync.reset();
        auth = makeAuth(session);
        sync = std::make_unique<ChatSync>(*auth, defaults, std::chrono::hours(1));
        model = std::make_unique<AuthViewModel>(*auth, *sync);
        // No storage problem is passed here. The factory reads `auth` when it is called, not when
        // it is stored, so a workspace gets the sign-in of that moment.
        content = std::make_unique<ContentViewModel>(*model, std::nullopt, [this] {
            return std::make_unique<DeveloperWorkspaceModel>(
                DeveloperWorkspaceModel::Services{&network, auth.get(), QString(), u"vantry.test"_s, nullptr, {}});
        });
    }

    QNetworkAccessManager network;

    std::unique_ptr<GoogleOAuth> auth;
    std::unique_ptr<ChatSync> sync;
    std::unique_ptr<AuthViewModel> model;
    std::unique_ptr<ContentViewModel> content;
};
} // namespace

TEST(ContentViewModel, StorageProblemMessage)
{
    struct Row {
        const char *name;
        std::optional<QString> problem;
        QString message;
    };
    // Whether a problem is present decides, not whether it has text: an empty string still adds
    // the last paragraph. The database's text is appended unchanged, so "<b>" stays as typed and
    // is not escaped.
    const Row rows[] = {
        {"no problem", std::nullopt, standardMessage},
        {"an empty problem still names it", QString(), standardMessage + u"\n\nWhat went wrong: "_s},
        {"the database's own text", u"file is not a database <b>"_s,
         standardMessage + u"\n\nWhat went wrong: file is not a database <b>"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ContentViewModel::storageProblemMessage(row.problem), row.message);
    }
}

TEST_F(ContentViewModelTest, TheStorageAlertIsUpAtStartOnlyWithAProblem)
{
    make(std::nullopt);
    EXPECT_FALSE(content->hasStorageProblem());
    EXPECT_FALSE(content->showsStorageProblem());

    // A second model over the same sign-in, this time with an empty problem text, which still
    // counts as a problem.
    ContentViewModel failing(*model, QString());
    EXPECT_TRUE(failing.hasStorageProblem());
    EXPECT_TRUE(failing.showsStorageProblem());
    EXPECT_EQ(failing.storageProblemMessage(), standardMessage + u"\n\nWhat went wrong: "_s);
    failing.setShowsStorageProblem(false);
    EXPECT_TRUE(failing.hasStorageProblem()); // the banner stays for the run
}

TEST_F(ContentViewModelTest, OnlyADeveloperSignInOpensTheWorkspace)
{
    struct Row {
        const char *name;
        void (*start)(AuthViewModel &);
        bool opens;
    };
    // The developer row has to stay last: the steps after the loop go on with its models, where
    // the workspace is open and there is something to close.
    const Row rows[] = {
        {"Google", [](AuthViewModel &m) { m.signInWithGoogle(); }, false},
        {"developer Google", [](AuthViewModel &m) { m.signInDeveloperWithGoogle(); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        opened.clear();
        make(std::nullopt);
        row.start(*model);
        ASSERT_TRUE(returnFromGoogle(*auth, u"user-1"_s));
        ASSERT_TRUE(waitUntil([this] { return model->isAuthenticated(); }));
        EXPECT_EQ(content->showsDeveloperWorkspace(), row.opens);
    }

    // Signing out and in again without the developer sheet opens nothing more.
    content->setShowsDeveloperWorkspace(false);
    // Signing out also clears the developer mark, so the ordinary sign-in that follows cannot
    // reopen the workspace.
    model->signOut();
    opened.clear();
    model->signInWithGoogle();
    ASSERT_TRUE(returnFromGoogle(*auth, u"user-1"_s));
    ASSERT_TRUE(waitUntil([this] { return model->isAuthenticated(); }));
    EXPECT_FALSE(content->showsDeveloperWorkspace());
}

TEST_F(ContentViewModelTest, ASessionFoundAtStartOpensNoWorkspace)
{
    // The user is signed in from the start without any sign-in having run, so nothing marks a
    // developer entry.
    make(testsupport::signedIn());
    EXPECT_TRUE(model->isAuthenticated());
    EXPECT_FALSE(content->showsDeveloperWorkspace());
}

// Each showing of the workspace has a state of its own; a change of account closes the sheet.
TEST_F(ContentViewModelTest, TheWorkspaceStartsCleanEachTimeAndClosesWhenTheAccountChanges)
{
    make(testsupport::signedIn());
    // The workspace exists only while it is shown, so callers must expect null before and after.
    EXPECT_EQ(content->workspace(), nullptr);
    content->setShowsDeveloperWorkspace(true);
    ASSERT_NE(content->workspace(), nullptr);
    content->workspace()->setName(u"Draft"_s);
    content->workspace()->setToken(u"secret"_s);

    content->setShowsDeveloperWorkspace(false);
    EXPECT_EQ(content->workspace(), nullptr);
    content->setShowsDeveloperWorkspace(true);
    ASSERT_NE(content->workspace(), nullptr);
    // The draft name typed earlier is gone, which shows that the second showing got a new object.
    EXPECT_EQ(content->workspace()->name(), QString());
    content->workspace()->setToken(u"secret"_s);

    // The sheet is open with a token typed in; signing out must both hide it and drop the object
    // that holds the token.
    model->signOut();
    EXPECT_FALSE(content->showsDeveloperWorkspace());
    EXPECT_EQ(content->workspace(), nullptr);
}
