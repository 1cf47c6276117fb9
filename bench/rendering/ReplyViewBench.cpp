// How a long reply appears: parse, row building and delegate creation for a 100 kB mixed reply
// (set on a shown reply, and given to a reply as it is made, as a list row is, in an engine that
// made its reply rows once after its window's first frame, as the application's does), the
// first frame with rows, the longest stall of the main thread while it appears; and the web
// engine's processes and memory (PSS over the whole process tree: the web engine's zygotes and
// renderers are not all children of this process) with 1, 10 and 40 rich blocks. Each figure
// stands beside its yardstick: a frame of 16.7 ms, one second for every row, 150 MB for 40 rich
// blocks. Then single blocks too large to lay out in one go (a 5 MB code fence, a megabyte of
// `*a `, a table of 10,000 rows): the longest turn of the event loop while each appears, and the
// GUI thread's own processor time in it (on a busy machine a turn is longer than its work), beside
// the 100 ms a turn may take at most, and the memory a reply of 2 MB takes. With
// "--first-rich-block", only the first rich block of a process: its longest turn with the web
// engine cold, beside the same after the start ahead that the application makes once a request
// is on its way, in processes of their own taking turns.
// A timed binary; run it from a plain (not sanitized) build: build/bench/rendering/reply_view_bench
#include "app/AppSetup.h"
#include "rendering/MarkdownBlock.h"
#include "rendering/ReplyBlocksModel.h"
#include "rendering/ReplyWarmup.h"
#include "rendering/WebEngineWarmup.h"
#include "BenchSize.h"
#include "Clocks.h"
#include "MixedReply.h"
#include "DrawnFrame.h"
#include "support/ProcessTree.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <numeric>
#include <utility>

Q_IMPORT_QML_PLUGIN(VantryPlugin)

using namespace Qt::StringLiterals;

namespace {

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// The rows the list shows of the reply's blocks, from the one at the top of its view to the one at
// its bottom: those it made ahead in its cache buffer are left out (a web view there waits for the
// reader to come near), and so are those it keeps aside for reuse.
QList<QQuickItem *> blockRows(QQuickItem *list)
{
    const qreal top = list->property("contentY").toReal();
    const auto indexAt = [list](qreal y) {
        int index = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 1), Q_ARG(qreal, y));
        return index;
    };
    const int count = list->property("count").toInt();
    const int first = std::max(0, indexAt(top));
    const int last = indexAt(top + list->height() - 1);
    QList<QQuickItem *> rows;
    for (int index = first; index <= (last < 0 ? count - 1 : last); ++index) {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        if (row)
            rows.append(row);
    }
    return rows;
}

// Whether a row has made its content: a web row its web view (made a frame apart from the
// others, after the row itself); any other row is its content.
bool contentMade(QQuickItem *row)
{
    if (!row->property("web").toBool())
        return true;
    auto *item = row->property("item").value<QQuickItem *>();
    if (!item)
        return false;
    QList<QQuickItem *> pending{item};
    while (!pending.isEmpty()) {
        QQuickItem *next = pending.takeFirst();
        if (next->inherits("WebViewHost"))
            return next->property("view").value<QQuickItem *>() != nullptr;
        pending.append(next->childItems());
    }
    return false;
}

// Loads a reply into a list and turns the event loop until every row is there and every row
// that makes its content has it, noting the longest turn of the loop: the longest time the window
// could not draw. The reply gets its text once it is shown, or (`madeWithText`) as it is made, as
// the message list's rows get theirs.
struct Appearance {
    double ms = 0;
    double longestStallMs = 0;
    // The GUI thread's own processor time in that turn: less than the turn when other threads or
    // processes held the processor meanwhile.
    double longestStallCpuMs = 0;
    double firstFrameMs = -1;
    qsizetype rowsAtFirstFrame = 0;
    // The first frame whose rows reach the bottom of the window (or hold the whole reply).
    double firstScreenMs = -1;
    qsizetype rowsAtFirstScreen = 0;
    int turns = 0;
    int turnsOverAFrame = 0;
    qsizetype rows = 0;
    qsizetype made = 0;
    qsizetype webViews = 0;
};

