#pragma once

#include "store/AIModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqml.h>

// The text model menu's content: the "Automatic" section with Vor, then one section per model
// class (free, standard, flagship) with its models in catalogue order. Each section is a heading
// row followed by its model rows. Fixed for the program's life. Not final: QML derives its
// element type from it.
class ModelMenuModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        // Whether the row is a section's heading rather than a model.
        IsHeadingRole = Qt::UserRole + 1,
        // The heading's text, or the model's display name.
        TitleRole,
        // The model's raw value; empty for a heading.
        SlugRole,
    };
    Q_ENUM(Role)

    struct Section {
        QString title;
        QList<AIModel> models;
        bool operator==(const Section &) const = default;
    };

    explicit ModelMenuModel(QObject *parent = nullptr);

    [[nodiscard]] static QList<Section> sections();

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString title;
        std::optional<AIModel> model;
    };
    QList<Row> m_rows;
};
