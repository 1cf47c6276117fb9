#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The row a RowStack makes for a model row whose choosing role holds `value`.
class RowChoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int value READ value WRITE setValue FINAL)
    Q_PROPERTY(QQmlComponent *delegate READ delegate WRITE setDelegate FINAL)
    // Its rows are kept when their model rows go and filled again for new ones, rather than made.
    // A row's function reused(), if it has one, is called then, to put back what its roles do not
    // hold (a scroll position). In a limited stack its rows are made only while they reach near the
    // view; a row beyond holds its place at the height a row of the choice has with its roles,
    // found by filling one kept for that (so a row's height must follow from its roles and the
    // stack's width alone).
    Q_PROPERTY(bool reuse READ reuse WRITE setReuse FINAL)
    Q_CLASSINFO("DefaultProperty", "delegate")

public:
    using QObject::QObject;

    [[nodiscard]] int value() const { return m_value; }
    void setValue(int value) { m_value = value; }
    [[nodiscard]] QQmlComponent *delegate() const { return m_delegate; }
    void setDelegate(QQmlComponent *delegate) { m_delegate = delegate; }
    [[nodiscard]] bool reuse() const { return m_reuse; }
    void setReuse(bool reuse) { m_reuse = reuse; }

private:
    int m_value = 0;
    bool m_reuse = false;
    QQmlComponent *m_delegate = nullptr;
};

