#include "rendering/RowStack.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Rows = std::vector<std::unique_ptr<QQuickItem>>;

void addRows(RowStack &stack, Rows &rows, std::initializer_list<qreal> heights)
{
    for (const qreal height : heights) {
        rows.push_back(std::make_unique<QQuickItem>());
        rows.back()->setHeight(height);
        rows.back()->setParentItem(&stack);
    }
}

// What `read` gives for every row, in order.
template<typename Value>
std::vector<Value> each(const Rows &rows, Value (QQuickItem::*read)() const)
{
    std::vector<Value> values;
    for (const auto &row : rows)
        values.push_back((row.get()->*read)());
    return values;
}

} // namespace

TEST(RowStack, StacksRowsInOrderHiddenOnesInTheirPlace)
{
    RowStack stack;
    Rows rows;
    addRows(stack, rows, {10, 20, 30});
    const auto tops = [&] { return each(rows, &QQuickItem::y); };
    EXPECT_EQ(tops(), (std::vector<qreal>{0, 10, 30}));
    EXPECT_EQ(stack.implicitHeight(), 60);

    // A hidden row keeps its place; a row that grows moves the ones after it.
    rows[1]->setVisible(false);
    rows[0]->setHeight(15);
    EXPECT_EQ(tops(), (std::vector<qreal>{0, 15, 35}));
    EXPECT_EQ(stack.implicitHeight(), 65);

    // A row put before another is laid out there at the next change; a row that goes leaves no gap.
    rows[2]->stackBefore(rows[0].get());
    rows[1]->setHeight(21);
    EXPECT_EQ(tops(), (std::vector<qreal>{30, 45, 0}));
    rows.erase(rows.begin());
    EXPECT_EQ(tops(), (std::vector<qreal>{30, 0}));
    EXPECT_EQ(stack.implicitHeight(), 51);
}

TEST(RowStack, LimitedShowsOnlyTheRowsThatReachTheNearPart)
{
    RowStack stack;
    Rows rows;
    addRows(stack, rows, {10, 20, 30});
    const auto shown = [&] { return each(rows, &QQuickItem::isVisible); };
    stack.setNearTop(12);
    stack.setNearBottom(25);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true}));

    stack.setLimited(true);
    EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
    // Edges touching count; a row that grows into the part shows, one added beyond it does not.
    stack.setNearTop(10);
    stack.setNearBottom(30);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true}));
    stack.setNearTop(31);
    stack.setNearBottom(100);
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));
    rows[0]->setHeight(40);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true}));
    addRows(stack, rows, {10});
    EXPECT_EQ(rows.back()->y(), 90);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true}));
    stack.setNearBottom(80);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, false}));

    stack.setLimited(false);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true}));
}

// Given its view, the stack follows where the view shows it: from about a screen above its
// visible part to about two below, in steps of half a screen, as the view scrolls, as the items
// around the stack move and when the stack is put in another one.
TEST(RowStack, AViewportSetsTheNearPartAsItScrollsAndAsTheStackMoves)
{
    qmlRegisterType<RowStack>("RowStackTest", 1, 0, "RowStack");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import RowStackTest
        Item {
            property alias view: view
            property alias holder: holder
            property alias other: other
            property alias stack: stack
            Flickable {
                id: view
                width: 200; height: 100
                contentHeight: 2000
                Item {
                    id: holder
                    y: 300
                    RowStack { id: stack; y: 20; viewport: view }
                }
                Item { id: other; y: 1000 }
            }
        })",
                      QUrl(u"qrc:/test/Viewport.qml"_s));
    const std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto *view = root->property("view").value<QQuickItem *>();
    auto *holder = root->property("holder").value<QQuickItem *>();
    auto *other = root->property("other").value<QQuickItem *>();
    auto *stack = qobject_cast<RowStack *>(root->property("stack").value<QQuickItem *>());
    ASSERT_TRUE(stack);
    const auto near = [stack] { return std::pair{stack->nearTop(), stack->nearBottom()}; };

    // The view's top is 320 above the stack's: a screen above it, down to a step.
    EXPECT_EQ(near(), (std::pair<qreal, qreal>{-450, -50}));
    view->setProperty("contentY", 500);
    EXPECT_EQ(near(), (std::pair<qreal, qreal>{50, 450}));
    // Less than a step: nothing changes.
    view->setProperty("contentY", 510);
    EXPECT_EQ(near(), (std::pair<qreal, qreal>{50, 450}));
    holder->setY(100);
    EXPECT_EQ(near(), (std::pair<qreal, qreal>{250, 650}));
    stack->setParentItem(other);
    EXPECT_EQ(near(), (std::pair<qreal, qreal>{-650, -250}));
    // The old holder no longer moves it.
    holder->setY(0);
    EXPECT_EQ(near(), (std::pair<qreal, qreal>{-650, -250}));
    view->setHeight(200);
    EXPECT_EQ(near(), (std::pair<qreal, qreal>{-800, 0}));

    stack->setViewport(nullptr);
    EXPECT_EQ(near(), (std::pair<qreal, qreal>{0, 0}));
}

