// The message list over a conversation of 2,000 messages in the real chat window, offscreen: the
// time to open it (rows filled and the first rows drawn), to take one appended message, to take
// one changed text, to make one row of each kind, and each frame while the list is flicked from
// the bottom to the top, beside a plain ListView of the same texts flicked the same way in the
// same run. A frame here is the list moved by a step, one turn of the event loop (so rows made
// by incubation and Markdown built in slices come in as they would), laid out, drawn and read
// back.
#include "ChatWindowBench.h"
#include "LongConversation.h"
#include "ViewModelServices.h"

#include "access/OwnKeyRouting.h"
#include "app/AppSetup.h"
#include "window/ChatWindowState.h"

#include "BenchSize.h"
#include "Clocks.h"
#include "DrawnFrame.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {
using namespace LongConversation;

struct Flick {
    qsizetype frames = 0;
    double meanMs = 0;
    double worstMs = 0;
    double worstCpuMs = 0;
};

// Flicks a list from the bottom to the top, a step per frame as a quick flick moves.
Flick flick(QQuickWindow &view, QQuickItem *list)
{
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    drawFrame(view);
    // The reader turns the wheel up a notch first, so a list that keeps its end shown lets it go.
    const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    QWheelEvent wheel(middle, view.mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    wheel.setTimestamp(ulong(QDateTime::currentMSecsSinceEpoch()));
    QCoreApplication::sendEvent(&view, &wheel);
    drawFrame(view);
    QList<double> frames;
    double worstCpu = 0;
    const qreal step = 120;
    QElapsedTimer timer;
    for (int guard = 0; guard < 20000; ++guard) {
        const qreal top = list->property("originY").toReal();
        const qreal y = list->property("contentY").toReal();
        if (y <= top)
            break;
        const double cpuBefore = threadCpuMs();
        timer.restart();
        list->setProperty("contentY", std::max(top, y - step));
        drawFrame(view);
        frames.append(ms(timer));
        worstCpu = std::max(worstCpu, threadCpuMs() - cpuBefore);
    }
    Flick result;
    result.worstCpuMs = worstCpu;
    result.frames = frames.size();
    result.meanMs = std::accumulate(frames.begin(), frames.end(), 0.0) / std::max<qsizetype>(1, frames.size());
    result.worstMs = frames.isEmpty() ? 0 : *std::max_element(frames.begin(), frames.end());
    return result;
}

// The yardstick: a plain ListView of the same texts, as plain wrapped text, in a window of the
// same size.
Flick plainListFlick(const QList<ChatMessage> &messages)
{
    QStringList texts;
    for (const ChatMessage &message : messages)
        texts.append(message.content);
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{u"texts"_s, texts}});
    engine.loadData(R"(
        import QtQuick
        Window {
            required property var texts
            property alias list: list
            width: 1000; height: 800; visible: true
            ListView {
                id: list
                anchors.fill: parent
                spacing: 20
                model: texts
                delegate: Text {
                    required property string modelData
                    width: ListView.view.width - 48
                    x: 24
                    wrapMode: Text.Wrap
                    text: modelData
                }
            }
        }
    )");
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window) {
        std::fprintf(stderr, "the plain list could not be made\n");
        return {};
    }
    drawFrame(*window);
    return flick(*window, window->property("list").value<QQuickItem *>());
}

void report(const char *what, double milliseconds)
{
    std::printf("%-44s %9.2f ms\n", what, milliseconds);
}

