/*
 * Shows the real SettingsView.qml in a window and checks it against the objects behind it. The
 * fixture builds the key, account and sync objects on a fake server and an in-memory secret
 * backend, and show() loads the keys, sets the appearance and hands the models to the view. Tests
 * then click or invoke items found by name and read the result from item properties, the view
 * model or the server's request count. Replies and backend failures have to be set up before the
 * step that uses them.
 */
#include "app/OwnKeyRowsModel.h"
#include "app/SettingsViewModel.h"

#include "ShownView.h"

#include "access/FakeProviders.h"
#include "access/KeysOnDisk.h"
#include "access/MemorySecretBackend.h"

#include "access/OwnKeyCoverage.h"
#include "access/OwnKeyRouting.h"
#include "account/GoogleOAuth.h"
#include "code/CodeSettings.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "store/ChatStore.h"
#include "store/ModelContainer.h"
#include "sync/ChatSync.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/Pixels.h"
#include "support/SignedIn.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QPalette>
#include <QNetworkAccessManager>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {
// Becomes the view's three voduzo properties. Required locks the switch: {true, true, true} shows
// it on but disabled, while {false, false, false} shows it off and disabled.
struct Mode {
    bool voduzoEnabled = false;
    bool voduzoAvailable = true;
    bool voduzoRequired = false;
};

class SettingsViewTest : public ::testing::Test, protected ShownView
{
protected:
    SettingsViewTest()
    {
        sync.setServer({server.baseUrl().toString(), &auth, &network});
        sync.setStore(&store);
    }
    // The view reads `keys` and `settings`, which are members here, while the view belongs to the
    // base class and would outlive them. It has to go first.
    ~SettingsViewTest() override { view.reset(); }

    // Shows the sheet in a window of the given height.
    void show(const QString &appearance, Mode mode = {}, int height = 620)
    {
        ASSERT_TRUE(testsupport::awaitTask(routing.load()).ok());
        // The result is dereferenced unchecked, so the name must be a raw value of AppAppearance,
        // such as "dark", "light" or "system".
        codeSettings.setAppearance(*fromRaw<AppAppearance>(appearance));
        showView(u"SettingsView.qml"_s,
                 {
                     {u"keys"_s, QVariant::fromValue(static_cast<QObject *>(&keys))},
                     {u"settings"_s, QVariant::fromValue(static_cast<QObject *>(&settings))},
                     {u"voduzoEnabled"_s, mode.voduzoEnabled},
                     {u"voduzoAvailable"_s, mode.voduzoAvailable},
                     {u"voduzoRequired"_s, mode.voduzoRequired},
                     {u"currentModel"_s, rawValue(AIModel(AIModel::ClaudeOpus5))},
                 },
                 480, height);
    }

    // Declaration order is build order: each object takes references to ones above it, so a member
    // moved up could be handed something not yet built.
    testsupport::TempHome home;
    FakeServer server;
    QNetworkAccessManager network;
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
    MemorySecretBackend backend;
    SecretStore secrets{backend, defaults};
    // Routing and the rows model get providers made from the same fake server, so replies scripted
    // on `server` serve both.
    OwnKeyRouting routing{secrets, defaults, network, fakeProviders(server)};
    OwnKeyCoverage coverage{OwnKeys{}};
    OwnKeyRowsModel keys{routing, coverage, network, fakeProviders(server)};
    GoogleOAuth auth{testsupport::signedIn(u"user-1"_s, u"ada@example.com"_s)};
    ModelContainer container{StoreConfiguration{}};
    ChatStore store{&container.mainContext()};
    ChatSync sync{auth, defaults, 0ms};
    CodeSettings codeSettings{defaults};
    SettingsViewModel settings{sync, auth, codeSettings, defaults};
};

// Every property of the object and of everything below it, as text.
void collectTexts(QObject *object, QStringList &texts)
{
    const QMetaObject *meta = object->metaObject();
    // Counting from 0 takes in the properties of the base classes as well.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        // Text metrics of items without an engine of their own; they hold no text.
        if (qstrcmp(meta->property(i).name(), "fontInfo") == 0)
            continue;
        const QVariant value = meta->property(i).read(object);
        // Anything that can be turned into text is kept, such as numbers and URLs, not just
        // strings.
        if (value.canConvert<QString>())
            texts.append(value.toString());
    }
    // The list is copied because reading properties further down may create objects and change the
    // original during the loop.
    const QObjectList children = object->children();
    for (QObject *child : children)
        collectTexts(child, texts);
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        const QList<QQuickItem *> items = item->childItems();
        for (QQuickItem *child : items) {
            // Qt Quick items form two trees, by owner and by visual parent. An item whose owner is
            // this object was visited above; the others are reached only here.
            if (child->parent() != object)
                collectTexts(child, texts);
        }
    }
}
} // namespace

