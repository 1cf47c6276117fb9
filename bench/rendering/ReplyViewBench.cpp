// How a long reply appears: parse, row building and delegate creation for a 100 kB mixed
// reply, the longest stall of the main thread while it appears, and memory with 200 rich blocks.
// A timed binary; run it from a plain (not sanitized) build: build/bench/rendering/reply_view_bench
#include "app/AppSetup.h"
#include "rendering/MarkdownBlock.h"
#include "rendering/ReplyBlocksModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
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

// Loads a reply into a window and measures until every row holds its content, noting the
// longest time the event loop did not turn.
struct Appearance {
    double ms = 0;
    double longestStallMs = 0;
    int rows = 0;
};

Appearance appear(QQmlApplicationEngine &engine, const QString &text, bool waitForWebViews)
{
    engine.setInitialProperties({{u"raw"_s, text}});
    QElapsedTimer clock;
    clock.start();
    engine.loadData(R"(
        import QtQuick
        import Vantry
        Window {
            id: w
            required property string raw
            property alias reply: reply
            width: 700; height: 900; visible: true
            Flickable { id: view; anchors.fill: parent; contentHeight: reply.height
                MarkdownText { id: reply; width: 680; raw: w.raw; viewport: view } }
        }
    )");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constLast());
    auto *reply = window->property("reply").value<QQuickItem *>();
    Appearance result;
    qint64 last = clock.elapsed();
    const auto settled = [&] {
        int rows = 0;
        bool pending = false;
        for (QQuickItem *child : reply->childItems()) {
            if (!child->property("content").isValid())
                continue;
            ++rows;
            const QVariant near = child->property("near");
            if (near.toBool() && child->implicitHeight() <= child->property("spacing").toInt())
                pending = true;
        }
        result.rows = rows;
        return rows > 0 && !pending;
    };
    while (!settled() || (waitForWebViews && clock.elapsed() < 15000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = clock.elapsed();
        result.longestStallMs = std::max(result.longestStallMs, double(now - last));
        last = now;
        if (now > 60000)
            break;
    }
    result.ms = double(clock.elapsed());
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

    const QString reply = mixedReply(100 * 1024);
    std::printf("reply: %lld characters\n", static_cast<long long>(reply.size()));
    std::printf("parse:      %8.2f ms (median of 20)\n",
                medianMs(20, [&] { (void)MarkdownBlock::parse(reply); }));
    std::printf("row build:  %8.2f ms (median of 20, parse included)\n",
                medianMs(20, [&] { (void)ReplyBlocksModel::rowsFor(reply); }));

    QQmlApplicationEngine engine;
    AppSetup::configureEngine(engine);
    const Appearance shown = appear(engine, reply, false);
    std::printf("delegates:  %8.2f ms until %d rows hold their content\n", shown.ms, shown.rows);
    std::printf("stall:      %8.2f ms longest main-thread stall while it appeared\n", shown.longestStallMs);

    const long before = totalRssKb();
    QString rich;
    for (int i = 0; i < 200; ++i)
        rich += u"| block | %1 |\n|---|---|\n| $x^%1$ | y |\n\n"_s.arg(i);
    QQmlApplicationEngine richEngine;
    AppSetup::configureEngine(richEngine);
    const Appearance many = appear(richEngine, rich, true);
    const long after = totalRssKb();
    std::printf("memory:     %8.1f MB more with 200 rich blocks (%d rows, web views near the viewport only)\n",
                double(after - before) / 1024.0, many.rows);
    return 0;
}
