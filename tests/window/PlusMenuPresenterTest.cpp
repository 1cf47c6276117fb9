/*
 * Checks the titles and flags the "+" menu's presenter gives for a view model, with no window
 * made. Each test takes a view model from make(), points the fixture's one presenter at it, then
 * changes the view model or calls the presenter and reads both sides back. Table tests do this
 * once per row. The effort and folder tests also check the stored preference and the workspace,
 * since the presenter has to follow choices kept outside the view model.
 */
#include "window/PlusMenuPresenter.h"

#include "chat/ChatFixture.h"
#include "store/EffortPreferences.h"

#include "support/ScriptedFilePicker.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <functional>

using namespace Qt::StringLiterals;

namespace {
// As a member of the derived class, the presenter is destroyed before anything the base fixture
// holds, so it goes before what it points at.
class PlusMenuPresenterTest : public ChatFixture
{
protected:
    // Returns the same presenter each time, pointed at another view model. A reference kept from
    // an earlier call therefore reports on the latest view model.
    PlusMenuPresenter &presenterFor(ChatViewModel &chat)
    {
        presenter.setViewModel(&chat);
        return presenter;
    }

    // The effort rows as "Title" with a leading "*" on the current one.
    static QStringList effortRows(const PlusMenuPresenter &menu)
    {
        QStringList rows;
        // Held in a const local so the range-for reads the list without detaching it.
        const QVariantList efforts = menu.efforts();
        for (const QVariant &row : efforts) {
            const QVariantMap map = row.toMap();
            // With High current the row reads "*High", so one list comparison checks order, titles
            // and mark together. A map without "current" counts as not current.
            rows.append((map.value(u"current"_s).toBool() ? u"*"_s : QString()) + map.value(u"title"_s).toString());
        }
        return rows;
    }

    // Keeps the view model busy until the test ends.
    static void startLongRun(ChatViewModel &chat)
    {
        // An hour outlasts any test, so the run does not finish by itself. The token goes to the
        // sleep so that cancelling can end it early.
        chat.runTask(u"busy"_s, false, [](CancellationToken token) { return sleepFor(std::chrono::hours(1), token); });
        // A failed ASSERT here leaves this helper only; the calling test goes on.
        ASSERT_TRUE(chat.isLoading());
    }

    PlusMenuPresenter presenter;
};
} // namespace

