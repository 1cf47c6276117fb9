// A 2 MB paste into the composer of the real chat window, offscreen, and keys typed after it,
// beside the yardstick: a plain TextArea in a ScrollView of the same width taking the same paste
// and keys. For each: the longest turn of the event loop while a key is taken and drawn, and how
// much the process grew for the text. Once with text in lines, as code or a log is, and once with
// one line, as minified text is; then 5 MB on one line, beside the plain TextArea taking 5 MB in
// lines (on one line it would take it minutes). Then what the field's edit history keeps: a fence
// of 5 MB pasted and deleted again eight times, and then another chat. The loop waits for events
// between turns, and a turn is timed in the GUI thread's own time. Each subject runs in a process
// of its own, so neither inherits the other's freed memory. A timed binary; run it from a plain
// (not sanitized) build.
#include "ChatWindowBench.h"
#include "ViewModelServices.h"

#include "access/OwnKeyRouting.h"
#include "app/AppSetup.h"
#include "window/ChatWindowState.h"

#include "BenchSize.h"
#include "Clocks.h"
#include "LoopTurns.h"
#include "ProcessMemory.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const qsizetype pasteSize = benchSize(2 * 1024 * 1024, 4 * 1024);
const qsizetype largePasteSize = benchSize(5 * 1024 * 1024, 8 * 1024);
const int keyCount = benchSize(20, 2);
constexpr double keyLimitMs = 50;
constexpr double memoryLimitMb = 100;
constexpr double pasteLimitMs = 1000;
// What the field may keep of texts pasted and deleted again: its edit history is bounded.
constexpr double keptLimitMb = 30;

const QString logLine = u"A line of a pasted log or source file, about eighty characters long.\n"_s;
const QString longLineWords = u"words of one long line with no break "_s;

struct PasteShape {
    const char *name;
    QString piece;
    qsizetype size;
    // What the plain TextArea takes in its place.
    QString referencePiece;
};
const PasteShape pasteShapes[] = {
    {"lines", logLine, pasteSize, logLine},
    {"one line", longLineWords, pasteSize, longLineWords},
    {"one line of 5 MB (the plain TextArea: 5 MB in lines)", longLineWords, largePasteSize, logLine},
};

QString pasteText(const QString &piece, qsizetype size)
{
    QString text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}

// What one subject did with one paste.
struct Typing {
    double pasteMs = 0;
    double pasteTurnMs = 0;
    double worstKeyTurnMs = 0;
    double medianKeyTurnMs = 0;
    double peakMb = 0;
    double afterMb = 0;
};

// Hands `events` to the window as the keyboard does, then turns the event loop, waiting for
// events, until the text holds `expectedLength` characters (`length` reads it: the field's own
// may count breaks of its own between pieces of a line) and a frame has been drawn since, and
// then until the loop has nothing left to do. Gives the whole time and the longest single turn.
std::pair<double, double> deliver(QQuickWindow &window, const std::function<qsizetype()> &length,
                                  std::initializer_list<QKeyEvent *> events, qsizetype expectedLength)
{
    bool drawn = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (length() == expectedLength)
            drawn = true;
    });
    QElapsedTimer whole;
    whole.start();
    for (QKeyEvent *event : events)
        QCoreApplication::postEvent(&window, event);
    const loopturns::Wake limit(600000);
    double longest = 0;
    int idleTurns = 0;
    while (!drawn || idleTurns < 2) {
        // Once drawn, what is left is taken without waiting: a turn with nothing to do ends it.
        const loopturns::Turn turn = loopturns::once(!drawn);
        longest = std::max(longest, turn.ms);
        idleTurns = turn.busy || !drawn ? 0 : idleTurns + 1;
        if (whole.elapsed() > 600000)
            break;
    }
    QObject::disconnect(connection);
    return {ms(whole), longest};
}

QKeyEvent *keyEvent(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    return new QKeyEvent(type, key, modifiers, text);
}

// Pastes `text` into the focused field through the clipboard, then types letters after it;
// `heldLength` reads how long the text held is.
Typing typeInto(QQuickWindow &window, QQuickItem &field, const std::function<qsizetype()> &heldLength,
                const QString &text)
{
    field.forceActiveFocus();
    Typing result;
    const double before = processmemory::residentMb();
    processmemory::resetPeak();
    QGuiApplication::clipboard()->setText(text);
    qsizetype length = text.size();
    std::tie(result.pasteMs, result.pasteTurnMs) =
        deliver(window, heldLength,
                {keyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier),
                 keyEvent(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier)},
                length);
    QList<double> keys;
    for (int i = 0; i < keyCount; ++i) {
        ++length;
        keys.append(deliver(window, heldLength,
                            {keyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s),
                             keyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, u"a"_s)},
                            length)
                        .second);
    }
    std::sort(keys.begin(), keys.end());
    result.worstKeyTurnMs = keys.constLast();
    result.medianKeyTurnMs = keys.at(keys.size() / 2);
    result.peakMb = processmemory::peakResidentMb() - before;
    result.afterMb = processmemory::residentMb() - before;
    return result;
}

