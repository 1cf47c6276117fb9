// A long reply in the real message list scrolls like text everywhere: the wheel over its math,
// its table and its diagram moves the list by the same step as over its paragraphs, and a wide
// table still scrolls sideways.
#include "WindowView.h"

#include "../rendering/WebScene.h"

#include "rendering/ReplyBlocksModel.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStyleHints>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString longReply()
{
    const QString paragraph = u"A paragraph of plain text that runs over a few lines, so the reply is long "
                              "enough to scroll in every direction around each of its web views. It says little, "
                              "and says it at length, the way a long answer to a short question often does; the "
                              "list around it has to scroll a good way past it either side.\n\n"_s;
    const QString math = u"$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3} \\qquad \\sum_{n=1}^{\\infty} \\frac{1}{n^2} = "
                         "\\frac{\\pi^2}{6}\n$$\n\n"_s;
    QString table = u"|"_s, rule = u"|"_s, cells = u"|"_s;
    for (int column = 1; column <= 14; ++column) {
        table += u" Column %1 |"_s.arg(column);
        rule += u"---|"_s;
        cells += u" a cell of text that does not wrap |"_s;
    }
    table += u'\n' + rule + u'\n' + cells + u'\n' + cells + u"\n\n"_s;
    const QString diagram =
        u"```mermaid\ngraph TD\n  A[Question] --> B{Clear?}\n  B -- Yes --> C[Answer]\n  B -- No --> A\n```\n\n"_s;
    return paragraph.repeated(12) + math + paragraph.repeated(10) + table + paragraph.repeated(10) + diagram
        + paragraph.repeated(12);
}

class ReplyScrollingTest : public WindowViewFixture
{
protected:
    [[nodiscard]] QQuickItem *list() const { return item(u"messageList"_s); }
    [[nodiscard]] qreal contentY() const { return list()->property("contentY").toReal(); }

    // Puts the middle of `target` in the middle of the list and turns the wheel there by `angle`;
    // how far the list moved.
    qreal wheelOver(QQuickItem *target, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const qreal offset = target->mapToItem(list(), QPointF(0, target->height() / 2)).y() - list()->height() / 2;
        list()->setProperty("contentY", contentY() + offset);
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const qreal before = contentY();
        WebScene::wheelIn(view.get(), at.toPoint(), angle, modifiers);
        return contentY() - before;
    }
};

} // namespace

TEST_F(ReplyScrollingTest, TheWheelOverEachWebViewMovesTheListAsOverText)
{
    makeState();
    show();
    ChatMessage reply(MessageRole::Assistant, longReply());
    vm().select(stored({said(u"Show me everything"_s), reply}).id);
    ASSERT_TRUE(testsupport::waitUntil([&] { return list()->property("count").toInt() > 10 && repliesBuilt(); }));
    // Away from the end, so the list stays where it is put.
    turnWheel(list(), 1);
    ASSERT_FALSE(list()->property("followsEnd").toBool());
    MessageBlocksModel *blocks = state->blocks();
    const auto rowAt = [&](int index) {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        return row;
    };

    // The web view of a kind in the reply's row whose source holds `part`, drawn: web views are
    // made for the rows near the visible part of the list only, so the list goes to the row first.
    const auto drawnView = [&](QLatin1StringView type, const QString &part) -> QQuickItem * {
        int index = -1;
        for (int row = 0; row < blocks->rowCount(); ++row) {
            if (blocks->index(row).data(ReplyBlocksModel::PlaceholderRole).toString().contains(part))
                index = row;
        }
        if (index < 0)
            return nullptr;
        QQuickItem *row = nullptr;
        const auto viewIn = [&] {
            const QList<QQuickItem *> views = WebScene::itemsUnder(row, type);
            return views.isEmpty() ? nullptr : views.constFirst();
        };
        // Kept in the middle of the list all along: the list may move while rows settle.
        const bool drawn = testsupport::waitUntil(
            [&] {
                QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1 /* Center */));
                row = rowAt(index);
                if (!row)
                    return false;
                const QList<QObject *> pages = WebScene::webViewsUnder(row);
                if (!viewIn() || viewIn()->height() <= 40 || !row->property("drawn").toBool() || pages.size() != 1
                    || pages.constFirst()->property("loading").toBool()
                    || pages.constFirst()->property("loadProgress").toInt() != 100)
                    return false;
                // ...and the window shows the page, as the reader turning the wheel over it sees it.
                const QRectF shown = viewIn()->mapRectToScene(QRectF(0, 0, viewIn()->width(), viewIn()->height()));
                return testsupport::inkedPixels(view->grabWindow().copy(shown.toAlignedRect())) > 100;
            },
            30s);
        return drawn ? viewIn() : nullptr;
    };

    // One notch over text: the desktop's three lines of the window's text.
    QList<QQuickItem *> texts;
    for (QQuickItem *text : under(list(), u"textBlock"_s)) {
        if (text->isVisible())
            texts.append(text);
    }
    ASSERT_GE(texts.size(), 3);
    QQuickItem *text = texts.at(texts.size() / 2);
    const qreal line = QFontMetricsF(QGuiApplication::font()).lineSpacing();
    const qreal overText = wheelOver(text, QPoint(0, -120));
    EXPECT_NEAR(overText, QGuiApplication::styleHints()->wheelScrollLines() * line, 0.5);
    EXPECT_GT(overText, 30);
    EXPECT_NEAR(wheelOver(text, QPoint(0, 120)), -overText, 0.5);

    const struct {
        const char *name;
        QLatin1StringView type;
        QString part;
    } webViews[] = {
        {"math", "RichReplyView"_L1, u"\\int_0"_s},
        {"table", "RichReplyView"_L1, u"Column 14"_s},
        {"diagram", "DiagramView"_L1, u"graph TD"_s},
    };
    for (const auto &row : webViews) {
        SCOPED_TRACE(row.name);
        QQuickItem *target = drawnView(row.type, row.part);
        ASSERT_NE(target, nullptr);
        EXPECT_NEAR(wheelOver(target, QPoint(0, -120)), overText, 0.5) << "down";
        EXPECT_NEAR(wheelOver(target, QPoint(0, 120)), -overText, 0.5) << "up";
    }

    // Sideways, and Shift with the wheel, stay with the wide table: the list keeps its place and
    // the table scrolls sideways in its page.
    QQuickItem *table = drawnView("RichReplyView"_L1, u"Column 14"_s);
    ASSERT_NE(table, nullptr);
    QObject *tablePage = WebScene::webViewsUnder(table).constFirst();
    const auto tableScrolled = [&] {
        return WebScene::evaluateIn(tablePage, u"document.querySelector('.table').scrollLeft"_s).toReal();
    };
    ASSERT_EQ(tableScrolled(), 0);
    EXPECT_EQ(wheelOver(table, QPoint(-120, 0)), 0);

    ASSERT_TRUE(testsupport::waitUntil([&] { return tableScrolled() > 0; }, 10s));
    const qreal sideways = tableScrolled();
    EXPECT_EQ(wheelOver(table, QPoint(0, -120), Qt::ShiftModifier), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return tableScrolled() > sideways; }, 10s));
    // Nothing else moved the list meanwhile.
    const qreal still = contentY();
    QCoreApplication::processEvents();
    EXPECT_EQ(contentY(), still);
}