namespace {

enum Role { LookRole = Qt::UserRole + 1, NameRole, SizeRole };

QStandardItem *modelRow(int look, const QString &name, int size)
{
    auto *item = new QStandardItem;
    item->setData(look, LookRole);
    item->setData(name, NameRole);
    item->setData(size, SizeRole);
    return item;
}

// A stack making its rows from a model, with `settings`: look 1 is a row kept for reuse, as tall as
// `oneHeight`, look 2 one twice its size, made each time and told whether it is near; look 3 has
// no choice.
QByteArray stackQml(const QByteArray &settings, const QByteArray &oneHeight)
{
    return R"(
        import QtQuick
        import RowStackTest
        RowStack {
            id: stack
            chooseBy: "look"
            )" + settings + R"(
            RowChoice {
                value: 1
                reuse: true
                Item {
                    required property string name
                    required property int size
                    objectName: "one " + name
                    width: stack.width
                    height: )" + oneHeight + R"(
                }
            }
            RowChoice {
                value: 2
                Item {
                    required property string name
                    required property int size
                    property bool near
                    property bool nearWhenMade
                    objectName: "two " + name
                    Component.onCompleted: nearWhenMade = near
                    height: 2 * size
                }
            }
        })";
}

const QByteArray plainStack = stackQml({}, "size");
// Limited to the part near a view (nothing of it at first) and 100 wide; a row of look 1 is as tall
// as its size at that width and grows with the stack's width, as wrapped text does.
const QByteArray limitedStack = stackQml("limited: true; width: 100", "size * stack.width / 100");

struct ModelStack {
    QQmlEngine engine;
    QStandardItemModel model;
    std::unique_ptr<QObject> root;
    RowStack *stack = nullptr;

    explicit ModelStack(const QByteArray &qml = plainStack)
    {
        qmlRegisterType<RowStack>("RowStackTest", 1, 0, "RowStack");
        qmlRegisterType<RowChoice>("RowStackTest", 1, 0, "RowChoice");
        model.setItemRoleNames({{LookRole, "look"}, {NameRole, "name"}, {SizeRole, "size"}});
        for (const auto &[look, name, size] : {std::tuple{1, u"a"_s, 10}, {2, u"b"_s, 20}, {1, u"c"_s, 30}})
            model.appendRow(modelRow(look, name, size));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(u"qrc:/test/Stack.qml"_s));
        root.reset(component.beginCreate(engine.rootContext()));
        stack = qobject_cast<RowStack *>(root.get());
        if (stack)
            stack->setModel(&model);
        component.completeCreate();
        if (!stack)
            ADD_FAILURE() << component.errorString().toStdString();
    }

    // The stack's rows as its children, in their order.
    [[nodiscard]] std::vector<std::string> children() const
    {
        std::vector<std::string> names;
        for (const QQuickItem *row : stack->childItems())
            names.push_back(row->objectName().toStdString());
        return names;
    }

    // Each row made, top to bottom as laid out: its name and its top.
    [[nodiscard]] std::vector<std::pair<std::string, qreal>> laidOut() const
    {
        std::vector<std::pair<std::string, qreal>> rows;
        for (const QQuickItem *row : stack->childItems())
            rows.emplace_back(row->objectName().toStdString(), row->y());
        std::ranges::sort(rows, [](const auto &a, const auto &b) { return a.second < b.second; });
        return rows;
    }
};

