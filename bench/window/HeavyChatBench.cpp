// Heavy chats in the real chat window, offscreen: a user's message alone, a reply alone, and both,
// of each of three hostile texts (a megabyte of `*a ` runs, one code fence of 5 MB, 100,000 `[`).
// Chats open as a click on their history row opens them, at their end. For each: the longest turn
// of the event loop (the time the window could not answer) from opening the chat until its end is
// shown and the list is at rest, then the longest turn on the way to its top, gone to as the user
// goes there (Home, in the empty composer) until the list is at rest at its top, which is checked
// to hold; the memory the process grew by while it is shown, and what is left of that once a
// small chat is open in its place, with the longest turn while that one opens. Beside them the
// floor: Qt's own layout of one screen of the same text (a plain wrapped TextEdit of the first
// 8,000 characters) in a bare window, its longest turn and the memory it adds. The loop waits for
// events between turns, and a turn is timed in the GUI thread's own time. Every subject runs in a
// process of its own, so none inherits another's freed memory. A timed binary; run it from a
// plain (not sanitized) build.
#include "ChatWindowBench.h"
#include "ViewModelServices.h"

#include "access/OwnKeyRouting.h"
#include "app/AppSetup.h"
#include "window/ChatWindowState.h"
#include "window/MessageBlocksModel.h"

#include "BenchSize.h"
#include "Clocks.h"
#include "DrawnFrame.h"
#include "LoopTurns.h"
#include "ProcessMemory.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr double stallLimitMs = 250;
constexpr double textTimesLimit = 10;
// What may stay of a chat after it is left: a few MB the process keeps of any chat it showed.
constexpr double leftLimitMb = 10;
// One screen of text, as the floor lays it out.
constexpr qsizetype screenCharacters = 8000;

struct Text {
    const char *name;
    QString (*make)();
};

QString starRuns()
{
    return u"*a "_s.repeated(benchSize(1024 * 1024, 8192) / 3);
}

QString codeFence()
{
    const QString line = u"    const auto value = compute(input[index], options); // one step of a long run\n"_s;
    return u"```cpp\n"_s + line.repeated(benchSize(5 * 1024 * 1024, 16384) / int(line.size())) + u"```"_s;
}

QString brackets()
{
    return QString(benchSize(100000, 2000), u'[');
}

const Text texts[] = {
    {"a megabyte of `*a ` runs", starRuns},
    {"one code fence of 5 MB", codeFence},
    {"100,000 `[`", brackets},
};

enum class Subject { User, Reply, Both, Floor };
const char *const subjectNames[] = {"user message", "reply", "user message and reply", "floor"};

struct Figures {
    double stallMs = 0;
    double topStallMs = 0;
    double shownMb = 0;
    double peakMb = 0;
    double leftMb = 0;
    double leavingStallMs = 0;
    // Where the first row's top was, from the list's top, once the list had gone to its top and
    // after the memory was read there: the list stays at its top.
    double topRowAtGone = 0;
    double topRowAfter = 0;
};

void printFigures(const Figures &f)
{
    std::printf("%f %f %f %f %f %f %f %f\n", f.stallMs, f.topStallMs, f.shownMb, f.peakMb, f.leftMb, f.leavingStallMs,
                f.topRowAtGone, f.topRowAfter);
}

int runFloor(const QString &text)
{
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window {
            property alias field: field
            width: 1000; height: 800; visible: true
            TextEdit {
                id: field
                x: 24; width: 952
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                font.pixelSize: 15
            }
        }
    )");
    auto *window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    auto *field = window ? window->property("field").value<QQuickItem *>() : nullptr;
    if (!field)
        return 1;
    drawFrame(*window);
    loopturns::until(benchSize(300, 20), [] { return true; });
    const double before = processmemory::residentMb();
    processmemory::resetPeak();
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    field->setProperty("text", text.left(screenCharacters));
    // The setting's own time first: the loop after it is not part of it.
    figures.stallMs = ms(timer);
    figures.stallMs = std::max(figures.stallMs, loopturns::until(benchSize(1000, 50), [] { return true; }));
    figures.shownMb = processmemory::residentMb() - before;
    figures.peakMb = processmemory::peakResidentMb() - before;
    field->setProperty("text", QString());
    loopturns::until(benchSize(1000, 50), [] { return true; });
    figures.leftMb = processmemory::residentMb() - before;
    printFigures(figures);
    return 0;
}

