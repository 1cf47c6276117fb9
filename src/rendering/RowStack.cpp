#include "rendering/RowStack.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Kept rows of one kind a stack holds at most: enough for a reply that gives way to another of
// about a screen, not the thousands of rows of a long one.
constexpr qsizetype spareRows = 32;
} // namespace

RowStack::RowStack(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Rows are as wide as the stack, so the heights held for far rows no longer hold; a stack
    // given its first width before its rows has none to measure again.
    connect(this, &QQuickItem::widthChanged, this, [this] {
        m_measureAgain = m_measureAgain || !m_heights.isEmpty();
        relayout();
    });
}

RowStack::~RowStack()
{
    // The item's own destructor still tells of its new parent, which must not reach this one.
    unfollow();
    dropSpares();
}

void RowStack::unfollow()
{
    forgetAncestors();
    if (m_viewport)
        disconnect(m_viewport, nullptr, this, nullptr);
    if (m_viewportContent)
        disconnect(m_viewportContent, nullptr, this, nullptr);
}

void RowStack::setViewport(QQuickItem *viewport)
{
    if (m_viewport == viewport)
        return;
    unfollow();
    m_viewport = viewport;
    m_viewportContent = nullptr;
    m_contentY = {};
    if (m_viewport) {
        const QMetaObject *type = m_viewport->metaObject();
        m_contentY = type->property(type->indexOfProperty("contentY"));
        m_viewportContent = m_viewport->property("contentItem").value<QQuickItem *>();
        connect(m_viewport, &QQuickItem::heightChanged, this, &RowStack::followViewport);
        // The content item moves as the view scrolls (it sits at -contentY).
        if (m_viewportContent)
            connect(m_viewportContent, &QQuickItem::yChanged, this, &RowStack::followViewport);
    }
    Q_EMIT viewportChanged();
    followAncestors();
}

void RowStack::forgetAncestors()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_followed))
        disconnect(connection);
    m_followed.clear();
}

void RowStack::followAncestors()
{
    forgetAncestors();
    if (m_viewport) {
        for (QQuickItem *item = this; item && item != m_viewportContent; item = item->parentItem()) {
            m_followed.append(connect(item, &QQuickItem::yChanged, this, &RowStack::followViewport));
            m_followed.append(connect(item, &QQuickItem::parentChanged, this, &RowStack::followAncestors));
        }
    }
    followViewport();
}

void RowStack::followViewport()
{
    if (!m_viewport) {
        setNearTop(0);
        setNearBottom(0);
        return;
    }
    const qreal height = m_viewport->height();
    const qreal step = std::max<qreal>(1, height / 2);
    // The view's top in the stack's coordinates: added up along the parents, as no item between
    // is scaled or turned.
    qreal top = m_contentY.isValid() ? m_contentY.read(m_viewport).toReal() : 0;
    QQuickItem *item = this;
    for (; item && item != m_viewportContent; item = item->parentItem())
        top -= item->y();
    if (!item)
        top = m_viewport->mapToItem(this, QPointF()).y();
    const qreal nearTop = std::floor((top - height) / step) * step;
    setNearTop(nearTop);
    setNearBottom(nearTop + 4 * height);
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
        // Rows a layout makes or lets go are in their places once it is done.
        if (!m_layingOut)
            relayout();
    } else if (change == ItemChildRemovedChange) {
        disconnect(value.item, nullptr, this, nullptr);
        if (!m_layingOut)
            relayout();
    } else if (change == ItemSceneChange && value.window) {
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void RowStack::relayout()
{
    // What moves while laying out (the view around, as the stack's height changes) is looked at
    // again once the layout is done.
    if (m_layingOut) {
        m_layOutAgain = true;
        return;
    }
    // In a window once per frame, after a repeater has put its new rows in order; without one now.
    if (window())
        polish();
    else
        updatePolish();
}

void RowStack::show(QQuickItem *row, int nearProperty) const
{
    const bool near = !m_limited || (row->y() + row->height() >= m_nearTop && row->y() <= m_nearBottom);
    // Unlimited, a row's own visibility stands.
    if (m_limited)
        row->setVisible(near);
    if (nearProperty >= 0) {
        const QMetaProperty property = row->metaObject()->property(nearProperty);
        if (property.read(row).toBool() != near)
            property.write(row, near);
    }
}

void RowStack::updatePolish()
{
    if (m_model) {
        layOutModelRows();
        return;
    }
    qreal y = 0;
    const QList<QQuickItem *> rows = childItems();
    for (QQuickItem *row : rows) {
        row->setY(y);
        show(row, row->metaObject()->indexOfProperty("near"));
        y += row->height();
    }
    setImplicitHeight(y);
}

void RowStack::layOutModelRows()
{
    const QScopedValueRollback layingOut(m_layingOut, true);
    const bool measureAgain = std::exchange(m_measureAgain, false);
    qreal y = 0;
    for (int row = 0; row < m_made.size(); ++row) {
        QQuickItem *item = m_made.at(row);
        const RowChoice *choice = m_madeBy.at(row);
        if (madeNearOnly(choice)) {
            if (!item && measureAgain)
                m_heights[row] = measure(*choice, m_model->index(row, 0));
            const qreal height = item ? item->height() : m_heights.at(row);
            const bool near = y + height >= m_nearTop && y <= m_nearBottom;
            if (near && !item) {
                item = bring(row);
            } else if (!near && item) {
                m_heights[row] = height;
                m_made[row] = nullptr;
                letGo(item, choice, true);
                item = nullptr;
            }
        } else if (choice && !item) {
            // No longer limited: every row is made.
            item = bring(row);
        }
        if (item) {
            item->setY(y);
            show(item, nearPropertyOf(choice));
            y += item->height();
        } else {
            y += m_heights.at(row);
        }
    }
    setImplicitHeight(y);
    if (std::exchange(m_layOutAgain, false)) {
        // In a window in the same frame; without one a turn later, so a view that keeps moving
        // cannot hold the stack in its layout.
        if (window())
            polish();
        else
            QMetaObject::invokeMethod(this, &RowStack::relayout, Qt::QueuedConnection);
    }
}

void RowStack::setModel(QAbstractItemModel *model)
{
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        connect(m_model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { makeRows(first, last); });
        connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) { dropRows(first, last); });
        connect(m_model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                    changeRows(topLeft.row(), bottomRight.row(), roles);
                });
        // Rare for the rows of a reply: everything is made again.
        connect(m_model, &QAbstractItemModel::modelReset, this, &RowStack::remakeAll);
        connect(m_model, &QAbstractItemModel::layoutChanged, this, &RowStack::remakeAll);
        connect(m_model, &QAbstractItemModel::rowsMoved, this, &RowStack::remakeAll);
        // Its rows go with it; it cannot be asked anything any more.
        connect(m_model, &QObject::destroyed, this, [this] { dropRows(0, int(m_made.size()) - 1, false); });
    }
    Q_EMIT modelChanged();
    remakeAll();
}

