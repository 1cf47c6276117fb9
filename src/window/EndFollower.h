#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <optional>

// Keeps the end of a list in view while it grows. Following, the list shows its end (the last
// row's bottom, plus `trailing` below it) at every frame: rows made late, measured again or
// growing, a streamed reply getting longer and the list getting shorter all leave the end in
// place. Only the user stops it: turning the wheel up over the list, dragging or flicking it,
// taking its scroll bar, or a key that moves up; moving back to the end by any of these follows
// again. The list moving itself, or rows above changing their height, never does. Lives in the
// list (any item of its window); the list's own properties are bound to it. Main thread.
// Not final: QML derives its element type from it.
class EndFollower : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // The list (a ListView) whose end is followed.
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY listChanged FINAL)
    // The list's own values, bound to it, so each change is seen as it happens.
    Q_PROPERTY(qreal contentY READ contentY WRITE setContentY NOTIFY contentYChanged FINAL)
    Q_PROPERTY(qreal contentHeight READ contentHeight WRITE setContentHeight NOTIFY contentHeightChanged FINAL)
    Q_PROPERTY(qreal originY READ originY WRITE setOriginY NOTIFY originYChanged FINAL)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged FINAL)
    Q_PROPERTY(bool moving READ isMoving WRITE setMoving NOTIFY movingChanged FINAL)
    // How much of the footer belongs to the end: the end is the last row's bottom plus this, or
    // with no rows the header's bottom (else the footer's top) plus this.
    Q_PROPERTY(qreal trailing READ trailing WRITE setTrailing NOTIFY trailingChanged FINAL)
    // Whether the list keeps its end shown.
    Q_PROPERTY(bool following READ isFollowing NOTIFY followingChanged FINAL)
    // True while the list is on its way to the end.
    Q_PROPERTY(bool scrolling READ isScrolling NOTIFY scrollingChanged FINAL)

public:
    explicit EndFollower(QQuickItem *parent = nullptr);
    ~EndFollower() override;

    [[nodiscard]] QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list);
    [[nodiscard]] qreal contentY() const { return m_contentY; }
    void setContentY(qreal y);
    [[nodiscard]] qreal contentHeight() const { return m_contentHeight; }
    void setContentHeight(qreal height);
    [[nodiscard]] qreal originY() const { return m_originY; }
    void setOriginY(qreal y);
    [[nodiscard]] int count() const { return m_count; }
    void setCount(int count);
    [[nodiscard]] bool isMoving() const { return m_moving; }
    void setMoving(bool moving);
    [[nodiscard]] qreal trailing() const { return m_trailing; }
    void setTrailing(qreal trailing);
    [[nodiscard]] bool isFollowing() const { return m_following; }
    [[nodiscard]] bool isScrolling() const { return m_scroll.state() == QAbstractAnimation::Running; }

    // Goes to the end, by an ease-out of `duration` milliseconds (at once for 0), and follows it
    // from then on. A way longer than a screen starts a screen short of the end, so the rows
    // above are neither made nor passed too fast to read.
    Q_INVOKABLE void follow(int duration);
    // Page Up and Page Down move by most of a screen, Home and End go to the start and the end.
    Q_INVOKABLE void scrollByKey(int key);

Q_SIGNALS:
    void listChanged();
    void contentYChanged();
    void contentHeightChanged();
    void originYChanged();
    void countChanged();
    void movingChanged();
    void trailingChanged();
    void followingChanged();
    void scrollingChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The content position that shows the end; none while the last row is not made.
    [[nodiscard]] std::optional<qreal> endY() const;
    [[nodiscard]] bool isAtEnd() const;
    [[nodiscard]] qreal top() const;
    void setFollowing(bool following);
    // Asks for the end to be placed before the next frame, while following.
    void keep();
    // Places the end now.
    void pin();
    void moveTo(qreal y);
    void step(qreal progress);
    // After the user's move: the list follows when it ended at the end.
    void settle();
    [[nodiscard]] bool isOverList(QPointF scenePosition) const;
    void watchWindow(QQuickWindow *window);

    QPointer<QQuickItem> m_list;
    QPointer<QQuickWindow> m_window;
    qreal m_contentY = 0;
    qreal m_contentHeight = 0;
    qreal m_originY = 0;
    int m_count = 0;
    bool m_moving = false;
    qreal m_trailing = 0;
    bool m_following = true;
    // The list is being moved by this, not by the user.
    bool m_placing = false;
    // The user's hand is on the list: a wheel turn over it not settled yet, or a button or touch
    // down (dragging it or its scroll bar, maybe).
    bool m_wheeling = false;
    bool m_touching = false;
    // Where the way to the end started, and where the end was last seen.
    qreal m_scrollFrom = 0;
    qreal m_scrollTo = 0;
    QVariantAnimation m_scroll;
};
