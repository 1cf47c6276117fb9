#include "WindowView.h"

#include "agents/AgentOrchestrator.h"
#include "agents/AsyncTaskManager.h"
#include "agents/LocalToolExecutor.h"
#include "code/CodeSettings.h"
#include "core/Async.h"

#include "support/Pixels.h"

#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using SandboxMode = CodeSettings::SandboxMode;

namespace {
// The real window over a project folder, with the hooks it installs when shown: agents ask the
// approval sheet, and the bars above the composer follow the runs beside the main one.
class WindowRunsTest : public WindowViewFixture
{
protected:
    WindowRunsTest()
    {
        project = home.file(u"project"_s);
        QDir().mkpath(project);
        workspace.choose(project);
    }

    ~WindowRunsTest() override
    {
        // Whatever still runs ends before the services it uses go.
        client.release();
        if (state) {
            vm().stopAlwaysOn();
            vm().stopSideTasks();
            vm().stopRun();
            state->approvals().refuseAll();
            testsupport::waitUntil([this] {
                return vm().sideTasks().isEmpty() && !vm().isLoading() && vm().cloudTasks().runningIDs().isEmpty();
            });
        }
        view.reset();
        state.reset();
        testsupport::waitUntil([this] {
            const auto &tasks = session.tasks();
            return std::all_of(tasks.cbegin(), tasks.cend(), [](const auto &task) { return task.finished.has_value(); });
        });
        LocalToolExecutor::setOnConfirmationRequired({});
    }

    bool isOpen(const QString &sheet) const { return find(sheet)->property("opened").toBool(); }
    QString shownSummary() const { return find(u"approvalSummary"_s)->property("text").toString(); }
    bool exists(const QString &name) const { return QFile::exists(project + u'/' + name); }

    // Every item drawn under `under` with that object name, in drawing order.
    static QList<QQuickItem *> drawnAll(QQuickItem *under, const QString &name)
    {
        QList<QQuickItem *> found;
        const QList<QQuickItem *> children = under->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                found.append(child);
            found += drawnAll(child, name);
        }
        return found;
    }

    void press(QQuickItem *target) const
    {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    void send(const QString &text)
    {
        vm().setInputText(text);
        vm().sendMessage();
    }

    // The text of every tool result the model was sent.
    QStringList toolResults() const
    {
        QStringList results;
        for (const QJsonObject &body : client.bodies) {
            const QJsonArray messages = body.value(u"messages"_s).toArray();
            for (const QJsonValue &message : messages)
                if (message[u"role"_s].toString() == u"tool"_s)
                    results.append(message[u"content"_s].toString());
        }
        return results;
    }

    static ScriptedModelClient::Reply writes(const QString &path)
    {
        return ScriptedModelClient::calls({{u"write_file"_s, writeCall(path)}});
    }

    QString project;
};

// Each write waits for its own answer in the order asked; Return in the composer decides nothing;
// closing the window refuses what waits, and afterwards nothing can be approved at all.
TEST_F(WindowRunsTest, WritesWaitForTheUsersAnswerInTurn)
{
    codeSettings.setSandbox(SandboxMode::Ask);
    show();
    vm().setMode(AppMode::Code);
    client.replies = {writes(u"drafts/../a.txt"_s), writes(u"b.txt"_s), ScriptedModelClient::answer(u"Wrote a."_s),
                      ScriptedModelClient::answer(u"Left b."_s)};

    send(u"make a.txt"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"approvalSheet"_s); }));
    // The path as resolved in the project, not as the model wrote it.
    EXPECT_TRUE(shownSummary().startsWith(u"Create a.txt:"_s)) << shownSummary().toStdString();

    // A side task asks while the first request shows: it waits behind it.
    vm().startSideTask(u"make b.txt"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return state->approvals().waitingCount() == 2; }));
    EXPECT_TRUE(shownSummary().startsWith(u"Create a.txt:"_s));
    item(u"composerField"_s)->forceActiveFocus();
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(state->approvals().waitingCount(), 2);
    EXPECT_FALSE(exists(u"a.txt"_s));

    click(u"allowButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return exists(u"a.txt"_s) && !vm().isLoading(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"approvalSheet"_s); }));
    EXPECT_TRUE(shownSummary().startsWith(u"Create b.txt:"_s)) << shownSummary().toStdString();
    click(u"denyButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().sideTasks().isEmpty(); }));
    EXPECT_FALSE(exists(u"b.txt"_s));
    EXPECT_FALSE(state->approvalOpen());
    EXPECT_TRUE(toolResults().contains(u"Created a.txt."_s)) << toolResults().join(u'\n').toStdString();
    const QStringList results = toolResults();
    EXPECT_TRUE(std::any_of(results.cbegin(), results.cend(),
                            [](const QString &result) { return result.contains(u"declined this change to b.txt"_s); }))
        << results.join(u'\n').toStdString();

    // The window closes while a request waits: it is refused and nothing is written.
    client.replies = {writes(u"c.txt"_s), ScriptedModelClient::answer(u"Left c."_s)};
    send(u"make c.txt"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return state->approvalOpen(); }));
    view->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoading(); }));
    EXPECT_FALSE(exists(u"c.txt"_s));
    EXPECT_FALSE(LocalToolExecutor::onConfirmationRequired());
    EXPECT_TRUE(toolResults().constLast().contains(u"declined this change to c.txt"_s));

    // With no window nobody can be asked: the executor says so without a sheet.
    client.replies = {writes(u"d.txt"_s), ScriptedModelClient::answer(u"Could not."_s)};
    send(u"make d.txt"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoading(); }));
    EXPECT_FALSE(exists(u"d.txt"_s));
    EXPECT_FALSE(state->approvalOpen());
    EXPECT_TRUE(toolResults().constLast().contains(u"there is nowhere to ask"_s));
}