constexpr double frameMs = 1000.0 / 60.0;

// A reply's blocks alone in a window's list, each block a row the list makes near its view and
// takes again for other blocks as it scrolls; or (`inList`) after a few short replies.
const char *const replyWindow = R"(
    import QtQuick
    import Vantry
    Window {
        required property string shownText
        property alias blocks: blocks
        property alias view: view
        width: 700; height: 900; visible: true
        ListView { id: view; width: 680; height: parent.height; reuseItems: true; cacheBuffer: height
            model: ReplyBlocksModel { id: blocks; text: shownText }
            delegate: ReplyBlockRows { holdViews: blocks.building } }
    }
)";
const char *const listWindow = R"(
    import QtQuick
    import Vantry
    Window {
        required property string shownText
        property alias blocks: blocks
        property alias view: view
        width: 700; height: 900; visible: true
        ListView { id: view; width: 680; height: parent.height; reuseItems: true; cacheBuffer: height
            header: Column {
                width: 680
                spacing: 10
                bottomPadding: 10
                Repeater { model: 3; MarkdownText {
                    required property int index
                    width: 680
                    raw: "A short reply, number " + index + "."
                } }
            }
            model: ReplyBlocksModel { id: blocks; text: shownText }
            delegate: ReplyBlockRows { holdViews: blocks.building } }
    }
)";

Appearance appear(QQmlApplicationEngine &engine, const QString &text, int settleMs, bool madeWithText = false,
                  bool inList = false)
{
    engine.setInitialProperties({{u"shownText"_s, madeWithText ? text : QString()}});
    QElapsedTimer clock;
    clock.start();
    double cpuAtStart = threadCpuMs();
    engine.loadData(inList ? listWindow : replyWindow);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constLast());
    auto *view = window->property("view").value<QQuickItem *>();
    auto *blocks = qobject_cast<ReplyBlocksModel *>(window->property("blocks").value<QObject *>());
    const auto modelRows = [blocks] { return qsizetype(blocks->rowCount()); };
    Appearance result;
    if (!madeWithText) {
        while (!window->isExposed())
            QCoreApplication::processEvents();
        clock.restart();
        cpuAtStart = threadCpuMs();
        blocks->setText(text);
    }
    // The time the application had, without this loop's own looks at the rows between turns:
    // a look reads two properties of each of thousands of rows, about a millisecond the
    // application never spends.
    qint64 lookingNs = 0;
    const auto appMs = [&] { return double(clock.nsecsElapsed() - lookingNs) / 1e6; };
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (result.firstFrameMs < 0) {
            result.firstFrameMs = appMs();
            result.rowsAtFirstFrame = modelRows();
        }
        if (result.firstScreenMs < 0
            && (view->property("contentHeight").toReal() >= window->height() || !blocks->building())) {
            result.firstScreenMs = appMs();
            result.rowsAtFirstScreen = modelRows();
        }
    });
    double last = appMs();
    result.longestStallMs = last; // the parse and the first slice (and the rows made with the reply)
    result.longestStallCpuMs = threadCpuMs() - cpuAtStart;
    const auto settled = [&] {
        if (blocks->building())
            return false;
        const QList<QQuickItem *> rows = blockRows(view);
        result.rows = modelRows();
        result.made = rows.size();
        result.webViews = 0;
        // The rows made reach the bottom of the view, or are every row.
        qreal bottom = 0;
        for (const QQuickItem *row : rows)
            bottom = std::max(bottom, row->y() + row->height());
        bool complete = result.made == result.rows
            || bottom >= view->property("contentY").toReal() + view->height();
        for (QQuickItem *row : rows) {
            const bool made = contentMade(row);
            if (!made)
                complete = false;
            if (made && row->property("web").toBool())
                ++result.webViews;
        }
        return complete;
    };
    bool done = false;
    while (!done || appMs() < settleMs) {
        const double cpuBefore = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double now = appMs();
        if (now - last > result.longestStallMs) {
            result.longestStallMs = now - last;
            result.longestStallCpuMs = threadCpuMs() - cpuBefore;
        }
        ++result.turns;
        if (now - last > frameMs)
            ++result.turnsOverAFrame;
        if (!done) {
            const qint64 looking = clock.nsecsElapsed();
            done = settled();
            lookingNs += clock.nsecsElapsed() - looking;
            if (done)
                result.ms = now;
        }
        last = appMs();
        if (now > 120000)
            break;
    }
    QObject::disconnect(window, &QQuickWindow::frameSwapped, window, nullptr);
    return result;
}

