#include "rendering/RowStack.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(RowStack, StacksRowsInOrderHiddenOnesInTheirPlace)
{
    RowStack stack;
    std::vector<std::unique_ptr<QQuickItem>> rows;
    for (const qreal height : {10.0, 20.0, 30.0}) {
        rows.push_back(std::make_unique<QQuickItem>());
        rows.back()->setHeight(height);
        rows.back()->setParentItem(&stack);
    }
    const auto tops = [&] {
        std::vector<qreal> y;
        for (const auto &row : rows)
            y.push_back(row->y());
        return y;
    };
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