// Each row brings the view model into one state and names the title and flag expected. Where
// several reasons hold, the title shows which is tested first.
TEST_F(PlusMenuPresenterTest, AttachTitleGivesTheFirstReasonThatHolds)
{
    struct Row {
        const char *name;
        // Runs after the presenter is attached, so each row also shows that later changes to the
        // view model are picked up.
        std::function<void(ChatViewModel &)> setUp;
        QString title;
        bool enabled;
    };
    const Row rows[] = {
        {"a model that sees photos", [](ChatViewModel &chat) { chat.setSelectedModel(AIModel::ClaudeSonnet5); },
         u"Attach photos…"_s, true},
        {"photo mode", [](ChatViewModel &chat) {
             chat.setSelectedModel(AIModel::ClaudeSonnet5);
             chat.setMode(AppMode::Photo);
         },
         u"Attach photos — Not in Vantry Photo"_s, false},
        // The mode is tested before the model.
        {"video mode with Vor", [](ChatViewModel &chat) {
             // Both reasons hold here: the mode, and Vor, which by itself gives the title of the
             // next row.
             chat.setSelectedModel(AIModel::Mix);
             chat.setMode(AppMode::Video);
         },
         u"Attach photos — Not in Vantry Video"_s, false},
        {"Vor", [](ChatViewModel &chat) { chat.setSelectedModel(AIModel::Mix); }, u"Attach photos — Vor can't take photos"_s,
         false},
        {"a model that cannot see photos", [](ChatViewModel &chat) { chat.setSelectedModel(AIModel::GptOSS120B); },
         u"Attach photos — ChatGPT oss 120b can't see photos"_s, false},
        {"five photos attached", [](ChatViewModel &chat) {
             // Five is the first count that turns the item off; the row with four is the last that
             // leaves it on.
             chat.setSelectedModel(AIModel::ClaudeSonnet5);
             chat.setPendingAttachments({u"1.jpg"_s, u"2.jpg"_s, u"3.jpg"_s, u"4.jpg"_s, u"5.jpg"_s});
         },
         u"Attach photos — 5 photos is the limit"_s, false},
        {"four photos attached", [](ChatViewModel &chat) {
             chat.setSelectedModel(AIModel::ClaudeSonnet5);
             chat.setPendingAttachments({u"1.jpg"_s, u"2.jpg"_s, u"3.jpg"_s, u"4.jpg"_s});
         },
         u"Attach photos…"_s, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = make();
        // The mode is kept across windows; each row starts in chat.
        chat.setMode(AppMode::Chat);
        PlusMenuPresenter &menu = presenterFor(chat);
        row.setUp(chat);
        EXPECT_EQ(menu.attachTitle(), row.title);
        EXPECT_EQ(menu.attachEnabled(), row.enabled);
    }
}

// The columns are what the menu shows, checks and enables for a mode, first idle and then with a
// run going.
TEST_F(PlusMenuPresenterTest, GroupsPerModeAndDuringARun)
{
    struct Row {
        const char *name;
        AppMode mode;
        bool running;
        bool modelShown;
        bool voduzoShown;
        bool voduzoOn;
        bool voduzoEnabled;
        // Turned off by a run alone: photo and video have it true although their voduzo group is
        // hidden.
        bool folderEnabled;
    };
    const Row rows[] = {
        {"chat", AppMode::Chat, false, true, true, false, true, true},
        // In Code mode the tools are always on and cannot be turned off.
        {"code", AppMode::Code, false, true, true, true, false, true},
        {"photo", AppMode::Photo, false, false, false, false, false, true},
        {"video", AppMode::Video, false, false, false, false, false, true},
        {"chat during a run", AppMode::Chat, true, true, true, false, false, false},
        {"code during a run", AppMode::Code, true, true, true, true, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = make();
        chat.setSelectedModel(AIModel::ClaudeSonnet5);
        chat.setMode(row.mode);
        PlusMenuPresenter &menu = presenterFor(chat);
        if (row.running)
            startLongRun(chat);
        EXPECT_EQ(menu.modelShown(), row.modelShown);
        // One column serves both rows because Sonnet 5 has effort levels. For a model without
        // levels the two differ, as the effort test below shows.
        EXPECT_EQ(menu.effortShown(), row.modelShown);
        EXPECT_EQ(menu.voduzoShown(), row.voduzoShown);
        EXPECT_EQ(menu.voduzoOn(), row.voduzoOn);
        EXPECT_EQ(menu.voduzoEnabled(), row.voduzoEnabled);
        EXPECT_EQ(menu.folderEnabled(), row.folderEnabled);
        // The attach item follows the view model alone, also during a run.
        EXPECT_EQ(menu.attachEnabled(), chat.canAttachPhotos());
        if (row.modelShown) {
            EXPECT_EQ(menu.modelTitle(), u"Model: Claude Sonnet 5"_s);
        }
    }
}

TEST_F(PlusMenuPresenterTest, VoduzoToggleWritesTheChoiceAndFollowsIt)
{
    ChatViewModel &chat = make();
    PlusMenuPresenter &menu = presenterFor(chat);
    // Made after the presenter is attached, so signals from attaching are not counted.
    QSignalSpy items(&menu, &PlusMenuPresenter::itemsChanged);
    menu.setVoduzo(true);
    EXPECT_TRUE(chat.voduzoChosen());
    EXPECT_TRUE(menu.voduzoOn());
    // Asks for at least one signal, not an exact number, so a change may be announced more than
    // once.
    EXPECT_FALSE(items.isEmpty());
    menu.setVoduzo(false);
    EXPECT_FALSE(chat.voduzoChosen());
    EXPECT_FALSE(menu.voduzoOn());
}

// Follows one choice through the presenter, the view model and the preferences, then through
// changes of model.
TEST_F(PlusMenuPresenterTest, EffortIsStoredThenReadBack)
{
    ChatViewModel &chat = make();
    PlusMenuPresenter &menu = presenterFor(chat);
    chat.setSelectedModel(AIModel::ClaudeSonnet5);
    // Nothing has been chosen yet, so High is what Sonnet 5 starts with.
    EXPECT_EQ(menu.effortTitle(), u"Effort: High"_s);
    EXPECT_EQ(effortRows(menu), (QStringList{u"Low"_s, u"Medium"_s, u"*High"_s, u"Extra high"_s, u"Max"_s}));

    QSignalSpy items(&menu, &PlusMenuPresenter::itemsChanged);
    menu.chooseEffort(u"low"_s);
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::Low);
    // Read from the preferences directly, which shows that the choice was stored and not just held
    // by the view model.
    EXPECT_EQ(EffortPreferences::effort(AIModel::ClaudeSonnet5, defaults), ReasoningEffort::Low);
    EXPECT_FALSE(items.isEmpty());
    EXPECT_EQ(menu.effortTitle(), u"Effort: Low"_s);
    EXPECT_EQ(effortRows(menu), (QStringList{u"*Low"_s, u"Medium"_s, u"High"_s, u"Extra high"_s, u"Max"_s}));

    // A level the model does not take is not stored, and the view model holds what the
    // preferences give back: the earlier choice.
    menu.chooseEffort(u"minimal"_s);
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::Low);
    // Reselecting the model keeps the stored choice.
    chat.setSelectedModel(AIModel::ClaudeSonnet5);
    EXPECT_EQ(chat.selectedEffort(), ReasoningEffort::Low);

    // The stored choice is the model's own.
    chat.setSelectedModel(AIModel::ClaudeOpus5);
    // Low was stored for Sonnet 5 only, so Opus 5 still gives High.
    EXPECT_EQ(menu.effortTitle(), u"Effort: High"_s);

    // A model without levels has no effort submenu.
    chat.setSelectedModel(AIModel::Gemma4_31B);
    EXPECT_FALSE(menu.effortShown());
    EXPECT_TRUE(menu.efforts().isEmpty());
    EXPECT_TRUE(menu.modelShown());
}

