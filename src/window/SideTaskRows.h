#pragma once

#include "chat/ChatViewModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QtQml/qqml.h>

#include <memory>

// The rows of the running side tasks: their prompts and what each agent is doing. Rows follow the
// view model's list by id and each row's label follows its own agent. Main thread.
// Not final: QML derives its element type from it.
class SideTaskRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the run status bars")

public:
    enum Role {
        // The side task's id, as text.
        TaskIdRole = Qt::UserRole + 1,
        // The request as typed after /btw; shown on one line.
        PromptRole,
        // What its agent is doing ("Starting", "Processing", ...).
        LabelRole,
    };
    Q_ENUM(Role)

    explicit SideTaskRows(QObject *parent = nullptr);
    ~SideTaskRows() override;

    // Brings the rows in line with the tasks: gone ones are removed, new ones appended.
    void follow(const QList<ChatViewModel::SideTask> &tasks);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        ChatViewModel::SideTask task;
        QString label;
        QMetaObject::Connection following;
    };
    void relabel(const QUuid &id);

    QList<Row> m_rows;
};
