// Replies with web pages in the real message list: a row the list hands to another reply shows
// that reply's own pages, heights and states from its first frame, and the list keeps its end
// shown while pages report their heights late.
#include "WindowView.h"

#include "../rendering/WebScene.h"

#include "rendering/DiagramController.h"
#include "rendering/LivePreviewController.h"
#include "window/MessageBlocksModel.h"

#include "support/Pixels.h"

#include <QPointer>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A formula, a diagram and a runnable page: blocks 0, 1 and 2 of the reply.
ChatMessage pagesReply(const QString &formula, const QString &diagram, const QString &page)
{
    ChatMessage reply(MessageRole::Assistant,
                      u"$$\n%1\n$$\n\n```mermaid\n%2\n```\n\n```html\n%3\n```\n"_s.arg(formula, diagram, page));
    reply.respondingModel = AIModel::GptOSS120B;
    return reply;
}

class MessageListPagesTest : public WindowViewFixture
{
protected:
    // The window made again in the appearance; the end of its screenshots' names.
    QString showAnew(AppAppearance appearance)
    {
        view.reset();
        makeState();
        show(appearance);
        return appearance == AppAppearance::Dark ? u"-dark"_s : u"-light"_s;
    }
    [[nodiscard]] QQuickItem *list() const { return item(u"messageList"_s); }
    [[nodiscard]] int count() const { return list()->property("count").toInt(); }
    [[nodiscard]] QQuickItem *rowAt(int index) const
    {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        return row;
    }
    void waitForScroll() const
    {
        ASSERT_TRUE(testsupport::waitUntil([this] { return !list()->property("scrolling").toBool(); }));
    }
    // The rows of the message at `message` the list has made now.
    [[nodiscard]] QList<QQuickItem *> rowsOf(int message) const
    {
        MessageBlocksModel *blocks = state->blocks();
        const int first = blocks->rowOfMessage(message);
        const int end = message + 1 < state->messages()->count() ? blocks->rowOfMessage(message + 1) : blocks->rowCount();
        QList<QQuickItem *> rows;
        for (int index = first; first >= 0 && index < end; ++index) {
            if (QQuickItem *row = rowAt(index))
                rows.append(row);
        }
        return rows;
    }
    // The message's web rows the list has made now, in order.
    [[nodiscard]] QList<QQuickItem *> webRowsOf(int message) const
    {
        QList<QQuickItem *> rows = rowsOf(message);
        rows.removeIf([](QQuickItem *row) { return row->objectName() != u"blockRow"_s; });
        return rows;
    }
    // The bottom of the last row in the list's own coordinates.
    [[nodiscard]] qreal lastRowBottom() const
    {
        QQuickItem *last = rowAt(count() - 1);
        return last ? last->mapToItem(list(), QPointF(0, last->height())).y() : -1;
    }

    // Scrolls by a quarter of a screen a frame, as a reader does, until the reply's three web rows
    // are made, each given to `atFirst` in the frame it is first made in; then on until the reply's
    // first row shows its top in the upper half of the list, or the list reaches its end that way.
    // Returns the web rows, as made.
    QList<QQuickItem *> scrollTo(int message, int direction, const std::function<void(QQuickItem *, int)> &atFirst)
    {
        const int head = state->blocks()->rowOfMessage(message);
        QList<QQuickItem *> made(3, nullptr);
        const auto allMade = [&made] { return !made.contains(nullptr); };
        for (int frame = 0; frame < 400; ++frame) {
            for (int block = 0; block < 3; ++block) {
                if (!made.at(block) && rowAt(head + 1 + block))
                    atFirst(made[block] = rowAt(head + 1 + block), block);
            }
            if (QQuickItem *row = rowAt(head); row && allMade()) {
                const qreal top = row->mapToItem(list(), QPointF()).y();
                if (top >= 0 && top <= list()->height() / 2)
                    break;
            }
            const qreal top = list()->property("originY").toReal();
            const qreal bottom = top + list()->property("contentHeight").toReal() - list()->height();
            const qreal y = list()->property("contentY").toReal();
            const qreal next = std::clamp(y + direction * list()->height() / 4, top, std::max(top, bottom));
            if (next == y && allMade())
                break;
            list()->setProperty("contentY", next);
            view->grabWindow();
            // As the application's running loop does: what the list let go is deleted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return made;
    }

    // The controllers of a kind under rows: none before their web views are made.
    template <typename Controller>
    [[nodiscard]] static QList<Controller *> controllersIn(const QList<QQuickItem *> &rows, QLatin1StringView view)
    {
        QList<Controller *> found;
        for (QQuickItem *row : rows) {
            for (QQuickItem *item : WebScene::itemsUnder(row, view)) {
                if (auto *controller = item->findChild<Controller *>())
                    found.append(controller);
            }
        }
        return found;
    }
    // Whether every web row of the reply has drawn its view, and its diagram has drawn or failed.
    [[nodiscard]] bool pagesDrawn(int message, bool diagramFails) const
    {
        const QList<QQuickItem *> rows = webRowsOf(message);
        const QList<DiagramController *> diagrams = controllersIn<DiagramController>(rows, "DiagramView"_L1);
        return rows.size() == 3
            && std::all_of(rows.begin(), rows.end(), [](QQuickItem *r) { return r->property("drawn").toBool(); })
            && diagrams.size() == 1 && (diagramFails ? diagrams.constFirst()->failed() : diagrams.constFirst()->measured());
    }

    // Drawn pixels in the part of `item` from `from` (a fraction of its height) down, against the
    // colour at its top left corner.
    [[nodiscard]] static int inkIn(const QImage &shot, QQuickItem *item, qreal from = 0)
    {
        const QRectF area = item->mapRectToScene(QRectF(0, item->height() * from, item->width(), item->height() * (1 - from)));
        const QImage part = shot.copy(area.toAlignedRect());
        const QPointF corner = item->mapToScene(QPointF(4, 4));
        return testsupport::inkedPixels(part, shot.pixelColor(corner.toPoint()));
    }
    // A shot once every web view of the reply's rows shows drawn content, a diagram down to its
    // last row of nodes (a page can reach the window with its first node painted).
    QImage shootReply(const QString &name, int message) const
    {
        QList<QQuickItem *> formulas, diagrams;
        for (QQuickItem *row : webRowsOf(message)) {
            formulas += WebScene::itemsUnder(row, "RichReplyView"_L1);
            diagrams += WebScene::itemsUnder(row, "DiagramView"_L1);
        }
        return WebScene::settledScreenshot(view.get(), name, [&](const QImage &shot) {
            const auto drawn = [&](QQuickItem *v) { return inkIn(shot, v) > 100; };
            const auto drawnWhole = [&](QQuickItem *v) {
                const auto *diagram = v->findChild<DiagramController *>();
                return drawn(v) && (!diagram || diagram->failed() || inkIn(shot, v, 2.0 / 3) > 50);
            };
            return std::all_of(formulas.begin(), formulas.end(), drawn)
                && std::all_of(diagrams.begin(), diagrams.end(), drawnWhole);
        });
    }
};

} // namespace