using Laid = std::vector<std::pair<std::string, qreal>>;

} // namespace

TEST(RowStack, MakesAModelsRowsInOrderFromTheChoiceForEachAndKeepsThemInStep)
{
    ModelStack made;
    ASSERT_NE(made.stack, nullptr);
    EXPECT_EQ(made.laidOut(), (Laid{{"one a", 0}, {"two b", 10}, {"one c", 50}}));
    EXPECT_EQ(made.stack->implicitHeight(), 80);
    // Unlimited, every row is near.
    EXPECT_TRUE(made.stack->rowAt(1)->property("near").toBool());

    // Rows inserted before, between and after keep the model's order; a look with no choice makes
    // no row and leaves no gap.
    made.model.insertRow(0, modelRow(2, u"first"_s, 1));
    made.model.insertRow(2, modelRow(1, u"middle"_s, 4));
    made.model.insertRow(3, modelRow(3, u"none"_s, 100));
    made.model.appendRow(modelRow(1, u"last"_s, 5));
    EXPECT_EQ(made.laidOut(), (Laid{{"two first", 0},
                                    {"one a", 2},
                                    {"one middle", 12},
                                    {"two b", 16},
                                    {"one c", 56},
                                    {"one last", 86}}));
    EXPECT_EQ(made.stack->rowAt(3), nullptr);

    // A changed role reaches the same row; a changed look makes the row again from its choice.
    QQuickItem *a = made.stack->rowAt(1);
    made.model.item(1)->setData(u"A"_s, NameRole);
    made.model.item(1)->setData(8, SizeRole);
    EXPECT_EQ(made.stack->rowAt(1), a);
    made.model.item(5)->setData(2, LookRole);
    EXPECT_EQ(made.laidOut(), (Laid{{"two first", 0},
                                    {"one A", 2},
                                    {"one middle", 10},
                                    {"two b", 14},
                                    {"two c", 54},
                                    {"one last", 114}}));

    // Removed rows go at once from the layout; a reset makes the rows of what is left.
    made.model.removeRows(0, 5);
    EXPECT_EQ(made.laidOut(), (Laid{{"two c", 0}, {"one last", 60}}));
    made.model.clear();
    EXPECT_TRUE(made.laidOut().empty());
    EXPECT_EQ(made.stack->implicitHeight(), 0);
}

TEST(RowStack, RowsOfAChoiceThatReusesThemAreFilledAgainForNewRowsOutOfSightUntilThen)
{
    ModelStack made;
    ASSERT_NE(made.stack, nullptr);
    const QPointer<QQuickItem> a = made.stack->rowAt(0);
    const QPointer<QQuickItem> b = made.stack->rowAt(1);
    const QPointer<QQuickItem> c = made.stack->rowAt(2);

    // Kept rows are neither drawn nor found among the stack's objects.
    made.model.removeRows(0, 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.stack->childItems().isEmpty());
    EXPECT_TRUE(made.stack->findChildren<QQuickItem *>().isEmpty());
    EXPECT_TRUE(a && c);
    EXPECT_FALSE(b);

    // New rows of that look take the kept ones with their own values; others are made.
    made.model.appendRow(modelRow(1, u"x"_s, 7));
    made.model.appendRow(modelRow(2, u"y"_s, 1));
    made.model.appendRow(modelRow(1, u"z"_s, 3));
    EXPECT_EQ(made.laidOut(), (Laid{{"one x", 0}, {"two y", 7}, {"one z", 9}}));
    const QList<QQuickItem *> kept{a, c};
    EXPECT_TRUE(kept.contains(made.stack->rowAt(0)));
    EXPECT_TRUE(kept.contains(made.stack->rowAt(2)));
    EXPECT_EQ(made.stack->implicitHeight(), 12);

    // A row whose look changes gives its row to the next one of its old look.
    const QPointer<QQuickItem> z = made.stack->rowAt(2);
    made.model.item(2)->setData(2, LookRole);
    made.model.appendRow(modelRow(1, u"w"_s, 4));
    EXPECT_EQ(made.stack->rowAt(3), z);
    EXPECT_EQ(made.laidOut(), (Laid{{"one x", 0}, {"two y", 7}, {"two z", 9}, {"one w", 15}}));

    // A reset makes rows anew and lets the kept ones go, as the stack does when it goes.
    made.model.removeRows(3, 1);
    ASSERT_TRUE(z);
    made.model.clear();
    EXPECT_FALSE(z);
    made.model.appendRow(modelRow(1, u"v"_s, 2));
    const QPointer<QQuickItem> v = made.stack->rowAt(0);
    made.model.removeRows(0, 1);
    ASSERT_TRUE(v);
    made.root.reset();
    EXPECT_FALSE(v);
}