void RowStack::setChooseBy(const QString &role)
{
    if (m_chooseBy == role)
        return;
    m_chooseBy = role;
    Q_EMIT chooseByChanged();
    remakeAll();
}

void RowStack::componentComplete()
{
    QQuickItem::componentComplete();
    m_complete = true;
    remakeAll();
}

void RowStack::remakeAll()
{
    if (!m_complete)
        return;
    dropRows(0, int(m_made.size()) - 1, false);
    dropSpares();
    m_choices = findChildren<RowChoice *>(Qt::FindDirectChildrenOnly);
    m_roleNames = m_model ? m_model->roleNames() : QHash<int, QByteArray>();
    m_rolesOf.clear();
    m_nearOf.clear();
    m_reusedOf.clear();
    m_chooseRole = m_roleNames.key(m_chooseBy.toUtf8(), -1);
    if (m_model && m_model->rowCount() > 0)
        makeRows(0, m_model->rowCount() - 1);
}

const RowChoice *RowStack::choiceFor(int value) const
{
    for (const RowChoice *choice : std::as_const(m_choices)) {
        if (choice->value() == value && choice->delegate())
            return choice;
    }
    return nullptr;
}

void RowStack::fill(QObject *row, const QModelIndex &index, const QList<int> &roles) const
{
    for (const int role : roles)
        row->setProperty(m_roleNames.value(role).constData(), m_model->data(index, role));
}

void RowStack::dropSpares()
{
    for (const QList<QPointer<QQuickItem>> &rows : std::as_const(m_spare))
        qDeleteAll(rows);
    m_spare.clear();
    qDeleteAll(m_measurers);
    m_measurers.clear();
}

QQuickItem *RowStack::make(const RowChoice &choice, const QModelIndex &index)
{
    QQmlComponent *delegate = choice.delegate();
    for (auto spare = m_spare.find(delegate); spare != m_spare.end() && !spare->isEmpty();) {
        QQuickItem *kept = spare->takeLast();
        if (!kept)
            continue;
        fill(kept, index, m_rolesOf.value(delegate));
        // What its roles do not hold, such as a scroll position, the row puts back itself. Its
        // function is looked up once per delegate: rows are taken again all through a scroll.
        auto reused = m_reusedOf.constFind(delegate);
        if (reused == m_reusedOf.cend())
            reused = m_reusedOf.insert(delegate, kept->metaObject()->indexOfMethod("reused()"));
        if (*reused >= 0)
            kept->metaObject()->method(*reused).invoke(kept);
        if (!m_limited)
            kept->setVisible(true);
        kept->setParent(this);
        kept->setParentItem(this);
        return kept;
    }
    return create(delegate, index, true);
}