TEST_F(SettingsViewTest, ScreenshotsDarkAndLight)
{
    // The keys are loaded before one is saved, as show() does its own loading only later.
    ASSERT_TRUE(testsupport::awaitTask(routing.load()).ok());
    // A saved key with its result, a key that looks wrong, and a failed deletion.
    server.on("GET", u"/anthropic/v1/models"_s, ScriptedReply::json(200, QByteArray("{}")));
    server.on("DELETE", u"/chats"_s, ScriptedReply::json(500, QByteArray("{}")));
    keys.setDraft(OwnKeyRowsModel::rowFor(KeyProvider::Anthropic), testKey(KeyProvider::Anthropic));
    ASSERT_TRUE(testsupport::awaitTask(keys.saveRow(KeyProvider::Anthropic)).ok());
    // This draft is never saved, so the row shows its complaint about the shape while the text is
    // still being edited.
    keys.setDraft(OwnKeyRowsModel::rowFor(KeyProvider::OpenAI), u"wrong-shape"_s);
    // The task itself ends well although the server answers 500; the failure is kept in the view
    // model, and the view shows it at the end of each round.
    ASSERT_TRUE(testsupport::awaitTask(settings.deleteSyncedChatsNow()).ok());

    for (const QString &appearance : {u"dark"_s, u"light"_s}) {
        SCOPED_TRACE(appearance.toStdString());
        show(appearance);
        const QImage top = shot(u"settings-"_s + appearance);
        // A pixel 2 from the left and 2 from the bottom edge stands for the background, where no
        // form content is expected.
        const QColor background = top.pixelColor(2, top.height() - 2);
        // Lightness runs from 0 to 255, so 128 splits dark from light.
        EXPECT_EQ(background.lightness() < 128, appearance == u"dark"_s);
        // A minimum of drawn pixels catches a window that has the right colour but an empty form.
        EXPECT_GT(testsupport::inkedPixels(top, background), 2000);

        click(find("deleteSyncedButton"));
        shot(u"settings-"_s + appearance + u"-confirm"_s);
        // Cancelling leaves the failed deletion's state as it was, so the full picture below still
        // has its red text.
        click(find("confirmCancel"));

        show(appearance, {}, 1900); // the whole form at once
        shot(u"settings-"_s + appearance + u"-full"_s);
        EXPECT_TRUE(find("deletionProblem")->property("visible").toBool());
    }
}

