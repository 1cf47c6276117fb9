#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// Finishes the row a list view is making ahead (by incubation, for its cache buffer) before the
// list's rows all go or start over, and has it ask for no more until they have. The view holds
// such a row as requested until it is made, and cancels the request once the rows changed, which
// the model refuses with a warning in the log when the row is gone ("DelegateModel::cancel:
// index out range"). Lives beside the list. Main thread.
// Not final: QML derives its element type from it.
class PendingRowFinisher : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The list (a ListView), and the model its rows come from.
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY listChanged FINAL)
    Q_PROPERTY(QAbstractItemModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)

public:
    // The longest the rows under way may take to be finished.
    static constexpr int finishingLimitMs = 100;

    explicit PendingRowFinisher(QObject *parent = nullptr);

    [[nodiscard]] QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list);
    [[nodiscard]] QAbstractItemModel *model() const { return m_model; }
    void setModel(QAbstractItemModel *model);

Q_SIGNALS:
    void listChanged();
    void modelChanged();

private:
    void finish();
    // The list makes rows ahead again, once the change is over.
    void resume();

    QPointer<QQuickItem> m_list;
    QPointer<QAbstractItemModel> m_model;
    // The list's cache buffer, while it is set aside.
    std::optional<QVariant> m_buffer;
};