// Makes `count` rows of one kind from its QML file and gives the mean time per row.
double rowCreation(QQmlEngine &engine, QQuickItem *parent, const QString &type, const QVariantMap &properties,
                   int count)
{
    QQmlComponent component(&engine, QUrl(u"qrc:/qt/qml/Vantry/"_s + type + u".qml"_s));
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        QObject *row = component.createWithInitialProperties(properties);
        auto *item = qobject_cast<QQuickItem *>(row);
        if (!item) {
            std::fprintf(stderr, "%s: no row made: %s\n", qPrintable(type), qPrintable(component.errorString()));
            delete row;
            return -1;
        }
        item->setParentItem(parent);
        item->setWidth(parent->width());
        (void)item->implicitHeight();
        delete row;
    }
    return ms(timer) / count;
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);
    // The figures reach a pipe even when a later step fails.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    ViewModelServices services(home);
    TerminalChatStore terminalChats(services.defaults);

    const Conversation stored = saved(services.storeServices);

    ChatWindowState state(std::make_unique<ChatViewModel>(services.with(terminalChats)),
                          OwnKeyRouting::shared(), u"https://vantry.example"_s);
    ChatViewModel &viewModel = state.viewModel();

    const std::unique_ptr<QQuickView> shown = chatwindowbench::showWarm(state);
    if (!shown)
        return 1;
    QQuickView &view = *shown;
    auto *list = view.rootObject()->findChild<QQuickItem *>(u"messageList"_s);

    std::printf("Message list, %d messages, window 1000 x 800\n", messageCount);
    QElapsedTimer timer;
    timer.start();
    viewModel.select(stored.id);
    const double fill = ms(timer);
    drawFrame(view);
    report("open: rows filled (from the store)", fill);
    report("open: rows filled and first rows drawn", ms(timer));
    // Let the scroll to the last row end.
    const auto settle = [&view] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < benchSize(400, 20))
            drawFrame(view);
    };
    settle();

    timer.restart();
    viewModel.deliver(ChatMessage(MessageRole::User, u"One more question"_s), stored.id);
    drawFrame(view);
    report("one message appended, drawn", ms(timer));

    // The last reply's text grows, as a streamed reply does.
    QList<ChatMessage> edited = viewModel.messages();
    edited[edited.size() - 2].content += u" Now longer, with another sentence."_s;
    timer.restart();
    state.messages()->apply(edited);
    drawFrame(view);
    report("one text changed, drawn", ms(timer));

    // The scroll to the appended message ends before the flick, so the two do not fight.
    settle();
    const Flick ours = flick(view, list);
    const Flick plain = plainListFlick(stored.messages);
    std::printf("%-44s %9lld (plain list %lld)\n", "flick: frames", static_cast<long long>(ours.frames),
                static_cast<long long>(plain.frames));
    std::printf("%-44s %9.2f ms  plain ListView %9.2f ms  ratio %6.2fx\n", "flick: mean frame", ours.meanMs,
                plain.meanMs, plain.meanMs > 0 ? ours.meanMs / plain.meanMs : 0.0);
    std::printf("%-44s %9.2f ms  plain ListView %9.2f ms  ratio %6.2fx\n", "flick: worst frame", ours.worstMs,
                plain.worstMs, plain.worstMs > 0 ? ours.worstMs / plain.worstMs : 0.0);
    std::printf("%-44s %9.2f ms  plain ListView %9.2f ms  ratio %6.2fx\n", "flick: worst frame, thread CPU",
                ours.worstCpuMs, plain.worstCpuMs, plain.worstCpuMs > 0 ? ours.worstCpuMs / plain.worstCpuMs : 0.0);

    QQuickItem *parent = list;
    const int rows = benchSize(100, 2);
    // A row that cannot be made fails the run.
    int status = 0;
    const auto rowMade = [&status](const char *what, double milliseconds) {
        report(what, milliseconds);
        if (milliseconds < 0)
            status = 1;
    };
    rowMade("row made: user bubble",
            rowCreation(*view.engine(), parent, u"UserMessageRow"_s,
                        {{u"plainText"_s, u"A question of one line"_s},
                         {u"attachments"_s, QStringList()},
                         {u"joinsAbove"_s, false},
                         {u"joinsBelow"_s, false}},
                        rows));
    rowMade("row made: reply's head",
            rowCreation(*view.engine(), parent, u"ReplyHead"_s,
                        {{u"badgeText"_s, u"OpenAI \u00B7 ChatGPT oss 120b"_s},
                         {u"model"_s, u"openai/gpt-oss-120b"_s},
                         {u"imageFilename"_s, QString()},
                         {u"videoFilename"_s, QString()}},
                        rows));
    rowMade("row made: local user line",
            rowCreation(*view.engine(), parent, u"LocalUserLine"_s, {{u"content"_s, u"/diagnostics"_s}}, rows));
    rowMade("row made: local reply",
            rowCreation(*view.engine(), parent, u"LocalReplyRow"_s, {{u"content"_s, reply(1)}}, rows));
    // Rows the engine is still making when it goes would be made into a deleted engine.
    QQmlIncubationController *incubation = view.engine()->incubationController();
    for (int guard = 0; incubation && incubation->incubatingObjectCount() > 0 && guard < 100000; ++guard) {
        app.processEvents();
        incubation->incubateFor(5);
    }
    return status;
}