TEST_F(SettingsViewTest, VoduzoSwitchFollowsTheMode)
{
    struct Row {
        const char *name;
        Mode mode;
        bool checked;
        bool enabled;
    };
    const Row rows[] = {
        {"chat, chosen", {true, true, false}, true, true},
        {"chat, not chosen", {false, true, false}, false, true},
        {"code", {true, true, true}, true, false},
        {"photo", {false, false, false}, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        show(u"dark"_s, row.mode);
        QObject *toggle = find("voduzoSwitch");
        EXPECT_EQ(toggle->property("checked").toBool(), row.checked);
        EXPECT_EQ(toggle->property("enabled").toBool(), row.enabled);
        const QString footer = find("voduzoSection")->property("footer").toString();
        // The footer depends on whether the mode requires the feature, not on the switch; false
        // stands for the missing interpreter.
        EXPECT_EQ(footer, SettingsViewModel::voduzoFooter(row.mode.voduzoRequired, false));
        EXPECT_FALSE(footer.contains(u"AppleScript"_s)); // no interpreter here
    }

    // Starts from off, so one toggle must report true.
    show(u"dark"_s, {false, true, false});
    // The signal is declared in QML and has no C++ member to point to, hence the text form.
    QSignalSpy toggled(view->rootObject(), SIGNAL(voduzoToggled(bool)));
    QObject *toggle = find("voduzoSwitch");
    QMetaObject::invokeMethod(toggle, "toggle");
    // toggle() changes the state without emitting toggled, which Qt Quick Controls keeps for user
    // input, so the signal is raised by name to stand in for a press.
    QMetaObject::invokeMethod(toggle, "toggled");
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_TRUE(toggled[0][0].toBool());
}

TEST_F(SettingsViewTest, CancelChangesNothingAndDeleteRunsTheDeletion)
{
    server.onSequence("DELETE", u"/chats"_s,
                      {ScriptedReply::json(500, QByteArray("{}")), ScriptedReply::json(200, QByteArray("{}"))});
    show(u"light"_s);
    QObject *confirmation = find("confirmation");
    click(find("deleteSyncedButton"));
    ASSERT_TRUE(confirmation->property("visible").toBool());
    click(find("confirmCancel"));
    ASSERT_TRUE(testsupport::waitUntil([confirmation] { return !confirmation->property("visible").toBool(); }));
    // Cancel must not merely close the question: no request may have gone out.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(sync.isEnabled());
    EXPECT_FALSE(find("deletionProblem")->property("visible").toBool());

    // Refused, then accepted: the red text goes and the sync switch shows off.
    for (int attempt = 0; attempt < 2; ++attempt) {
        click(find("deleteSyncedButton"));
        click(find("confirmDelete"));
        // Both conditions are needed. The count rises while the deletion still waits for its
        // reply, and the running state alone is also false before the deletion has begun.
        ASSERT_TRUE(testsupport::waitUntil([this, attempt] {
            return server.requestCount() == attempt + 1 && !settings.isDeletingSyncedChats();
        }));
        // Attempt 0 gets the 500 and shows the problem; attempt 1 gets the 200 and must clear it.
        EXPECT_EQ(find("deletionProblem")->property("visible").toBool(), attempt == 0);
    }
    EXPECT_FALSE(find("syncSwitch")->property("checked").toBool());
}

// The window shows its own connectors sheet over the settings.
TEST_F(SettingsViewTest, ConnectorsButtonAsksTheWindowForTheConnectors)
{
    show(u"dark"_s);
    QSignalSpy asked(view->rootObject(), SIGNAL(connectorsRequested()));
    click(find("connectorsButton"));
    // The view only asks; one click must give exactly one request to the window.
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(SettingsViewTest, ASavedKeyIsNowhereInTheViewsProperties)
{
    server.on("GET", u"/openrouter/api/v1/key"_s, ScriptedReply::json(200, QByteArray("{}")));
    // The view is shown before the key is typed and saved, so text left over from the draft would
    // be found as well.
    show(u"dark"_s);
    const QString key = testKey(KeyProvider::OpenRouter);
    keys.setDraft(OwnKeyRowsModel::rowFor(KeyProvider::OpenRouter), key);
    ASSERT_TRUE(testsupport::awaitTask(keys.saveRow(KeyProvider::OpenRouter)).ok());
    ASSERT_TRUE(keys.outcome(KeyProvider::OpenRouter)->saved);

    QStringList texts;
    collectTexts(view->rootObject(), texts);
    // The row's last four characters must turn up as a text of their own. This proves that the
    // walk reached the key rows; otherwise the search below could pass on an empty list.
    EXPECT_TRUE(texts.contains(u"…"_s + key.right(4)));
    // Looking for the marker instead of the whole key also finds a longer text or a cut key that
    // contains it.
    for (const QString &text : std::as_const(texts))
        EXPECT_FALSE(text.contains(QLatin1StringView(testKeyMarker))) << text.toStdString();
}

TEST_F(SettingsViewTest, ALockedKeyringIsToldAndCanBeReadAgain)
{
    // Set before show(), which loads the keys. That load still has to succeed there, so a refused
    // read is reported through the notice and not as a failed task.
    backend.refuseReads = true;
    show(u"dark"_s);
    QObject *notice = find("keysUnreadable");
    EXPECT_TRUE(notice->property("visible").toBool());
    shot(u"settings-locked-dark"_s);

    backend.refuseReads = false;
    // Reading again must clear the notice in the open view, without showing it anew.
    ASSERT_TRUE(testsupport::awaitTask(keys.readKeys()).ok());
    EXPECT_FALSE(notice->property("visible").toBool());
}

TEST_F(SettingsViewTest, AppearanceFollowsTheCodeSettings)
{
    show(u"system"_s);
    // The expected value is worked out from the application palette, so the test holds on dark and
    // light desktops alike.
    const bool systemDark = QGuiApplication::palette().color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
    EXPECT_EQ(view->rootObject()->property("dark").toBool(), systemDark);
    // From here on the view stays open: a change in the code settings has to reach it through its
    // bindings.
    codeSettings.setAppearance(AppAppearance::Dark);
    EXPECT_TRUE(view->rootObject()->property("dark").toBool());
    codeSettings.setAppearance(AppAppearance::Light);
    EXPECT_FALSE(view->rootObject()->property("dark").toBool());
}