// Opens a chat as a click on its history row does: the window's sidebar selection, set from the
// event loop (what the list lets go then is deleted by the loop, as in the application).
void openChat(ChatWindowState &state, const QUuid &id)
{
    QMetaObject::invokeMethod(&state, [&state, id] { state.setSidebarSelection(id); }, Qt::QueuedConnection);
}

int runChat(const QString &text, Subject subject, const QTemporaryDir &home)
{
    ViewModelServices services(home);
    TerminalChatStore terminalChats(services.defaults);
    QList<ChatMessage> heavy;
    heavy.append(ChatMessage(MessageRole::User, subject == Subject::Reply ? u"Show me."_s : text));
    ChatMessage reply(MessageRole::Assistant, subject == Subject::User ? u"Seen."_s : text);
    reply.respondingModel = AIModel::GptOSS120B;
    heavy.append(reply);
    Conversation heavyChat;
    heavyChat.title = u"Heavy"_s;
    heavyChat.messages = heavy;
    Conversation smallChat;
    smallChat.title = u"Small"_s;
    smallChat.messages = {ChatMessage(MessageRole::User, u"Hello"_s), ChatMessage(MessageRole::Assistant, u"Hi."_s)};
    {
        ChatStore store(nullptr, false, services.storeServices);
        store.save(heavyChat, ChatKind::Chat);
        store.save(smallChat, ChatKind::Chat);
    }

    ChatWindowState state(std::make_unique<ChatViewModel>(services.with(terminalChats)), OwnKeyRouting::shared(),
                          u"https://vantry.example"_s);
    ChatViewModel &viewModel = state.viewModel();
    const std::unique_ptr<QQuickView> shown = chatwindowbench::showWarm(state);
    if (!shown)
        return 1;
    QQuickView &view = *shown;
    auto *list = view.rootObject()->findChild<QQuickItem *>(u"messageList"_s);
    auto *field = view.rootObject()->findChild<QQuickItem *>(u"composerField"_s);
    if (!list || !field)
        return 1;
    const auto row = [list](int index) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
        return item;
    };
    const auto atRest = [list] {
        return !list->property("scrolling").toBool() && !list->property("moving").toBool();
    };
    // Its last row made, its bottom at the list's bottom (or the chat shorter than the list).
    const auto atEnd = [&] {
        QQuickItem *last = row(list->property("count").toInt() - 1);
        if (!last || !atRest())
            return false;
        const qreal bottom = last->mapToItem(list, QPointF(0, last->height())).y();
        return std::abs(bottom - list->height()) <= 1 || list->property("atYBeginning").toBool();
    };
    // Where the first row's top is below the list's top; none while it is not made.
    const auto firstRowTop = [&]() -> std::optional<qreal> {
        QQuickItem *first = row(0);
        if (!first)
            return std::nullopt;
        return first->mapToItem(list, QPointF(0, 0)).y();
    };
    const auto atTop = [&] {
        return atRest() && list->property("atYBeginning").toBool() && firstRowTop().has_value();
    };
    const auto opened = [&](const QUuid &id) {
        return viewModel.currentConversationID() == id && atEnd();
    };
    // The small chat first, so what any chat costs is in the starting figure.
    openChat(state, smallChat.id);
    loopturns::until(benchSize(1000, 50), [&] { return opened(smallChat.id); });
    const double before = processmemory::residentMb();
    processmemory::resetPeak();

    Figures figures;
    openChat(state, heavyChat.id);
    figures.stallMs = loopturns::until(benchSize(3000, 100), [&] { return opened(heavyChat.id); });
    // To the top as the user goes there: Home, typed in the empty composer.
    field->forceActiveFocus();
    QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier));
    QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Home, Qt::NoModifier));
    figures.topStallMs = loopturns::until(benchSize(1000, 50), atTop);
    figures.topRowAtGone = firstRowTop().value_or(-1);
    figures.shownMb = processmemory::residentMb() - before;
    figures.peakMb = processmemory::peakResidentMb() - before;
    loopturns::until(benchSize(500, 20), [] { return true; });
    figures.topRowAfter = atTop() ? firstRowTop().value_or(-1) : -1;

    openChat(state, smallChat.id);
    figures.leavingStallMs = loopturns::until(benchSize(2000, 100), [&] { return opened(smallChat.id); });
    figures.leftMb = processmemory::residentMb() - before;
    printFigures(figures);
    return 0;
}