// Stacks its child items top to bottom, in their order, each at the full height it has, hidden
// ones included: a row of a long reply may be hidden while it is far from the view and keeps its
// place. As tall as its rows (implicitHeight). Unlike Column, laying out is linear in the number
// of rows, which matters for replies of thousands of rows.
//
// Given a `model`, it makes a row per model row itself from its RowChoice children, the one
// whose value the row's `chooseBy` role holds, setting every property of the row named like a
// role from it and keeping them in step (so a role must not share its name with a property the
// row uses otherwise, such as a text's `text`). This is a Repeater with a DelegateChooser without their
// per-row machinery, which a list of replies pays for every reply it makes as it scrolls. Rows of
// a choice marked `reuse` are kept when they go and filled again for new rows of that choice; in a
// limited stack they are made only near the view, so a reply of thousands of rows has items for
// the few screens around it.
class RowStack : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // When `limited`, only the rows that reach into nearTop..nearBottom (in the stack's
    // coordinates) are shown; the others keep their places unseen. Unlimited, every row is shown
    // unless it hides itself. A row that declares a bool `near` is told whether it reaches there
    // (always, unlimited), to make what it holds only then. Done here rather than by bindings in
    // each row: thousands of rows would each make them and run them on every step of a scroll.
    Q_PROPERTY(bool limited READ limited WRITE setLimited NOTIFY limitedChanged FINAL)
    Q_PROPERTY(qreal nearTop READ nearTop WRITE setNearTop NOTIFY nearTopChanged FINAL)
    Q_PROPERTY(qreal nearBottom READ nearBottom WRITE setNearBottom NOTIFY nearBottomChanged FINAL)
    // The Flickable (or ListView) the stack scrolls in, when set, sets nearTop..nearBottom itself:
    // from about a screen above its visible part to about two below, in steps of half a screen,
    // so they change only when the view has moved a step. Followed here rather than by a binding: a
    // binding on the view's position runs script for every reply on every frame of a scroll.
    Q_PROPERTY(QQuickItem *viewport READ viewport WRITE setViewport NOTIFY viewportChanged FINAL)
    Q_PROPERTY(QAbstractItemModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(QString chooseBy READ chooseBy WRITE setChooseBy NOTIFY chooseByChanged FINAL)

public:
    explicit RowStack(QQuickItem *parent = nullptr);
    ~RowStack() override;

    [[nodiscard]] bool limited() const { return m_limited; }
    void setLimited(bool limited);
    [[nodiscard]] qreal nearTop() const { return m_nearTop; }
    void setNearTop(qreal top);
    [[nodiscard]] qreal nearBottom() const { return m_nearBottom; }
    void setNearBottom(qreal bottom);
    [[nodiscard]] QQuickItem *viewport() const { return m_viewport; }
    void setViewport(QQuickItem *viewport);
    [[nodiscard]] QAbstractItemModel *model() const { return m_model; }
    void setModel(QAbstractItemModel *model);
    [[nodiscard]] QString chooseBy() const { return m_chooseBy; }
    void setChooseBy(const QString &role);

    // The row made for a model row, or null when none was (no choice for its value, or a row of a
    // reused choice far from the view).
    [[nodiscard]] QQuickItem *rowAt(int index) const { return m_made.value(index); }

Q_SIGNALS:
    void limitedChanged();
    void nearTopChanged();
    void nearBottomChanged();
    void viewportChanged();
    void modelChanged();
    void chooseByChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;

private:
    void relayout();
    // Lays out the rows of a model, making the rows of reused choices that come near and letting
    // go those that leave.
    void layOutModelRows();
    [[nodiscard]] bool madeNearOnly(const RowChoice *choice) const
    {
        return m_limited && choice && choice->reuse();
    }
    // Shows or hides the row as it reaches near the view, and tells it through its property `near`
    // when `nearProperty` (the property's index) is not -1.
    void show(QQuickItem *row, int nearProperty = -1) const;
    [[nodiscard]] int nearPropertyOf(const RowChoice *choice) const
    {
        return choice ? m_nearOf.value(choice->delegate(), -1) : -1;
    }
    // Listens to the moves of the items between the stack and the viewport's content, which move
    // the stack within the view; again when one of them is put elsewhere.
    void followAncestors();
    void forgetAncestors();
    void followViewport();
    void unfollow();

    void remakeAll();
    void makeRows(int first, int last);
    // Rows of a choice that reuses its rows are kept for the next ones when `keep`.
    void dropRows(int first, int last, bool keep = true);
    void changeRows(int first, int last, const QList<int> &roles);
    [[nodiscard]] QQuickItem *make(const RowChoice &choice, const QModelIndex &index);
    // Makes the row of a model row that has none, in its place among the stack's children.
    [[nodiscard]] QQuickItem *bring(int row);
    void putInOrder(int row, QQuickItem *item);
    // Lets a made row go to the kept rows of its choice, or deletes it when `keep` is false or
    // enough are kept.
    void letGo(QQuickItem *item, const RowChoice *choice, bool keep);
    // The height a row of the choice has with the model row's roles, from the row kept for that.
    [[nodiscard]] qreal measure(const RowChoice &choice, const QModelIndex &index);
    // A row of the delegate filled from the model row: among the stack's rows when `inStack`,
    // else out of the scene and of the object tree.
    [[nodiscard]] QQuickItem *create(QQmlComponent *delegate, const QModelIndex &index, bool inStack);
    [[nodiscard]] const RowChoice *choiceFor(int value) const;
    void fill(QObject *row, const QModelIndex &index, const QList<int> &roles) const;
    void dropSpares();

    bool m_limited = false;
    qreal m_nearTop = 0;
    qreal m_nearBottom = 0;
    QPointer<QQuickItem> m_viewport;
    QPointer<QQuickItem> m_viewportContent;
    QMetaProperty m_contentY;
    QList<QMetaObject::Connection> m_followed;

    QPointer<QAbstractItemModel> m_model;
    QString m_chooseBy;
    int m_chooseRole = -1;
    QHash<int, QByteArray> m_roleNames;
    // For each choice's delegate, the roles its rows have a property for: found once, as looking a
    // name up goes over all of a text item's properties.
    QHash<const QQmlComponent *, QList<int>> m_rolesOf;
    QList<RowChoice *> m_choices;
    QList<QPointer<QQuickItem>> m_made;
    // Each model row's choice, null when it has none or its row could not be made.
    QList<const RowChoice *> m_madeBy;
    // The height held for a row without its item, far from the view.
    QList<qreal> m_heights;
    // One row per delegate of a reused choice, out of the scene, filled to find far rows' heights.
    QHash<const QQmlComponent *, QPointer<QQuickItem>> m_measurers;
    // Set when the stack's width changed: far rows are measured again at the next layout.
    bool m_measureAgain = false;
    bool m_layingOut = false;
    bool m_layOutAgain = false;
    // The index of each delegate's property `near`, -1 without one.
    QHash<const QQmlComponent *, int> m_nearOf;
    // The index of each delegate's reused() function, -1 without one.
    QHash<const QQmlComponent *, int> m_reusedOf;
    // Rows kept for reuse, by delegate: out of the scene and of the object tree, so nothing
    // looking for the stack's rows finds them.
    QHash<const QQmlComponent *, QList<QPointer<QQuickItem>>> m_spare;
    bool m_complete = false;
};
