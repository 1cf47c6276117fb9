/*
 * Keeps a model choice apart from the chat's selection and hands it to the view model only when
 * the review is built. A change of the view model's pending flag leads to followPending(), which
 * sets the choice anew while a review is pending; pick() may then replace it. Every change of the
 * choice passes through setChoice(), which signals it.
 */
#include "window/ReviewModelPresenter.h"

#include "core/RawEnum.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

ReviewModelPresenter::ReviewModelPresenter(QObject *parent)
    : QObject(parent)
{
}

ReviewModelPresenter::~ReviewModelPresenter() = default;

void ReviewModelPresenter::setViewModel(ChatViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    // On the first call the handle is still empty, and disconnecting it does nothing.
    disconnect(m_connection);
    m_viewModel = viewModel;
    if (viewModel) {
        m_connection = connect(viewModel, &ChatViewModel::reviewPendingChanged, this,
                               &ReviewModelPresenter::followPending);
    }
    Q_EMIT viewModelChanged();
    // The choice made for the former view model is dropped first. followPending() is then called
    // directly, because a review already pending in the new view model has sent its signal before
    // this object was connected.
    setChoice(std::nullopt);
    followPending();
}

QList<ReviewModelPresenter::Section> ReviewModelPresenter::catalogue()
{
    return {
        {u"Free"_s, AIModel::models(ModelClass::Free)},
        {u"Paid"_s, AIModel::models(ModelClass::Standard) + AIModel::models(ModelClass::Flagship)},
    };
}

QVariantList ReviewModelPresenter::sections()
{
    QVariantList result;
    const QList<Section> all = catalogue();
    for (const Section &section : all) {
        QVariantList models;
        // The slug is the model's raw value, the same text that pick() turns back into a model.
        for (const AIModel model : section.models)
            models.append(QVariantMap{{u"slug"_s, rawValue(model)}, {u"name"_s, model.displayName()}});
        result.append(QVariantMap{{u"title"_s, section.title}, {u"models"_s, models}});
    }
    return result;
}

AIModel ReviewModelPresenter::initialChoice(AIModel selected)
{
    return selected == AIModel::Mix ? AIModel(AIModel::GptOSS120B) : selected;
}

QString ReviewModelPresenter::choiceSlug() const
{
    return m_choice ? rawValue(*m_choice) : QString();
}

void ReviewModelPresenter::pick(const QString &slug)
{
    if (const auto model = fromRaw<AIModel>(slug))
        setChoice(*model);
}

void ReviewModelPresenter::build()
{
    if (m_viewModel && m_choice)
        m_viewModel->buildReview(*m_choice);
}

void ReviewModelPresenter::cancel()
{
    // Only the pending flag is cleared; the choice stays until the next pending review replaces
    // it.
    if (m_viewModel)
        m_viewModel->setReviewPending(false);
}

void ReviewModelPresenter::followPending()
{
    // Each time the sheet opens it starts from the chat's model.
    if (m_viewModel && m_viewModel->reviewPending())
        setChoice(initialChoice(m_viewModel->selectedModel()));
}

void ReviewModelPresenter::setChoice(const std::optional<AIModel> &choice)
{
    // Setting an equal choice, or none over none, emits nothing.
    if (m_choice == choice)
        return;
    m_choice = choice;
    Q_EMIT choiceChanged();
}