void printAgainst(const char *what, double ours, double reference, const char *referenceName, const char *unit)
{
    std::printf("%-58s %9.1f %s  reference %9.1f %s (%s)  ratio %6.2fx\n", what, ours, unit, reference, unit,
                referenceName, reference > 0 ? ours / reference : 0.0);
}

void printAppearance(const char *how, const Appearance &shown)
{
    std::printf("%s: %lld rows (%lld made near the view), %lld of them at the first frame, %lld at the first full "
                "screen, %d of %d turns over a frame\n",
                how, static_cast<long long>(shown.rows), static_cast<long long>(shown.made),
                static_cast<long long>(shown.rowsAtFirstFrame),
                static_cast<long long>(shown.rowsAtFirstScreen), shown.turnsOverAFrame, shown.turns);
    printAgainst("  first frame", shown.firstFrameMs, frameMs, "a frame", "ms");
    printAgainst("  first frame with a full screen of rows", shown.firstScreenMs, frameMs, "a frame", "ms");
    printAgainst("  longest turn of the event loop", shown.longestStallMs, frameMs, "a frame", "ms");
    printAgainst("  every row there, those near the view made", shown.ms, 1000, "the goal", "ms");
}

// The settled reply in the last window of `engine` scrolled from its top to its end a screen per
// frame, as a reader paging down does: every frame is a turn of the event loop, then the window laid
// out and drawn, timed together. Returns the mean and the worst frame.
std::pair<double, double> pageThrough(QQmlApplicationEngine &engine)
{
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constLast());
    auto *view = window->property("view").value<QQuickItem *>();
    // The list's length is an estimate from the rows it made, and its origin moves as it learns
    // the real heights: each step goes a screen down from where the list is, to its end.
    const auto end = [view] {
        return view->property("originY").toReal() + view->property("contentHeight").toReal() - view->height();
    };
    QList<double> frames;
    QElapsedTimer timer;
    // The window's first grab sets up the read back of its pixels, 20-60 ms the application never
    // spends on a scroll: paid before the first timed frame.
    (void)window->grabWindow();
    while (!view->property("atYEnd").toBool()) {
        const qreal from = view->property("contentY").toReal();
        timer.start();
        view->setProperty("contentY", std::min(from + view->height(), end()));
        drawFrame(*window);
        frames.append(double(timer.nsecsElapsed()) / 1e6);
        if (view->property("contentY").toReal() <= from)
            break;
    }
    if (frames.isEmpty())
        return {};
    return {std::accumulate(frames.cbegin(), frames.cend(), 0.0) / double(frames.size()),
            *std::max_element(frames.cbegin(), frames.cend())};
}