void printFigures(const Typing &typing)
{
    std::printf("%f %f %f %f %f %f\n", typing.pasteMs, typing.pasteTurnMs, typing.worstKeyTurnMs,
                typing.medianKeyTurnMs, typing.peakMb, typing.afterMb);
}

// A fence of 5 MB pasted and deleted again (Ctrl+A, Delete) this many times, then another chat.
const int historyRounds = benchSize(8, 2);

// What the field's edit history keeps: the memory the process holds over the empty field at its
// highest, after the rounds, and once another chat is open (the composer's; the plain TextArea
// has none).
struct Kept {
    double peakMb = 0;
    double afterMb = 0;
    double otherChatMb = 0;
};

Kept pasteAndDelete(QQuickWindow &window, QQuickItem &field, const std::function<qsizetype()> &heldLength,
                    const std::function<void()> &openOtherChat)
{
    field.forceActiveFocus();
    const QString fence = u"```\n"_s + pasteText(logLine, largePasteSize) + u"```"_s;
    Kept kept;
    const double before = processmemory::residentMb();
    processmemory::resetPeak();
    for (int round = 0; round < historyRounds; ++round) {
        QGuiApplication::clipboard()->setText(fence);
        deliver(window, heldLength,
                {keyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier),
                 keyEvent(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier)},
                fence.size());
        deliver(window, heldLength,
                {keyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier),
                 keyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier),
                 keyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier),
                 keyEvent(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier)},
                0);
    }
    QGuiApplication::clipboard()->clear();
    // Past the second after which the freed memory goes back to the system.
    loopturns::until(benchSize(1500, 20), [] { return true; });
    kept.peakMb = processmemory::peakResidentMb() - before;
    kept.afterMb = processmemory::residentMb() - before;
    openOtherChat();
    loopturns::until(benchSize(1500, 20), [] { return true; });
    kept.otherChatMb = processmemory::residentMb() - before;
    std::printf("%f %f %f\n", kept.peakMb, kept.afterMb, kept.otherChatMb);
    return kept;
}

// The yardstick: a TextArea of the composer's width and font in a ScrollView, with nothing bound
// to its text.
const char *const plainField = R"(
    import QtQuick
    import QtQuick.Controls
    Window {
        property alias field: field
        width: 1000; height: 800; visible: true
        ScrollView {
            width: 760
            height: Math.min(field.implicitHeight, 6 * 17)
            anchors.bottom: parent.bottom
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            TextArea {
                id: field
                padding: 0
                background: null
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
            }
        }
    }
)";

// `text` typed into the yardstick; with none, the history rounds.
int runReference(const QString &text)
{
    QQmlApplicationEngine engine;
    engine.loadData(plainField);
    auto *window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    auto *field = window ? window->property("field").value<QQuickItem *>() : nullptr;
    if (!field)
        return 1;
    while (!window->isExposed())
        loopturns::once(true);
    const auto fieldLength = [field] { return qsizetype(field->property("length").toInt()); };
    if (text.isNull())
        pasteAndDelete(*window, *field, fieldLength, [] {});
    else
        printFigures(typeInto(*window, *field, fieldLength, text));
    return 0;
}

// `text` typed into the composer; with none, the history rounds in one chat and then another.
int runComposer(const QString &text, const QTemporaryDir &home)
{
    ViewModelServices services(home);
    TerminalChatStore terminalChats(services.defaults);
    Conversation first;
    first.title = u"First"_s;
    first.messages = {ChatMessage(MessageRole::User, u"Hello"_s)};
    Conversation other;
    other.title = u"Other"_s;
    other.messages = {ChatMessage(MessageRole::User, u"Hi"_s)};
    {
        ChatStore store(nullptr, false, services.storeServices);
        store.save(first, ChatKind::Chat);
        store.save(other, ChatKind::Chat);
    }
    ChatWindowState state(std::make_unique<ChatViewModel>(services.with(terminalChats)), OwnKeyRouting::shared(),
                          u"https://vantry.example"_s);
    const std::unique_ptr<QQuickView> view = chatwindowbench::show(state);
    auto *field = view ? view->rootObject()->findChild<QQuickItem *>(u"composerField"_s) : nullptr;
    if (!field)
        return 1;
    while (!view->isExposed())
        loopturns::once(true);
    const auto heldLength = [&state] { return state.viewModel().inputText().size(); };
    if (text.isNull()) {
        state.setSidebarSelection(first.id);
        pasteAndDelete(*view, *field, heldLength, [&] { state.setSidebarSelection(other.id); });
        return 0;
    }
    const Typing typing = typeInto(*view, *field, heldLength, text);
    // What was typed is what the view model sends.
    const qsizetype held = state.viewModel().inputText().size();
    if (held != text.size() + keyCount) {
        std::fprintf(stderr, "the view model holds %lld characters, not the field's %lld\n",
                     static_cast<long long>(held), static_cast<long long>(text.size() + keyCount));
        return 1;
    }
    printFigures(typing);
    return 0;
}