// Two replies with a formula, a diagram and a page at the same blocks: the first reply's formula is
// taller, its diagram fails and its page is in use and open larger. As the list scrolls from one
// to the other it hands the one's rows to the other, each of which shows, in the frame it is
// handed on, its own formula's height, a diagram not failed and a page neither in use nor open,
// and then draws its own pages.
TEST_F(MessageListPagesTest, ARowGivenAnotherReplyStartsAsNew)
{
    const ChatMessage first = pagesReply(u"\\begin{aligned} a &= b + c \\\\ d &= e + f \\\\ g &= h + i \\\\ j &= k + l \\end{aligned}"_s,
                                         u"this is not a diagram"_s, u"<p>The first page</p>"_s);
    const ChatMessage second = pagesReply(u"x = 1"_s, u"graph LR\n  A[Ask] --> B[Answer]"_s, u"<p>The second page</p>"_s);
    // Questions around them, so the list holds one reply's web rows at a time: about two screens of
    // them between the two, so it lets the one reply's rows go before the other comes, and hands
    // them on while the pages they held are still near the visible part.
    QList<ChatMessage> messages;
    for (int i = 0; i < 30; ++i)
        messages.append(said(u"An earlier question, number %1"_s.arg(i)));
    messages.append(said(u"Show me the first"_s));
    messages.append(first);
    const int firstIndex = int(messages.size()) - 1;
    for (int i = 0; i < 22; ++i)
        messages.append(said(u"A question in between, number %1"_s.arg(i)));
    messages.append(said(u"Show me the second"_s));
    messages.append(second);
    const int secondIndex = int(messages.size()) - 1;

    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString suffix = showAnew(appearance);
        SCOPED_TRACE(suffix.toStdString());
        vm().select(stored(messages).id);
        waitForScroll();

        // The second reply, shown at the end, draws its own pages.
        ASSERT_TRUE(testsupport::waitUntil([&] { return pagesDrawn(secondIndex, false); }, 60s));
        const QList<QQuickItem *> rows = webRowsOf(secondIndex);
        const qreal secondFormula = rows.constFirst()->height();

        // Up to the first reply, which the list gives the same rows; the wheel turned up leaves
        // the end, so the list stays where it is put.
        turnWheel(list(), 1);
        ASSERT_EQ(scrollTo(firstIndex, -1, [](QQuickItem *, int) {}), rows);
        ASSERT_TRUE(testsupport::waitUntil([&] { return pagesDrawn(firstIndex, true); }, 60s));
        const qreal firstFormula = rows.constFirst()->height();
        ASSERT_GT(firstFormula, secondFormula + 20);
        const QList<LivePreviewController *> firstPreviews = controllersIn<LivePreviewController>(rows, "LivePreviewView"_L1);
        ASSERT_EQ(firstPreviews.size(), 1);
        const QPointer<LivePreviewController> firstPreview = firstPreviews.constFirst();
        firstPreview->startInteracting();
        firstPreview->setExpanded(true);
        ASSERT_TRUE(firstPreview->isInteractive());

        // Each reply in turn, in the rows the other had.
        const struct {
            const char *name;
            int index;
            int direction;
            bool diagramFails;
            qreal formula;
            QString page;
        } turns[] = {
            {"second", secondIndex, 1, false, secondFormula, u"second page"_s},
            {"first", firstIndex, -1, true, firstFormula, u"first page"_s},
        };
        for (const auto &turn : turns) {
            SCOPED_TRACE(turn.name);
            const auto ownState = [&](QQuickItem *given, int block) {
                const QList<QQuickItem *> one{given};
                switch (block) {
                case 0:
                    EXPECT_NEAR(given->height(), turn.formula, 1);
                    break;
                case 1:
                    for (DiagramController *diagram : controllersIn<DiagramController>(one, "DiagramView"_L1))
                        EXPECT_FALSE(diagram->failed());
                    break;
                default:
                    for (LivePreviewController *preview : controllersIn<LivePreviewController>(one, "LivePreviewView"_L1)) {
                        EXPECT_EQ(preview->tab(), LivePreviewController::Tab::Preview);
                        EXPECT_FALSE(preview->isInteractive());
                        EXPECT_FALSE(preview->isExpanded());
                    }
                    break;
                }
            };
            ASSERT_EQ(scrollTo(turn.index, turn.direction, ownState), rows)
                << "the list made new rows instead of handing its kept ones on";
            // The page in use and open larger went with its reply.
            EXPECT_TRUE(firstPreview.isNull());

            // Then they draw their own pages, the page its own text.
            ASSERT_TRUE(testsupport::waitUntil([&] { return pagesDrawn(turn.index, turn.diagramFails); }, 60s));
            EXPECT_NEAR(rows.constFirst()->height(), turn.formula, 1);
            const QList<QObject *> pages = WebScene::webViewsUnder(WebScene::itemsUnder(rows.at(2), "LivePreviewView"_L1).value(0));
            ASSERT_EQ(pages.size(), 1);
            EXPECT_TRUE(testsupport::waitUntil([&] {
                return WebScene::evaluateIn(pages.constFirst(), u"document.body.innerText"_s).toString().contains(turn.page);
            }, 30s));
            shootReply(u"message-list-reused-row-"_s + QLatin1StringView(turn.name) + suffix, turn.index);
        }
    }
}