// Runs this program for one text and one subject, and reads its figures.
std::optional<Figures> measured(int text, Subject subject)
{
    const auto f = chatwindowbench::childFigures({QString::number(text), QString::number(int(subject))}, 8);
    if (!f)
        return std::nullopt;
    return Figures{f->at(0), f->at(1), f->at(2), f->at(3), f->at(4), f->at(5), f->at(6), f->at(7)};
}

void printRow(const char *what, double ours, double floor, double limit, const char *unit)
{
    std::printf("    %-34s %9.1f %s  floor %8.1f %s  ratio %7.2fx  %s %.1f %s\n", what, ours, unit, floor, unit,
                floor > 0 ? ours / floor : 0.0, ours <= limit ? "under" : "OVER", limit, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // A child run: one text, one subject.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3) {
        const int text = arguments.at(1).toInt();
        const int subject = arguments.at(2).toInt();
        if (text < 0 || text >= int(std::size(texts)) || subject < 0 || subject > int(Subject::Floor))
            return 1;
        const QString content = texts[text].make();
        return Subject(subject) == Subject::Floor ? runFloor(content) : runChat(content, Subject(subject), home);
    }

    std::printf("Heavy chats, window 1000 x 800; a stall is the longest turn of the event loop (in the GUI thread's "
                "own time), from opening the chat until its end is shown at rest, and from Home until its top is; "
                "memory over a small chat open before it\n");
    int status = 0;
    for (int text = 0; text < int(std::size(texts)); ++text) {
        const QString content = texts[text].make();
        const double textMb = double(content.toUtf8().size()) / (1024.0 * 1024.0);
        std::printf("%s (%.2f MB):\n", texts[text].name, textMb);
        const auto floor = measured(text, Subject::Floor);
        if (!floor) {
            std::fprintf(stderr, "%s: the floor's run failed\n", texts[text].name);
            status = 1;
            continue;
        }
        for (const Subject subject : {Subject::User, Subject::Reply, Subject::Both}) {
            const auto ours = measured(text, subject);
            if (!ours) {
                std::fprintf(stderr, "%s, %s: a run failed\n", texts[text].name, subjectNames[int(subject)]);
                status = 1;
                continue;
            }
            // The text once per message that holds it.
            const double shownLimit = textTimesLimit * textMb * (subject == Subject::Both ? 2 : 1);
            std::printf("  %s:\n", subjectNames[int(subject)]);
            // The state the figures below are of: the list at its top, and staying there.
            const bool top = ours->topRowAtGone >= 0 && ours->topRowAfter == ours->topRowAtGone;
            std::printf("    at its top after Home: %s (its first row %.0f px below the list's top, then %.0f px)\n",
                        top ? "yes" : "NO", ours->topRowAtGone, ours->topRowAfter);
            if (!top)
                status = 1;
            printRow("longest stall opening at its end", ours->stallMs, floor->stallMs, stallLimitMs, "ms");
            printRow("longest stall on the way to its top", ours->topStallMs, floor->stallMs, stallLimitMs, "ms");
            printRow("memory while shown", ours->shownMb, floor->shownMb, shownLimit, "MB");
            printRow("memory at its highest", ours->peakMb, floor->peakMb, shownLimit, "MB");
            printRow("memory after it is left", ours->leftMb, floor->leftMb, leftLimitMb, "MB");
            printRow("longest stall leaving it", ours->leavingStallMs, floor->stallMs, stallLimitMs, "ms");
        }
    }
    return status;
}
