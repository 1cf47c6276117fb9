/*
 * Presents the view model's mode and selected models to QML as strings, indexes and a menu kind,
 * and passes choices back to it. No selection is kept here: getters ask the view model each time,
 * and its change signals are forwarded so that bindings read again. A choice arrives as a raw
 * value or an index, is checked, and only then assigned.
 */
#include "window/ModelPickers.h"

#include "chat/ChatViewModel.h"
#include "core/RawEnum.h"
#include "media/ImageGenerationService.h"
#include "media/VideoModel.h"
#include "store/AppMode.h"

// The view model is held by reference, so it must outlive this object.
ModelPickers::ModelPickers(ChatViewModel &viewModel, QObject *parent)
    : QObject(parent)
    , m_viewModel(viewModel)
{
    // One signal is connected straight to another. The mode's signal refreshes every property
    // derived from the mode, the menu kind included.
    connect(&viewModel, &ChatViewModel::modeChanged, this, &ModelPickers::modeChanged);
    connect(&viewModel, &ChatViewModel::selectedModelChanged, this, &ModelPickers::selectedModelChanged);
    connect(&viewModel, &ChatViewModel::selectedImageModelChanged, this, &ModelPickers::selectedImageModelChanged);
    connect(&viewModel, &ChatViewModel::selectedVideoModelChanged, this, &ModelPickers::selectedVideoModelChanged);
}

QString ModelPickers::mode() const
{
    return rawValue(m_viewModel.mode());
}

QString ModelPickers::modeTitle() const
{
    return pickerTitle(m_viewModel.mode());
}

QString ModelPickers::modeSymbol() const
{
    return pickerSymbol(m_viewModel.mode());
}

QString ModelPickers::modeHelp() const
{
    return pickerHelp(m_viewModel.mode());
}

bool ModelPickers::codeMode() const
{
    return m_viewModel.mode() == AppMode::Code;
}

ModelPickers::ModelMenu ModelPickers::modelMenu() const
{
    // There is no default case, so a compiler that checks switches over enums can point out a mode
    // added later. Chat and code share the text menu.
    switch (m_viewModel.mode()) {
    case AppMode::Photo:
        return ModelMenu::Image;
    case AppMode::Video:
        return ModelMenu::Video;
    case AppMode::Chat:
    case AppMode::Code:
        break;
    }
    return ModelMenu::Text;
}

QString ModelPickers::selectedModel() const
{
    return rawValue(m_viewModel.selectedModel());
}

QString ModelPickers::selectedModelName() const
{
    return m_viewModel.selectedModel().displayName();
}

QStringList ModelPickers::imageModels()
{
    QStringList names;
    for (const ImageModel model : allCases<ImageModel>())
        names.append(displayName(model));
    return names;
}

int ModelPickers::selectedImageModel() const
{
    // The index counts in the same allCases() order that imageModels() lists the names in, so the
    // two must keep to one order. It would be -1 for a model not in that list.
    return int(allCases<ImageModel>().indexOf(m_viewModel.selectedImageModel()));
}

QStringList ModelPickers::videoModels()
{
    QStringList names;
    for (const VideoModel model : allCases<VideoModel>())
        names.append(displayName(model));
    return names;
}

int ModelPickers::selectedVideoModel() const
{
    return int(allCases<VideoModel>().indexOf(m_viewModel.selectedVideoModel()));
}

QString ModelPickers::titleOf(const QString &mode)
{
    const auto known = fromRaw<AppMode>(mode);
    return known ? pickerTitle(*known) : QString();
}

void ModelPickers::chooseMode(const QString &mode)
{
    // A raw value that matches no mode gives an empty optional, and the current mode stays.
    if (const auto known = fromRaw<AppMode>(mode))
        m_viewModel.setMode(*known);
}

void ModelPickers::chooseModel(const QString &model)
{
    assignModel(m_viewModel, model);
}

void ModelPickers::assignModel(ChatViewModel &viewModel, const QString &model)
{
    // The value is assigned without comparing it with the current selection, so choosing the same
    // model again still reaches the setter.
    if (const auto known = fromRaw<AIModel>(model))
        viewModel.setSelectedModel(*known);
}

void ModelPickers::chooseImageModel(int index)
{
    const auto models = allCases<ImageModel>();
    // The index comes from QML and may be -1 when nothing is selected; at() needs one within the
    // list. With three models, 0 to 2 would pass and 3 would be ignored.
    if (index >= 0 && index < models.size())
        m_viewModel.setSelectedImageModel(models.at(index));
}

void ModelPickers::chooseVideoModel(int index)
{
    const auto models = allCases<VideoModel>();
    if (index >= 0 && index < models.size())
        m_viewModel.setSelectedVideoModel(models.at(index));
}
