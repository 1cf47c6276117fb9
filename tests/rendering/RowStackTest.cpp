#include "rendering/RowStack.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