// The list stays at its end while a reply's diagram reports its height after the scroll to the
// reply has ended; a chat opened later shows its last message once its pages have drawn.
TEST_F(MessageListPagesTest, TheListKeepsItsEndAsPagesReportTheirHeights)
{
    const QString prose = u"A paragraph that runs over a couple of lines, so the reply fills a good part of the "
                          "window before its diagram.\n\n"_s;
    ChatMessage diagramReply(MessageRole::Assistant,
                             prose.repeated(4)
                                 + u"```mermaid\ngraph TD\n  A[Question] --> B{Clear?}\n  B -- Yes --> C[Answer]\n"
                                   "  B -- No --> D[Ask again]\n  D --> A\n  C --> E[Done]\n```\n"_s);
    diagramReply.respondingModel = AIModel::GptOSS120B;
    ChatMessage mathReply(MessageRole::Assistant, prose + u"$$\n\\sum_{n=1}^{\\infty} \\frac{1}{n^2} = \\frac{\\pi^2}{6}\n$$\n"_s
                                                      + u"| Plan | Price |\n|---|---|\n| Basic | $5 |\n| Plus | $9 |\n"_s);
    mathReply.respondingModel = AIModel::GptOSS120B;

    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString suffix = showAnew(appearance);
        SCOPED_TRACE(suffix.toStdString());
        // The last row shows whole, with at most the list's margin under it.
        const auto atEnd = [&] {
            const qreal bottom = lastRowBottom();
            return count() > 0 && bottom <= list()->height() + 1 && bottom >= list()->height() - 21;
        };

        // A diagram reply arrives: the list scrolls to it and stays at its end as the diagram draws.
        Conversation chat = stored({said(u"Draw the flow"_s)});
        vm().select(chat.id);
        waitForScroll();
        vm().deliver(diagramReply, chat.id);
        waitForScroll();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const QList<DiagramController *> diagrams = controllersIn<DiagramController>(webRowsOf(1), "DiagramView"_L1);
            return diagrams.size() == 1 && diagrams.constFirst()->measured();
        }, 60s));
        shootReply(u"message-list-end-after-diagram"_s + suffix, 1);
        EXPECT_TRUE(atEnd()) << lastRowBottom() << " " << list()->height();

        // A chat of many replies with pages opens at its last message, and stays there as they draw.
        QList<ChatMessage> many;
        for (int i = 0; i < 12; ++i) {
            many.append(said(u"Question %1"_s.arg(i)));
            many.append(i % 2 ? diagramReply : mathReply);
        }
        vm().select(stored(many).id);
        waitForScroll();
        const int last = int(many.size()) - 1;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const QList<QQuickItem *> rows = webRowsOf(last);
            return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [](QQuickItem *r) { return r->property("drawn").toBool(); });
        }, 60s));
        shootReply(u"message-list-opened-at-end"_s + suffix, last);
        EXPECT_TRUE(atEnd()) << lastRowBottom() << " " << list()->height();
    }
}
