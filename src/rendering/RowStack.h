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
    // When `limited`, only the rows that reach into nearTop..nearBottom (in the stack's
    // coordinates) are shown; the others keep their places unseen. Unlimited, every row is shown
    // unless it hides itself. Done here rather than by a
    // binding in each row: thousands of rows would each make one and run it on every step of a
    // scroll.
    Q_PROPERTY(bool limited READ limited WRITE setLimited NOTIFY limitedChanged FINAL)
    Q_PROPERTY(qreal nearTop READ nearTop WRITE setNearTop NOTIFY nearTopChanged FINAL)
    Q_PROPERTY(qreal nearBottom READ nearBottom WRITE setNearBottom NOTIFY nearBottomChanged FINAL)

public:
    explicit RowStack(QQuickItem *parent = nullptr);

    [[nodiscard]] bool limited() const { return m_limited; }
    void setLimited(bool limited);
    [[nodiscard]] qreal nearTop() const { return m_nearTop; }
    void setNearTop(qreal top);
    [[nodiscard]] qreal nearBottom() const { return m_nearBottom; }
    void setNearBottom(qreal bottom);

Q_SIGNALS:
    void limitedChanged();
    void nearTopChanged();
    void nearBottomChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;

private:
    void relayout();
    void show(QQuickItem *row) const;

    bool m_limited = false;
    qreal m_nearTop = 0;
    qreal m_nearBottom = 0;
};