QQuickItem *RowStack::create(QQmlComponent *delegate, const QModelIndex &index, bool inStack)
{
    // A list that let the stack go invalidates its context before it deletes it, while the
    // stack may still lay out.
    QQmlContext *context = delegate->creationContext();
    if (!context || !context->isValid())
        return nullptr;
    QObject *object = delegate->beginCreate(context);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qWarning().noquote() << "RowStack: a row could not be made:" << delegate->errorString();
        delete object;
        return nullptr;
    }
    // Only the properties the row declares: the others' names would be reported as errors.
    auto declared = m_rolesOf.find(delegate);
    if (declared == m_rolesOf.end()) {
        QList<int> roles;
        for (auto role = m_roleNames.cbegin(); role != m_roleNames.cend(); ++role) {
            if (object->metaObject()->indexOfProperty(role.value().constData()) >= 0)
                roles.append(role.key());
        }
        declared = m_rolesOf.insert(delegate, roles);
        m_nearOf.insert(delegate, object->metaObject()->indexOfProperty("near"));
    }
    QVariantMap properties;
    for (const int role : std::as_const(*declared))
        properties.insert(QString::fromUtf8(m_roleNames.value(role)), m_model->data(index, role));
    delegate->setInitialProperties(object, properties);
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    if (inStack) {
        object->setParent(this);
        item->setParentItem(this);
        // Told where it stands before it completes, so a row near the view starts what it makes
        // there at once, and one far away never does.
        show(item, m_nearOf.value(delegate, -1));
    }
    delegate->completeCreate();
    return item;
}

qreal RowStack::measure(const RowChoice &choice, const QModelIndex &index)
{
    QQmlComponent *delegate = choice.delegate();
    QPointer<QQuickItem> &measurer = m_measurers[delegate];
    if (measurer)
        fill(measurer, index, m_rolesOf.value(delegate));
    else
        measurer = create(delegate, index, false);
    return measurer ? measurer->height() : 0;
}

QQuickItem *RowStack::bring(int row)
{
    QQuickItem *item = make(*m_madeBy.at(row), m_model->index(row, 0));
    m_made[row] = item;
    if (!item) {
        m_madeBy[row] = nullptr;
        m_heights[row] = 0;
        return nullptr;
    }
    putInOrder(row, item);
    return item;
}

void RowStack::putInOrder(int row, QQuickItem *item)
{
    // In the model's order: after the nearest row made above it, or first.
    QQuickItem *above = nullptr;
    for (int i = row - 1; i >= 0 && !above; --i)
        above = m_made.at(i);
    if (above) {
        item->stackAfter(above);
    } else {
        const QList<QQuickItem *> children = childItems();
        if (!children.isEmpty() && children.constFirst() != item)
            item->stackBefore(children.constFirst());
    }
}

void RowStack::letGo(QQuickItem *item, const RowChoice *choice, bool keep)
{
    item->setParentItem(nullptr);
    if (keep && choice && choice->reuse() && m_spare.value(choice->delegate()).size() < spareRows) {
        item->setParent(nullptr);
        m_spare[choice->delegate()].append(item);
        return;
    }
    // Later: the row may be in the middle of handling an event of its own.
    item->deleteLater();
}

void RowStack::makeRows(int first, int last)
{
    if (!m_complete || !m_model || first > last)
        return;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0);
        const RowChoice *choice = choiceFor(m_model->data(index, m_chooseRole).toInt());
        // A row that may be far is measured; the next layout makes it if it is near. Making a near
        // one here instead would put a reply's whole first screen into the turn that sets its text.
        const bool nearOnly = madeNearOnly(choice);
        QQuickItem *item = choice && !nearOnly ? make(*choice, index) : nullptr;
        m_made.insert(row, item);
        m_madeBy.insert(row, item || nearOnly ? choice : nullptr);
        m_heights.insert(row, nearOnly ? measure(*choice, index) : 0);
        // A row added at the end is last among the children already, which is most of a long
        // reply's rows: looking for its place would go over all of them each time.
        if (item && row < m_made.size() - 1)
            putInOrder(row, item);
    }
    relayout();
}

void RowStack::dropRows(int first, int last, bool keep)
{
    if (first > last || first < 0 || last >= m_made.size())
        return;
    for (int row = last; row >= first; --row) {
        const RowChoice *choice = m_madeBy.takeAt(row);
        m_heights.removeAt(row);
        if (QQuickItem *item = m_made.takeAt(row))
            letGo(item, choice, keep);
    }
    relayout();
}

void RowStack::changeRows(int first, int last, const QList<int> &roles)
{
    if (!m_model || first < 0 || last >= m_made.size())
        return;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (roles.isEmpty() || roles.contains(m_chooseRole)) {
            // Its delegate may be another one now.
            dropRows(row, row);
            makeRows(row, row);
            continue;
        }
        QQuickItem *item = m_made.at(row);
        if (!item) {
            if (const RowChoice *choice = m_madeBy.at(row); madeNearOnly(choice)) {
                m_heights[row] = measure(*choice, index);
                relayout();
            }
            continue;
        }
        // The look is unchanged, so the row was made from the same delegate, whose roles are known.
        const QList<int> declared = m_rolesOf.value(m_madeBy.at(row)->delegate());
        for (const int role : roles) {
            if (declared.contains(role))
                item->setProperty(m_roleNames.value(role).constData(), m_model->data(index, role));
        }
    }
}
