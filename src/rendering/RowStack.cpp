#include "rendering/RowStack.h"

RowStack::RowStack(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void RowStack::setLimited(bool limited)
{
    if (m_limited == limited)
        return;
    m_limited = limited;
    Q_EMIT limitedChanged();
    if (!m_limited) {
        const QList<QQuickItem *> rows = childItems();
        for (QQuickItem *row : rows)
            row->setVisible(true);
    }
    relayout();
}

void RowStack::setNearTop(qreal top)
{
    if (qFuzzyCompare(m_nearTop, top))
        return;
    m_nearTop = top;
    Q_EMIT nearTopChanged();
    relayout();
}

void RowStack::setNearBottom(qreal bottom)
{
    if (qFuzzyCompare(m_nearBottom, bottom))
        return;
    m_nearBottom = bottom;
    Q_EMIT nearBottomChanged();
    relayout();
}

void RowStack::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange) {
        // Below the rows until the next layout puts it in its place: a row made at the top would
        // count as near the view there, and a web row would make its view only to let it go.
        value.item->setY(implicitHeight());
        show(value.item);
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

void RowStack::show(QQuickItem *row) const
{
    // Unlimited, a row's own visibility stands.
    if (m_limited)
        row->setVisible(row->y() + row->height() >= m_nearTop && row->y() <= m_nearBottom);
}

void RowStack::updatePolish()
{
    qreal y = 0;
    const QList<QQuickItem *> rows = childItems();
    for (QQuickItem *row : rows) {
        row->setY(y);
        show(row);
        y += row->height();
    }
    setImplicitHeight(y);
}