// Asks for the titles without a presenter or model. Minimal is not among Sonnet 5's rows above, so
// its title is checked here.
TEST_F(PlusMenuPresenterTest, EffortTitles)
{
    const std::pair<ReasoningEffort, QString> rows[] = {
        {ReasoningEffort::Minimal, u"Minimal"_s}, {ReasoningEffort::Low, u"Low"_s},
        {ReasoningEffort::Medium, u"Medium"_s},   {ReasoningEffort::High, u"High"_s},
        {ReasoningEffort::XHigh, u"Extra high"_s}, {ReasoningEffort::Max, u"Max"_s},
    };
    for (const auto &[effort, title] : rows)
        EXPECT_EQ(PlusMenuPresenter::title(effort), title);
}

TEST_F(PlusMenuPresenterTest, FolderItemNamesTheChosenFolder)
{
    ChatViewModel &chat = make();
    PlusMenuPresenter &menu = presenterFor(chat);
    EXPECT_EQ(menu.folderTitle(), u"Choose Voduzo folder…"_s);
    // The folder has a parent below home so that the title can be seen to take the last part of
    // the path, "garden", alone.
    const QString folder = home.file(u"projects/garden"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    QSignalSpy items(&menu, &PlusMenuPresenter::itemsChanged);
    // Chosen on the workspace and not through the menu, so the presenter has to hear of it from
    // there.
    workspace.choose(folder);
    EXPECT_FALSE(items.isEmpty());
    EXPECT_EQ(menu.folderTitle(), u"Voduzo folder: garden…"_s);
}

TEST_F(PlusMenuPresenterTest, PhotoPanelAttachesWhatWasChosenAndACancelChangesNothing)
{
    ChatViewModel &chat = make();
    chat.setSelectedModel(AIModel::ClaudeSonnet5);
    PlusMenuPresenter &menu = presenterFor(chat);
    // Made after the presenter, so choosePhotos() has to find the picker when it is called. With
    // no answer scripted, the panel counts as cancelled.
    testsupport::ScriptedFilePicker panel;

    menu.choosePhotos();
    // Fatal, because the next line takes the first entry and the list must not be empty.
    ASSERT_EQ(panel.asked.size(), 1);
    const auto &asked = panel.asked.constFirst();
    EXPECT_EQ(asked.panel, testsupport::ScriptedFilePicker::Panel::OpenMany);
    EXPECT_EQ(asked.request.message, u"Choose up to 5 photos to send with your message"_s);
    EXPECT_EQ(asked.request.acceptLabel, u"Attach"_s);
    ASSERT_EQ(asked.request.nameFilters.size(), 1);
    const QString filter = asked.request.nameFilters.constFirst();
    for (const auto *pattern : {"*.png", "*.jpg", "*.jpeg"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << filter.toStdString();
    EXPECT_FALSE(filter.contains(u"*.txt"_s));
    EXPECT_TRUE(chat.pendingAttachments().isEmpty());
    // A cancel is not an error, so no message may appear either.
    EXPECT_FALSE(chat.errorMessage());

    // The answer is given before the call that uses it, and the photos are attached by the time
    // choosePhotos() returns.
    panel.answer({photoFile(40, 30), photoFile(20, 10)});
    menu.choosePhotos();
    EXPECT_EQ(chat.pendingAttachments().size(), 2);
    EXPECT_FALSE(chat.errorMessage());
}
