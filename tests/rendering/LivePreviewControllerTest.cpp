/*
 * Drives a LivePreviewController directly, with no page drawn, through its setters and reads back
 * the state it reports. Each test builds its own controller, so tabs, interaction, copy marks and
 * tokens do not carry over between tests. Two small fakes stand in at the edges: a file picker
 * that answers at once from a preset path, and a window that counts the key presses left over
 * after event filters. Where the outcome depends on a timer, the test waits for it; the other
 * checks follow the call directly.
 */
#include "code/CodeSettings.h"
#include "platform/FilePicker.h"
#include "rendering/LivePreviewController.h"
#include "rendering/MarkdownBlock.h"

#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Answers save panels with a path of the test's choice and keeps what it was asked.
class FakeFilePicker final : public FilePicker
{
public:
    void openFiles(const Request &, bool, Chosen chosen) override { chosen({}); }
    // Records the request before answering, so a cancelled save is kept too. An empty `answer` is
    // passed on as an empty list, which stands for cancelling. The callback runs inside this call,
    // so a test can look at the result as soon as saveFile() returns.
    void saveFile(const Request &request, Chosen chosen) override
    {
        requests.append(request);
        chosen(answer.isEmpty() ? QStringList{} : QStringList{answer});
    }
    void chooseFolder(const Request &, Chosen chosen) override { chosen({}); }

    QString answer;
    QList<Request> requests;
};

// Counts the key presses that reach it.
class KeyWindow final : public QWindow
{
public:
    // Never reset, so the Escape test reads it as a running total: a press swallowed by a filter
    // shows as a number that stays put, as at 2 and 2.
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++presses; }
};

void press(QWindow &window, Qt::Key key)
{
    // sendEvent delivers before it returns and passes application-wide event filters first, so
    // `presses` tells at once whether a filter consumed the key.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace

TEST(LivePreviewController, SuggestedFileNames)
{
    // The forbidden characters are removed, not replaced, and the ends are trimmed: " A / B: why?
    // " loses its slash, colon and question mark and keeps both spaces that stood around the
    // slash. The limit of 80 counts the title alone, so the longest name here is 85 characters
    // with ".html".
    const struct {
        const char *name;
        QString html;
        QString expected;
    } rows[] = {
        {"plain title", u"<title>Counter</title>"_s, u"Counter.html"_s},
        {"forbidden characters go, inner spaces stay", u"<title> A / B: why? </title>"_s, u"A  B why.html"_s},
        {"tags in capitals", u"<TITLE>Big</TITLE>"_s, u"Big.html"_s},
        {"first 80 characters", u"<title>"_s + QString(100, u'x') + u"</title>"_s, QString(80, u'x') + u".html"_s},
        {"only spaces", u"<title>   </title>"_s, u"Vantry app.html"_s},
        {"no title", u"<p>page</p>"_s, u"Vantry app.html"_s},
        {"no closing tag", u"<title>Open"_s, u"Vantry app.html"_s},
        {"attributes are not a title", u"<title lang=\"en\">Hi</title>"_s, u"Vantry app.html"_s},
        {"all ten characters", u"<title>a/b:c\\d?e%f*g|h\"i<j>k</title>"_s, u"abcdefghijk.html"_s},
        {"line breaks inside stay", u"<title>\n One\tTwo \n</title>"_s, u"One\tTwo.html"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LivePreviewController::suggestedFileName(row.html), row.expected);
    }
}

TEST(LivePreviewController, InteractionStatesAndTheEscapeKey)
{
    KeyWindow window;
    // Held by pointer so that the test can destroy it in mid-interaction while the window lives
    // on.
    auto controller = std::make_unique<LivePreviewController>();
    EXPECT_FALSE(controller->isInteractive());
    // Idle: Escape is nobody's business here.
    press(window, Qt::Key_Escape);
    EXPECT_EQ(window.presses, 1);

    controller->startInteracting();
    // Starting twice must still need only one Escape to end; a second filter left installed would
    // swallow the later press and hold the count at 2.
    controller->startInteracting();
    EXPECT_TRUE(controller->isInteractive());
    // Other keys pass; Escape ends the interaction and is consumed.
    press(window, Qt::Key_A);
    EXPECT_EQ(window.presses, 2);
    press(window, Qt::Key_Escape);
    EXPECT_EQ(window.presses, 2);
    EXPECT_FALSE(controller->isInteractive());
    // The one filter went with it.
    press(window, Qt::Key_Escape);
    EXPECT_EQ(window.presses, 3);

    // The Code tab ends the interaction; Preview again starts idle.
    controller->startInteracting();
    controller->setTab(LivePreviewController::Tab::Code);
    EXPECT_FALSE(controller->isInteractive());
    controller->setTab(LivePreviewController::Tab::Preview);
    EXPECT_FALSE(controller->isInteractive());
    press(window, Qt::Key_Escape);
    EXPECT_EQ(window.presses, 4);

    // A card that goes while interacting leaves no filter behind.
    controller->startInteracting();
    controller.reset();
    press(window, Qt::Key_Escape);
    EXPECT_EQ(window.presses, 5);
}

TEST(LivePreviewController, CopiesTheSourceAndConfirmsFromTheFirstCopy)
{
    LivePreviewController controller;
    controller.setSource(u"<p>source</p>"_s);
    controller.setHtml(u"<!doctype html><p>page</p>"_s);
    QSignalSpy copied(&controller, &LivePreviewController::copiedChanged);
    controller.copySource();
    controller.copySource();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"<p>source</p>"_s);
    EXPECT_TRUE(controller.copied());
    const auto timers = controller.findChildren<QTimer *>();
    // Each copy makes a timer of its own as a child of the controller, hence two for two copies.
    ASSERT_EQ(timers.size(), 2);
    for (QTimer *timer : timers)
        EXPECT_EQ(timer->interval(), 1600);
    // The first timer to end clears the mark; the second does not set it again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller.copied(); }, 5s));
    // Waits out the second timer as well, since only after it has fired can the next check show
    // that it left the mark alone.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.findChildren<QTimer *>().isEmpty(); }, 5s));
    EXPECT_FALSE(controller.copied());
    // One signal when the first copy sets the mark and one when the first timer clears it; the
    // second copy and the second timer change nothing and stay silent.
    EXPECT_EQ(copied.size(), 2);
}