// Runs this program for one subject and one paste, and reads its figures.
std::optional<Typing> measured(const QString &subject, int shape)
{
    const auto figures = chatwindowbench::childFigures({subject, QString::number(shape)}, 6);
    if (!figures)
        return std::nullopt;
    const QList<double> &f = *figures;
    return Typing{f[0], f[1], f[2], f[3], f[4], f[5]};
}

void printRow(const char *what, double ours, double reference, double limit, const char *unit)
{
    std::printf("  %-44s %9.1f %s  plain TextArea %9.1f %s  ratio %6.2fx  %s %.0f %s\n", what, ours, unit, reference,
                unit, reference > 0 ? ours / reference : 0.0, ours < limit ? "under" : "OVER", limit, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // A child run: one subject, one paste or the history rounds.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments.at(2) == "history"_L1) {
        if (arguments.at(1) == "reference"_L1)
            return runReference(QString());
        return runComposer(QString(), home);
    }
    if (arguments.size() == 3) {
        const int shape = arguments.at(2).toInt();
        if (shape < 0 || shape >= int(std::size(pasteShapes)))
            return 1;
        const PasteShape &paste = pasteShapes[shape];
        if (arguments.at(1) == "reference"_L1)
            return runReference(pasteText(paste.referencePiece, paste.size));
        return runComposer(pasteText(paste.piece, paste.size), home);
    }

    std::printf("Composer, %lld characters pasted (%lld for 5 MB), %d keys typed after; a key's time is the longest "
                "turn of the event loop (in the GUI thread's own time) until it is drawn\n",
                static_cast<long long>(pasteSize), static_cast<long long>(largePasteSize), keyCount);
    int status = 0;
    for (int shape = 0; shape < int(std::size(pasteShapes)); ++shape) {
        const auto reference = measured(u"reference"_s, shape);
        const auto ours = measured(u"composer"_s, shape);
        if (!reference || !ours) {
            std::fprintf(stderr, "%s: a run failed\n", pasteShapes[shape].name);
            status = 1;
            continue;
        }
        std::printf("%s:\n", pasteShapes[shape].name);
        printRow("paste, taken and drawn", ours->pasteMs, reference->pasteMs, pasteLimitMs, "ms");
        printRow("paste, longest turn", ours->pasteTurnMs, reference->pasteTurnMs, pasteLimitMs, "ms");
        printRow("key, median of its longest turns", ours->medianKeyTurnMs, reference->medianKeyTurnMs, keyLimitMs,
                 "ms");
        printRow("key, worst of its longest turns", ours->worstKeyTurnMs, reference->worstKeyTurnMs, keyLimitMs, "ms");
        printRow("memory at its highest, over the empty field", ours->peakMb, reference->peakMb, memoryLimitMb, "MB");
        printRow("memory after, over the empty field", ours->afterMb, reference->afterMb, memoryLimitMb, "MB");
    }

    const auto referenceKept = chatwindowbench::childFigures({u"reference"_s, u"history"_s}, 3);
    const auto ourKept = chatwindowbench::childFigures({u"composer"_s, u"history"_s}, 3);
    if (!referenceKept || !ourKept) {
        std::fprintf(stderr, "the history rounds failed\n");
        return 1;
    }
    std::printf("a fence of 5 MB pasted and deleted (Ctrl+A, Delete), %d times, then another chat:\n", historyRounds);
    printRow("memory at its highest, over the empty field", ourKept->at(0), referenceKept->at(0), memoryLimitMb, "MB");
    printRow("memory after, over the empty field", ourKept->at(1), referenceKept->at(1), keptLimitMb, "MB");
    printRow("memory in another chat, over the empty field", ourKept->at(2), referenceKept->at(2), keptLimitMb, "MB");
    return status;
}
