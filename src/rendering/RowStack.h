#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Stacks its child items top to bottom, in their order, each at the full height it has, hidden
// ones included: a row of a long reply may be hidden while it is far from the view and keeps its
// place. As tall as its rows (implicitHeight). Unlike Column, laying out is linear in the number
// of rows, which matters for replies of thousands of rows.
class RowStack : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit RowStack(QQuickItem *parent = nullptr);

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;

private:
    void relayout();
};
