// How a long reply appears: parse, row building and delegate creation for a 100 kB mixed
// reply, the longest stall of the main thread while it appears, and memory with 200 rich blocks.
// A timed binary; run it from a plain (not sanitized) build: build/bench/rendering/reply_view_bench
#include "app/AppSetup.h"
#include "rendering/MarkdownBlock.h"
#include "rendering/ReplyBlocksModel.h"
#include "BenchSize.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(VantryPlugin)

using namespace Qt::StringLiterals;

namespace {

// About 100 kB of what models write: prose with inline styles, lists, code, tables and math.
QString mixedReply(qsizetype size)
{
    const QStringList pieces{
        u"## Section\n"_s,
        u"A paragraph with **bold**, *italic*, `code` and a [link](https://example.com). It goes on for a "
        "while so that the line wraps in the reply view, as answers do.\nA second line of the paragraph.\n\n"_s,
        u"- First point with *emphasis*\n- Second point\n- Third point\n\n"_s,
        u"1. One\n2. Two\n3. Three\n\n"_s,
        u"```python\nfor i in range(10):\n    print(i * i)\n```\n"_s,
        u"| Name | Value |\n|---|---|\n| a | 1 |\n| b | 2 |\n\n"_s,
        u"$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$\n"_s,
        u"---\n"_s,
    };
    QString text;
    for (qsizetype i = 0; text.size() < size; ++i)
        text += pieces.at(i % pieces.size());
    return text;
}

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

long rssKb(pid_t pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').at(0).toLong();
    }
    return 0;
}

// This process and the web engine's processes it started.
long totalRssKb()
{
    long total = rssKb(getpid());
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid || pid == getpid())
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == getpid())
            total += rssKb(pid);
    }
    return total;
}

// Every row of the reply in the window.
QList<QQuickItem *> blockRows(QQuickItem *root)
{
    QList<QQuickItem *> rows;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (QLatin1StringView(item->metaObject()->className()).startsWith("BlockRow_QMLTYPE_"_L1))
            rows.append(item);
        else
            pending.append(item->childItems());
    }
    return rows;
}

// Loads a reply into a list and turns the event loop until every row is there and every row
// that makes its content has it, noting the longest turn of the loop: the longest time the window
// could not draw.
struct Appearance {
    double ms = 0;
    double longestStallMs = 0;
    int turns = 0;
    int turnsOverAFrame = 0;
    qsizetype rows = 0;
    qsizetype webViews = 0;
};

Appearance appear(QQmlApplicationEngine &engine, const QString &text, int settleMs)
{
    engine.loadData(R"(
        import QtQuick
        import Vantry
        Window {
            property alias reply: reply
            width: 700; height: 900; visible: true
            Flickable { id: view; anchors.fill: parent; contentHeight: reply.height
                MarkdownText { id: reply; width: 680; raw: ""; viewport: view } }
        }
    )");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constLast());
    auto *reply = window->property("reply").value<QQuickItem *>();
    while (!window->isExposed())
        QCoreApplication::processEvents();
    Appearance result;
    QElapsedTimer clock;
    clock.start();
    reply->setProperty("raw", text);
    qint64 last = clock.elapsed();
    result.longestStallMs = double(last); // the parse and the first slice
    const auto settled = [&] {
        if (reply->property("building").toBool())
            return false;
        const QList<QQuickItem *> rows = blockRows(reply);
        result.rows = rows.size();
        result.webViews = 0;
        bool complete = true;
        for (QQuickItem *row : rows) {
            const bool made = row->property("item").value<QQuickItem *>() != nullptr;
            if (row->property("near").toBool() && !made)
                complete = false;
            if (made && row->property("web").toBool())
                ++result.webViews;
        }
        return complete;
    };
    bool done = false;
    while (!done || clock.elapsed() < settleMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 now = clock.elapsed();
        result.longestStallMs = std::max(result.longestStallMs, double(now - last));
        ++result.turns;
        if (double(now - last) > 16.7)
            ++result.turnsOverAFrame;
        last = now;
        if (!done && settled()) {
            done = true;
            result.ms = double(now);
        }
        if (now > 120000)
            break;
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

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

    QQmlApplicationEngine engine;
    AppSetup::configureEngine(engine);
    const Appearance shown = appear(engine, reply, 0);
    std::printf("delegates:  %8.2f ms until all %lld rows are there and those near the view made\n", shown.ms,
                static_cast<long long>(shown.rows));
    std::printf("stall:      %8.2f ms longest turn of the event loop while it appeared (a frame is 16.7 ms);"
                " %d of %d turns over a frame\n",
                shown.longestStallMs, shown.turnsOverAFrame, shown.turns);

    const long before = totalRssKb();
    QString rich;
    for (int i = 0; i < benchSize(200, 3); ++i)
        rich += u"| block | %1 |\n|---|---|\n| $x^%1$ | y |\n\n"_s.arg(i);
    QQmlApplicationEngine richEngine;
    AppSetup::configureEngine(richEngine);
    const Appearance many = appear(richEngine, rich, benchSize(10000, 0));
    const long after = totalRssKb();
    std::printf("memory:     %8.1f MB more with 200 rich blocks (%lld web views made, near the view only)\n",
                double(after - before) / 1024.0, static_cast<long long>(many.webViews));
    return 0;
}
