#include "window/PendingRowFinisher.h"

#include <QQmlEngine>
#include <QQmlIncubationController>

PendingRowFinisher::PendingRowFinisher(QObject *parent)
    : QObject(parent)
{
}

void PendingRowFinisher::setList(QQuickItem *list)
{
    if (m_list == list)
        return;
    m_list = list;
    Q_EMIT listChanged();
}

void PendingRowFinisher::setModel(QAbstractItemModel *model)
{
    if (m_model == model)
        return;
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &PendingRowFinisher::finish);
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
            if (m_model && first == 0 && last == m_model->rowCount() - 1)
                finish();
        });
    }
    Q_EMIT modelChanged();
}

void PendingRowFinisher::finish()
{
    if (!m_list || m_buffer)
        return;
    QQmlEngine *engine = qmlEngine(m_list);
    QQmlIncubationController *controller = engine ? engine->incubationController() : nullptr;
    if (!controller || controller->incubatingObjectCount() == 0)
        return;
    // Made, a row makes the view ask for the next one ahead; with no buffer it asks for none.
    m_buffer = m_list->property("cacheBuffer");
    m_list->setProperty("cacheBuffer", 0);
    controller->incubateFor(finishingLimitMs);
    // Not before the model has told every view of the change: the buffer would have rows made
    // from a model the view does not know yet.
    QMetaObject::invokeMethod(this, &PendingRowFinisher::resume, Qt::QueuedConnection);
}

void PendingRowFinisher::resume()
{
    if (m_list && m_buffer)
        m_list->setProperty("cacheBuffer", *m_buffer);
    m_buffer.reset();
}