// The web engine's processes and memory with `count` rich blocks on screen, the blocks' views
// made and settled, against the tree before; the views are let go afterwards and their renderers
// waited for.
void richBlocks(int count, int settleMs)
{
    // The renderers of views let go earlier end first: only the first web view's page stays.
    QElapsedTimer settling;
    settling.start();
    while (testsupport::processTree().renderers > 1 && settling.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const testsupport::ProcessTree before = testsupport::processTree(true);
    QString rich;
    for (int i = 0; i < count; ++i)
        rich += u"| block | %1 |\n|---|---|\n| $x^%1$ | y |\n\n"_s.arg(i);
    {
        QQmlApplicationEngine engine;
        AppSetup::configureEngine(engine);
        // The blocks within the list's cache buffer of its view have theirs.
        const Appearance many = appear(engine, rich, settleMs);
        const testsupport::ProcessTree after = testsupport::processTree(true);
        std::printf("%d rich blocks: %lld web views, %d processes in the tree (%d before), %d renderers (%d before)\n",
                    count, static_cast<long long>(many.webViews), after.processes, before.processes,
                    after.renderers, before.renderers);
        printAgainst("  renderer processes", double(after.renderers), 4, "the pool's size", "  ");
        printAgainst("  PSS added, whole process tree", double(after.pssKb - before.pssKb) / 1024.0,
                     150.0 * count / 40, "150 MB per 40 blocks", "MB");
    }
    QElapsedTimer gone;
    gone.start();
    while (testsupport::processTree().renderers > before.renderers && gone.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// One block far beyond a screen, as a model can write it.
QString codeFence(qsizetype size)
{
    QString text = u"```cpp\n"_s;
    for (int i = 0; text.size() < size; ++i)
        text += u"    const auto value%1 = compute(input[%1], options); // step %1 of the run\n"_s.arg(i);
    return text + u"```\n"_s;
}

QString table(int rows)
{
    QString text = u"| Row | Name | Value |\n|---|---|---|\n"_s;
    for (int i = 0; i < rows; ++i)
        text += u"| %1 | item %1 | %2 |\n"_s.arg(i).arg(i * 7);
    return text;
}

constexpr double turnLimitMs = 100;

void largeBlock(const char *name, const QString &text, int settleMs)
{
    std::printf("%s: %lld characters\n", name, static_cast<long long>(text.size()));
    // A text this long is parsed on a worker thread; the first time also pays for fresh memory.
    const double firstParseMs = medianMs(1, [&] { (void)MarkdownBlock::parse(text); });
    std::printf("  parse: first %.2f ms, then %.2f ms (median of 5); every row at once: %.2f ms (median of 5)\n",
                firstParseMs, medianMs(5, [&] { (void)MarkdownBlock::parse(text); }),
                medianMs(5, [&] { (void)ReplyBlocksModel::rowsFor(text); }));
    for (const int how : {0, 1, 2}) {
        const bool madeWithText = how > 0;
        const bool inList = how == 2;
        QQmlApplicationEngine engine;
        AppSetup::configureEngine(engine);
        (void)ReplyWarmup::run(engine);
        const Appearance shown = appear(engine, text, settleMs, madeWithText, inList);
        std::printf("  %s: %lld rows, %d of %d turns over a frame\n",
                    inList ? "made with its text, in a list" : madeWithText ? "made with its text" : "set on a shown reply",
                    static_cast<long long>(shown.rows), shown.turnsOverAFrame, shown.turns);
        printAgainst("    longest turn of the event loop", shown.longestStallMs, turnLimitMs, "the limit", "ms");
        printAgainst("    GUI thread's processor time in that turn", shown.longestStallCpuMs, turnLimitMs, "the limit",
                     "ms");
        printAgainst("    first frame", shown.firstFrameMs, turnLimitMs, "the limit", "ms");
        printAgainst("    every row there, those near the view made", shown.ms, 1000, "a second", "ms");
    }
}

// A reply of 2 MB as models write them, made with its text in a list: the memory the whole
// process tree takes for it once it has settled, beside the text's own size.
void largeReply(int settleMs)
{
    const QString text = mixedReply(benchSize(2 * 1024 * 1024, 4096));
    const testsupport::ProcessTree before = testsupport::processTree(true);
    QQmlApplicationEngine engine;
    AppSetup::configureEngine(engine);
    (void)ReplyWarmup::run(engine);
    const Appearance shown = appear(engine, text, settleMs, true, true);
    const testsupport::ProcessTree after = testsupport::processTree(true);
    std::printf("a reply of 2 MB as models write them, in a list: %lld characters, %lld rows, %lld web views\n",
                static_cast<long long>(text.size()), static_cast<long long>(shown.rows),
                static_cast<long long>(shown.webViews));
    const double textMb = double(text.size() * qsizetype(sizeof(QChar))) / (1024.0 * 1024.0);
    printAgainst("  PSS added, whole process tree", double(after.pssKb - before.pssKb) / 1024.0, textMb,
                 "the text's own size", "MB");
    printAgainst("  longest turn of the event loop", shown.longestStallMs, turnLimitMs, "the limit", "ms");
    printAgainst("  GUI thread's processor time in that turn", shown.longestStallCpuMs, turnLimitMs, "the limit", "ms");
    printAgainst("  every row there, those near the view made", shown.ms, 1000, "a second", "ms");
}

void largeBlocks()
{
    largeBlock("a code fence of 5 MB", codeFence(benchSize(5 * 1024 * 1024, 4096)), benchSize(2000, 0));
    largeBlock("a paragraph of a megabyte of `*a `", u"*a "_s.repeated(benchSize(1024 * 1024, 4096) / 3),
               benchSize(2000, 0));
    {
        // The first web view of the process starts the web engine, a cost paid once.
        QQmlApplicationEngine engine;
        AppSetup::configureEngine(engine);
        (void)appear(engine, u"| a | b |\n|---|---|\n"_s, 0);
    }
    largeBlock("a table of 10,000 rows", table(benchSize(10000, 20)), benchSize(5000, 0));
    largeReply(benchSize(2000, 0));
}

// The event loop turned until `done` holds and `atLeastMs` have passed: its longest turn (`done`
// counted with the turn after it), and the time until `done` first held (-1 if not within a minute).
std::pair<double, double> turnUntil(const std::function<bool()> &done, int atLeastMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto ms = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    double longest = 0;
    double doneMs = -1;
    double last = 0;
    while ((doneMs < 0 || ms() < atLeastMs) && ms() < 60000) {
        last = ms();
        if (doneMs < 0 && done())
            doneMs = ms();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, ms() - last);
    }
    return {longest, doneMs};
}

// The first rich block of this process, a formula in a table, shown in a window after another
// window of the engine has shown a reply, as the application's has, and a few seconds later: with
// the web engine started ahead (`warm`) in the meantime, or not. Prints one line: the block's
// longest turn of the event loop, from its text to a few seconds after its page loaded, and for
// `warm` the longest turn of the start ahead over those seconds and the time until its page was
// gone.
void firstRichBlockOnce(bool warm)
{
    QQmlApplicationEngine engine;
    AppSetup::configureEngine(engine);
    (void)ReplyWarmup::run(engine);
    (void)appear(engine, u"A short reply."_s, 0);
    // Started in the first turn, as in a turn of the application's; the web engine's own work after
    // its start ends in these seconds, as it does in the application before a reply arrives.
    bool started = !warm;
    bool finished = !warm;
    const auto [startLongestMs, startMs] = turnUntil(
        [&] {
            if (!std::exchange(started, true) && !WebEngineWarmup::run(engine, [&finished] { finished = true; }))
                std::exit(1);
            return finished;
        },
        benchSize(3000, 0));
    const Appearance shown = appear(engine, u"| a | $x^2$ |\n|---|---|\n| b | $\\sqrt{y}$ |\n"_s, benchSize(3000, 500));
    std::printf("first-rich-block %.2f %.2f %.2f %lld\n", shown.longestStallMs, startLongestMs, startMs,
                static_cast<long long>(shown.webViews));
}

// Starts of this program, cold and warm in turn; prints the ranges and medians of each figure.
void firstRichBlock()
{
    const int runs = benchSize(5, 1);
    QList<double> cold;
    QList<double> warm;
    QList<double> startLongest;
    QList<double> start;
    for (int i = 0; i < runs; ++i) {
        for (const bool warmed : {false, true}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {u"--first-rich-block-once"_s, warmed ? u"warm"_s : u"cold"_s});
            child.waitForFinished(120000);
            const QByteArray output = child.readAllStandardOutput();
            const qsizetype at = output.indexOf("first-rich-block ");
            const QList<QByteArray> fields
                = at < 0 ? QList<QByteArray>() : output.mid(at).split('\n').constFirst().split(' ');
            if (fields.size() < 5 || fields.at(4).toInt() < 1 || (warmed && fields.at(3).toDouble() < 0)) {
                std::fprintf(stderr, "a start showed no rich block, or its start ahead never ended\n");
                std::exit(1);
            }
            (warmed ? warm : cold).append(fields.at(1).toDouble());
            if (warmed) {
                startLongest.append(fields.at(2).toDouble());
                start.append(fields.at(3).toDouble());
            }
        }
    }
    const auto range = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        return QString::asprintf("%7.1f .. %7.1f ms, median %7.1f ms", values.constFirst(), values.constLast(),
                                 values.at(values.size() / 2));
    };
    std::printf("first rich block of a process, longest turn of the event loop, %d starts each (limit 50 ms):\n", runs);
    std::printf("  web engine cold (reference)        %s\n", qPrintable(range(cold)));
    std::printf("  after the start ahead              %s\n", qPrintable(range(warm)));
    std::printf("the start ahead, made while the model answers the first request:\n");
    std::printf("  its longest turn                   %s\n", qPrintable(range(startLongest)));
    std::printf("  until its page is gone             %s\n", qPrintable(range(start)));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype once = arguments.indexOf(u"--first-rich-block-once"_s); once >= 0) {
        firstRichBlockOnce(arguments.value(once + 1) == u"warm"_s);
        return 0;
    }
    if (arguments.contains(u"--first-rich-block"_s)) {
        firstRichBlock();
        return 0;
    }
    // With "--large-blocks", only the single large blocks.
    if (QCoreApplication::arguments().contains(u"--large-blocks"_s)) {
        largeBlocks();
        return 0;
    }

    const QString reply = mixedReply(benchSize(100 * 1024, 2 * 1024));
    std::printf("reply: %lld characters\n", static_cast<long long>(reply.size()));
    std::printf("parse:      %8.2f ms (median of 20)\n",
                medianMs(benchSize(20, 1), [&] { (void)MarkdownBlock::parse(reply); }));
    std::printf("row build:  %8.2f ms (median of 20, parse included)\n",
                medianMs(benchSize(20, 1), [&] { (void)ReplyBlocksModel::rowsFor(reply); }));

    // The first web view of the process starts the web engine: a cost paid once, measured apart.
    QQmlApplicationEngine warmEngine;
    AppSetup::configureEngine(warmEngine);
    const Appearance warm = appear(warmEngine, u"| a | b |\n|---|---|\n"_s, 0);
    std::printf("first web view of the process: %.2f ms\n", warm.longestStallMs);

    // The application makes a reply of each native row kind once its window has drawn its first
    // frame, so the first reply it shows does not pay for making them the first time: a cost paid
    // once per engine, measured apart.
    const auto warmedUp = [](QQmlEngine &engine) {
        QElapsedTimer timer;
        timer.start();
        if (!ReplyWarmup::run(engine))
            std::exit(1);
        return double(timer.nsecsElapsed()) / 1e6;
    };
    {
        QQmlApplicationEngine engine;
        AppSetup::configureEngine(engine);
        std::printf("row kinds made once after the window's first frame: %.2f ms\n", warmedUp(engine));
        printAppearance("reply set on a shown reply", appear(engine, reply, 0));
    }
    {
        QQmlApplicationEngine engine;
        AppSetup::configureEngine(engine);
        (void)warmedUp(engine);
        printAppearance("reply made with its text", appear(engine, reply, 0, true));
        const auto [meanMs, worstMs] = pageThrough(engine);
        std::printf("paging down through the reply, a screen a frame\n");
        printAgainst("  mean frame", meanMs, frameMs, "a frame", "ms");
        printAgainst("  worst frame", worstMs, frameMs, "a frame", "ms");
    }

    for (const int count : {1, 10, 40})
        richBlocks(benchSize(count, std::min(count, 2)), benchSize(5000, 0));
    largeBlocks();
    return 0;
}
