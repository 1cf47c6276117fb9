#include "window/code/CodeModelChoices.h"

#include "chat/ChatViewModel.h"
#include "code/ModelAliases.h"
#include "core/RawEnum.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
QVariantMap section(const QString &header, const QList<AIModel> &models)
{
    QVariantList rows;
    for (const AIModel model : models) {
        rows.append(QVariantMap{{u"slug"_s, rawValue(model)},
                                {u"name"_s, model.displayName()},
                                {u"aliases"_s, ModelAliases::aliases(model).join(u' ')}});
    }
    return {{u"header"_s, header}, {u"models"_s, rows}};
}
} // namespace

CodeModelChoices::CodeModelChoices(QObject *parent)
    : QObject(parent)
{
}

void CodeModelChoices::setViewModel(ChatViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (viewModel)
        connect(viewModel, &ChatViewModel::selectedModelChanged, this, &CodeModelChoices::selectedChanged);
    Q_EMIT viewModelChanged();
    Q_EMIT selectedChanged();
}

QVariantList CodeModelChoices::sections()
{
    static const QVariantList all = [] {
        QVariantList list{section(u"Automatic"_s, {AIModel::Mix})};
        const std::pair<ModelClass, QString> classes[] = {
            {ModelClass::Free, u"Free"_s},
            {ModelClass::Standard, u"Standard & Chat"_s},
            {ModelClass::Flagship, u"Flagship"_s},
        };
        for (const auto &[modelClass, header] : classes)
            list.append(section(header, AIModel::models(modelClass)));
        return list;
    }();
    return all;
}

QString CodeModelChoices::selected() const
{
    return m_viewModel ? rawValue(m_viewModel->selectedModel()) : QString();
}