TEST(LivePreviewController, SavesThePageNotTheSource)
{
    testsupport::TempHome home;
    // Declared before the controller, which gets only a pointer to it, so the picker is destroyed
    // after its user.
    FakeFilePicker picker;
    LivePreviewController controller;
    controller.setFilePicker(&picker);
    controller.setHtml(u"<title>My page</title><p>page</p>"_s);
    controller.setSource(u"<p>source</p>"_s);

    picker.answer = home.file(u"saved.html"_s);
    controller.saveFile();
    ASSERT_EQ(picker.requests.size(), 1);
    EXPECT_EQ(picker.requests.at(0).suggestedName, u"My page.html"_s);
    QFile saved(picker.answer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "<title>My page</title><p>page</p>");
    saved.close();

    // Cancelling writes nothing; a failed write keeps the old file and logs one line.
    picker.answer.clear();
    controller.saveFile();
    // Capturing starts after the cancelled save, so the single line counted below belongs to the
    // failed write.
    testsupport::LogCapture log;
    picker.answer = home.file(u"missing-folder/saved.html"_s);
    controller.saveFile();
    EXPECT_EQ(log.matching(u"[LivePreview] page not saved"_s).size(), 1);
    EXPECT_FALSE(QFile::exists(picker.answer));
}

TEST(LivePreviewController, RestartGivesANewTokenAndBuiltPagesKeepTheirBackdrop)
{
    LivePreviewController controller;
    const QString first = controller.reloadToken();
    controller.restart();
    EXPECT_NE(controller.reloadToken(), first);
    EXPECT_FALSE(first.isEmpty());
    // The height held while no page has reported one.
    EXPECT_EQ(controller.measuredHeight(), 240);

    // Takes the page as the parser builds it from a reply, not the raw markup. The reply must
    // begin with the html fence: std::get throws if the first block is of another kind. The string
    // is returned by value, so it outlives the parsed list.
    const auto pageOf = [](const QString &reply) {
        return std::get<MarkdownBlock::App>(MarkdownBlock::parse(reply).constFirst().content).html;
    };
    controller.setHtml(pageOf(u"```html\n<p>fragment</p>\n```"_s));
    EXPECT_TRUE(controller.darkBackdrop());
    controller.setHtml(pageOf(u"```html\n<html><head></head><body style=\"color:#222\">doc</body></html>\n```"_s));
    EXPECT_FALSE(controller.darkBackdrop());
}

TEST(LivePreviewController, WithoutTheSandboxThePageNeverRuns)
{
    // The second argument says whether pages may run; passing it here keeps the test independent
    // of the sandbox state of the machine.
    LivePreviewController closed(CodeSettings::shared(), false, nullptr);
    EXPECT_FALSE(closed.pageRuns());
    EXPECT_EQ(closed.tab(), LivePreviewController::Tab::Code);
    EXPECT_FALSE(closed.whyPageDoesNotRun().isEmpty());
    // All three requests are made before any check, so none of them may open the way for the next.
    closed.setTab(LivePreviewController::Tab::Preview);
    closed.setExpanded(true);
    closed.startInteracting();
    EXPECT_EQ(closed.tab(), LivePreviewController::Tab::Code);
    EXPECT_FALSE(closed.isExpanded());
    EXPECT_FALSE(closed.isInteractive());

    // The counterpart with pages allowed: the same setExpanded call now takes effect, which ties
    // the refusals above to that argument.
    LivePreviewController open(CodeSettings::shared(), true, nullptr);
    EXPECT_EQ(open.tab(), LivePreviewController::Tab::Preview);
    EXPECT_TRUE(open.whyPageDoesNotRun().isEmpty());
    open.setExpanded(true);
    EXPECT_TRUE(open.isExpanded());
}
