/*
 * Flattens the sections into one list of rows when constructed, and answers the view from that
 * list. A row without a model is a heading, and this is the only mark that tells the two kinds
 * apart. As the rows never change afterwards, the model sends no row signals.
 */
#include "window/ModelMenuModel.h"

#include "core/RawEnum.h"

using namespace Qt::StringLiterals;

ModelMenuModel::ModelMenuModel(QObject *parent)
    : QAbstractListModel(parent)
{
    const QList<Section> all = sections();
    for (const Section &section : all) {
        // The heading goes in before its models, so a section with no models would still show its
        // title.
        m_rows.append({section.title, std::nullopt});
        for (const AIModel model : section.models)
            m_rows.append({model.displayName(), model});
    }
}

QList<ModelMenuModel::Section> ModelMenuModel::sections()
{
    return {
        {u"Automatic"_s, {AIModel::Mix}},
        {u"Free"_s, AIModel::models(ModelClass::Free)},
        {u"Standard & Chat"_s, AIModel::models(ModelClass::Standard)},
        {u"Flagship"_s, AIModel::models(ModelClass::Flagship)},
    };
}

int ModelMenuModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ModelMenuModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case IsHeadingRole:
        return !row.model.has_value();
    case TitleRole:
        return row.title;
    case SlugRole:
        // A heading has no model to read, so it gives an empty string.
        return row.model ? rawValue(*row.model) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> ModelMenuModel::roleNames() const
{
    return {{IsHeadingRole, "isHeading"}, {TitleRole, "title"}, {SlugRole, "slug"}};
}