// A reply of thousands of rows has items only for the part near the view: the others hold their
// places at the height a row of theirs would have, and rows come and go as the part moves.
TEST(RowStack, InALimitedStackReusedRowsAreMadeOnlyNearAndFarOnesHoldTheirHeights)
{
    ModelStack made(limitedStack);
    ASSERT_NE(made.stack, nullptr);
    // Only the first row reaches the near part (0..0); the other look is made wherever it is, and
    // told whether it is near.
    EXPECT_EQ(made.laidOut(), (Laid{{"one a", 0}, {"two b", 10}}));
    const QPointer<QQuickItem> b = made.stack->rowAt(1);
    const auto bIsNear = [&b] { return b->property("near").toBool(); };
    EXPECT_FALSE(bIsNear());
    EXPECT_EQ(made.stack->rowAt(2), nullptr);
    EXPECT_EQ(made.stack->implicitHeight(), 80);
    // The row kept to find heights is neither drawn nor among the stack's objects.
    EXPECT_EQ(made.stack->findChildren<QQuickItem *>().size(), 2);

    // The part moves down: the first row goes and its item comes back as the last one.
    const QPointer<QQuickItem> a = made.stack->rowAt(0);
    made.stack->setNearTop(45);
    made.stack->setNearBottom(100);
    EXPECT_EQ(made.laidOut(), (Laid{{"two b", 10}, {"one c", 50}}));
    EXPECT_EQ(made.stack->rowAt(0), nullptr);
    EXPECT_EQ(made.stack->rowAt(2), a);
    EXPECT_TRUE(bIsNear());
    // A row is told before it completes, so one near the view starts what it makes there at once.
    const auto nearWhenMade = [&made] {
        made.model.appendRow(modelRow(2, u"new"_s, 1));
        const bool near = made.stack->rowAt(3)->property("nearWhenMade").toBool();
        made.model.removeRows(3, 1);
        return near;
    };
    EXPECT_TRUE(nearWhenMade());
    made.stack->setNearBottom(60);
    EXPECT_FALSE(nearWhenMade());
    made.stack->setNearBottom(100);

    // A far row that changes, and the stack's width, move the rows after it.
    made.model.item(0)->setData(20, SizeRole);
    EXPECT_EQ(made.laidOut(), (Laid{{"two b", 20}, {"one c", 60}}));
    made.stack->setWidth(200);
    EXPECT_EQ(made.laidOut(), (Laid{{"two b", 40}, {"one c", 80}}));
    EXPECT_EQ(made.stack->implicitHeight(), 140);
    // A row put in above moves the first one into the part.
    made.model.insertRow(0, modelRow(1, u"new"_s, 5));
    EXPECT_EQ(made.stack->rowAt(0), nullptr);
    EXPECT_EQ(made.laidOut(), (Laid{{"one a", 10}, {"two b", 50}, {"one c", 90}}));

    // Back over the whole stack: the rows made above the others come before them, in the model's
    // order; unlimited, every row is made and the places are the same.
    made.stack->setNearTop(0);
    EXPECT_EQ(made.children(), (std::vector<std::string>{"one new", "one a", "two b", "one c"}));
    const Laid whole{{"one new", 0}, {"one a", 10}, {"two b", 50}, {"one c", 90}};
    EXPECT_EQ(made.laidOut(), whole);
    made.stack->setNearTop(1000);
    made.stack->setNearBottom(1000);
    EXPECT_FALSE(bIsNear());
    made.stack->setLimited(false);
    EXPECT_EQ(made.laidOut(), whole);
    EXPECT_TRUE(bIsNear());
    EXPECT_EQ(made.stack->implicitHeight(), 150);
}