TEST_F(WindowRunsTest, ApprovalSheetShowsALongChangeInFullDarkAndLight)
{
    QString diff;
    for (int line = 1; line <= 60; ++line)
        diff += u"+ line %1 of the new file, <b>not bold</b>\n"_s.arg(line);
    const QString summary = u"Create notes/todo.md:\n\n"_s + diff;
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        show(appearance);
        auto asking = state->approvals().ask(
            PendingToolCall{QUuid::createUuid(), u"write_file"_s, summary, ConnectorRisk::Edit}, {});
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"approvalSheet"_s); }));
        QObject *text = find(u"approvalSummary"_s);
        EXPECT_EQ(text->property("text").toString(), summary);
        EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_EQ(text->property("lineCount").toInt(), summary.count(u'\n') + 1);
        // Taller than the sheet: it scrolls rather than being cut.
        auto *scroller = item(u"approvalSummaryScroll"_s);
        EXPECT_GT(text->property("height").toReal(), scroller->height());
        shoot(dark ? u"approval-sheet-dark"_s : u"approval-sheet-light"_s);
        state->approvals().refuseAll();
        EXPECT_EQ(testsupport::awaitTask(std::move(asking)).value, false);
    }
}

// The three bars sit in order between the list and the composer, each only while it has something
// to show, with their texts and buttons.
TEST_F(WindowRunsTest, BarsStackAboveTheComposerInOrder)
{
    // Always-on waits hold until the mode stops.
    ChatViewModel::Services withSleeps = services();
    withSleeps.sleep = [](std::chrono::milliseconds, CancellationToken token) {
        return sleepFor(std::chrono::hours(1), std::move(token));
    };
    state = std::make_unique<ChatWindowState>(std::make_unique<ChatViewModel>(withSleeps), routing,
                                              u"https://vantry.example"_s);
    show();
    const QStringList bars{u"planApproval"_s, u"cloudPendingBar"_s, u"backgroundAgentsBar"_s};
    for (const QString &bar : bars)
        EXPECT_FALSE(item(bar)->isVisible()) << bar.toStdString();

    // A plan waiting for its go-ahead.
    client.replies = {ScriptedModelClient::answer(u"1. Add README.md"_s)};
    vm().runTask(u"/plan add a readme"_s, false, [this](CancellationToken token) {
        return vm().draftPlan(u"add a readme"_s, vm().modelHistory(), token);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().pendingPlan() && !vm().isLoading(); }));

    // Three background requests, one side task, then always-on working and a second side task;
    // every answer is held.
    client.holding = true;
    for (int i = 1; i <= 3; ++i) {
        client.replies.append(ScriptedModelClient::answer(u"late"_s));
        vm().setInputText(u"background question %1"_s.arg(i));
        vm().sendToCloud();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().cloudTasks().runningIDs().size() == 3; }));
    EXPECT_EQ(find(u"runningTasksText"_s)->property("text").toString(), u"3 tasks running in the background"_s);
    const QString goal = u"Keep every test of the project passing, fix what breaks and "_s
                         + u"tidy the code around it while nothing else is asked; "_s.repeated(4);
    for (int i = 0; i < 4; ++i)
        client.replies.append(ScriptedModelClient::answer(u"late"_s));
    vm().startSideTask(u"why is the build slow?"_s);
    vm().toggleAlwaysOn(goal);
    vm().startSideTask(u"list the files that changed today"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return item(u"backgroundAgentsBar"_s)->height() > 60 && vm().sideTasks().size() == 2;
    }));

    // Top to bottom: the plan card, the background tasks, the agents, then the composer.
    QList<qreal> tops;
    for (const QString &bar : bars) {
        QQuickItem *shown = item(bar);
        ASSERT_TRUE(shown->isVisible()) << bar.toStdString();
        tops.append(shown->mapToScene({0, 0}).y());
    }
    tops.append(item(u"inputBar"_s)->mapToScene({0, 0}).y());
    EXPECT_TRUE(std::is_sorted(tops.cbegin(), tops.cend()));

    QQuickItem *alwaysOn = item(u"alwaysOnRow"_s);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return alwaysOn->property("status").toString() == u"Round 1 · Thinking"_s; }));
    EXPECT_TRUE(drawnAll(alwaysOn, u"rowSpinner"_s).at(0)->isVisible());
    // The long goal stays on one line, cut at its end.
    QQuickItem *goalText = drawnAll(alwaysOn, u"rowDetail"_s).at(0);
    EXPECT_EQ(goalText->property("text").toString(), goal);
    EXPECT_TRUE(goalText->property("truncated").toBool());
    EXPECT_EQ(goalText->property("lineCount").toInt(), 1);
    QStringList prompts;
    const QList<QQuickItem *> rows = drawnAll(item(u"backgroundAgentsBar"_s), u"sideTaskRow"_s);
    for (QQuickItem *row : rows)
        prompts.append(row->property("detail").toString());
    EXPECT_EQ(prompts, (QStringList{u"why is the build slow?"_s, u"list the files that changed today"_s}));

    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        show(appearance);
        ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"backgroundAgentsBar"_s)->height() > 60; }));
        const QImage shot = shoot(u"run-bars-stacked-"_s + scheme);
        expectRepliesDrawn(shot);
        for (const auto &[bar, name] : {std::pair{u"planApproval"_s, u"plan-card-"_s},
                                        std::pair{u"cloudPendingBar"_s, u"background-tasks-"_s},
                                        std::pair{u"backgroundAgentsBar"_s, u"agents-working-"_s}}) {
            QQuickItem *shown = item(bar);
            const QPointF top = shown->mapToScene({0, 0});
            shot.copy(QRectF(top, QSizeF(shown->width(), shown->height())).toRect())
                .save(testsupport::screenshotDir() + u'/' + name + scheme + u".png"_s);
        }
    }

    // Always-on between rounds: no spinner, the next check's time. The side tasks stay held; the
    // new round answers at once.
    vm().stopAlwaysOn();
    ASSERT_FALSE(vm().alwaysOn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().alwaysOnAgent().isRunning(); }));
    client.holding = false;
    client.replies.prepend(ScriptedModelClient::answer(u"STATUS: IDLE"_s));
    vm().toggleAlwaysOn(u"Keep the tests passing"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return vm().alwaysOn() && std::holds_alternative<ChatViewModel::AlwaysOn::Waiting>(vm().alwaysOn()->state);
    }));
    // The side tasks' held answers stay held whatever wakes them.
    client.holding = true;
    const QDateTime next = std::get<ChatViewModel::AlwaysOn::Waiting>(vm().alwaysOn()->state).until;
    alwaysOn = item(u"alwaysOnRow"_s);
    EXPECT_EQ(alwaysOn->property("status").toString(),
              u"Waiting · checks again at "_s + QLocale().toString(next.toLocalTime().time(), QLocale::ShortFormat));
    EXPECT_FALSE(drawnAll(alwaysOn, u"rowSpinner"_s).at(0)->isVisible());
    EXPECT_EQ(vm().sideTasks().size(), 2);
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        show(appearance);
        ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"backgroundAgentsBar"_s)->height() > 60; }));
        QQuickItem *shown = item(u"backgroundAgentsBar"_s);
        shoot(u"agents-waiting-window-"_s + scheme)
            .copy(QRectF(shown->mapToScene({0, 0}), QSizeF(shown->width(), shown->height())).toRect())
            .save(testsupport::screenshotDir() + u"/agents-waiting-"_s + scheme + u".png"_s);
    }

    // The buttons: Turn off ends the mode at once, Stop ends a side task once its run has ended,
    // No, discard drops the plan.
    press(drawnAll(item(u"alwaysOnRow"_s), u"rowButton"_s).at(0));
    EXPECT_FALSE(vm().alwaysOn());
    EXPECT_FALSE(item(u"alwaysOnRow"_s)->isVisible());
    const QString firstTask = vm().sideTasks().at(0).id.toString();
    press(drawnAll(drawnAll(item(u"backgroundAgentsBar"_s), u"sideTaskRow"_s).at(0), u"rowButton"_s).at(0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().sideTasks().size() == 1; }));
    EXPECT_NE(vm().sideTasks().at(0).id.toString(), firstTask);
    click(u"rejectPlanButton"_s);
    EXPECT_FALSE(vm().pendingPlan());
    EXPECT_FALSE(item(u"planApproval"_s)->isVisible());

    client.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().cloudTasks().runningIDs().isEmpty(); }));
    EXPECT_FALSE(item(u"cloudPendingBar"_s)->isVisible());
}
} // namespace
