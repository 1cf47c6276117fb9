#include "rendering/RowStack.h"

RowStack::RowStack(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void RowStack::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange) {
        // Below the rows until the next layout puts it in its place: a row made at the top would
        // count as near the view there, and a web row would make its view only to let it go.
        value.item->setY(implicitHeight());
        connect(value.item, &QQuickItem::heightChanged, this, &RowStack::relayout);
        relayout();
    } else if (change == ItemChildRemovedChange) {
        disconnect(value.item, nullptr, this, nullptr);
        relayout();
    } else if (change == ItemSceneChange && value.window) {
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void RowStack::relayout()
{
    // In a window once per frame, after a repeater has put its new rows in order; without one now.
    if (window())
        polish();
    else
        updatePolish();
}

void RowStack::updatePolish()
{
    qreal y = 0;
    const QList<QQuickItem *> rows = childItems();
    for (QQuickItem *row : rows) {
        row->setY(y);
        y += row->height();
    }
    setImplicitHeight(y);
}
