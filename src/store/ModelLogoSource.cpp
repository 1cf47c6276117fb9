/*
 * Maps a stored model slug to a logo URL or symbol glyph, parsing it anew on every read, so
 * modelChanged alone keeps both current.
 */
#include "store/ModelLogoSource.h"

#include "platform/SystemSymbols.h"
#include "store/AIModel.h"

using namespace Qt::StringLiterals;

ModelLogoSource::ModelLogoSource(QObject *parent)
    : QObject(parent)
{
}

void ModelLogoSource::setModel(const QString &model)
{
    if (m_model == model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
}

QUrl ModelLogoSource::image() const
{
    const auto model = fromRaw<AIModel>(m_model);
    const auto logo = model ? model->logoName() : std::nullopt;
    // An unknown slug and a model without a logo both end here; the empty URL makes hasImage()
    // false.
    if (!logo)
        return {};
    return QUrl(u"qrc:/vantry/"_s + *logo + u".svg"_s);
}

QString ModelLogoSource::symbol() const
{
    const auto model = fromRaw<AIModel>(m_model);
    // An unknown slug parses to no model, which equals neither case, so it gets an empty string.
    if (model == AIModel::Mix)
        return SystemSymbols::glyph(u"arrow.triangle.merge");
    if (model == AIModel::AutoFree)
        return SystemSymbols::glyph(u"shuffle");
    return {};
}

QString ModelLogoSource::symbolFamily() const
{
    return SystemSymbols::fontFamily();
}
