#pragma once

#include "window/ModelMenuModel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

class ChatViewModel;

// The toolbar's mode picker and the model picker of the current mode, over the view model's mode
// and its text, image and video models. Every choice is assigned to the view model, also the one
// already made, so its change runs again (the mode saved, the effort reset). Main thread.
class ModelPickers final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat window")
    // The mode's raw value ("chat", "code", "photo", "video"), its name, symbol and tooltip.
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString modeTitle READ modeTitle NOTIFY modeChanged)
    Q_PROPERTY(QString modeSymbol READ modeSymbol NOTIFY modeChanged)
    Q_PROPERTY(QString modeHelp READ modeHelp NOTIFY modeChanged)
    Q_PROPERTY(bool codeMode READ codeMode NOTIFY modeChanged)
    // Which model menu the mode shows.
    Q_PROPERTY(ModelMenu modelMenu READ modelMenu NOTIFY modeChanged)
    // The text model's raw value and display name.
    Q_PROPERTY(QString selectedModel READ selectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(QString selectedModelName READ selectedModelName NOTIFY selectedModelChanged)
    Q_PROPERTY(ModelMenuModel *textModels READ textModels CONSTANT)
    // The image and video models' names in menu order, and the index of the selected one.
    Q_PROPERTY(QStringList imageModels READ imageModels CONSTANT)
    Q_PROPERTY(int selectedImageModel READ selectedImageModel NOTIFY selectedImageModelChanged)
    Q_PROPERTY(QStringList videoModels READ videoModels CONSTANT)
    Q_PROPERTY(int selectedVideoModel READ selectedVideoModel NOTIFY selectedVideoModelChanged)

public:
    enum class ModelMenu { Text, Image, Video };
    Q_ENUM(ModelMenu)

    explicit ModelPickers(ChatViewModel &viewModel, QObject *parent = nullptr);

    [[nodiscard]] QString mode() const;
    [[nodiscard]] QString modeTitle() const;
    [[nodiscard]] QString modeSymbol() const;
    [[nodiscard]] QString modeHelp() const;
    [[nodiscard]] bool codeMode() const;
    [[nodiscard]] ModelMenu modelMenu() const;
    [[nodiscard]] QString selectedModel() const;
    [[nodiscard]] QString selectedModelName() const;
    [[nodiscard]] ModelMenuModel *textModels() { return &m_textModels; }
    [[nodiscard]] static QStringList imageModels();
    [[nodiscard]] int selectedImageModel() const;
    [[nodiscard]] static QStringList videoModels();
    [[nodiscard]] int selectedVideoModel() const;

    // A mode's name in the menu; empty for an unknown raw value.
    Q_INVOKABLE static QString titleOf(const QString &mode);
    // The choices; an unknown value or index changes nothing.
    Q_INVOKABLE void chooseMode(const QString &mode);
    Q_INVOKABLE void chooseModel(const QString &model);
    Q_INVOKABLE void chooseImageModel(int index);
    Q_INVOKABLE void chooseVideoModel(int index);
    // Assigns the text model of that raw value to the view model, even the selected one, so its
    // effort resets; an unknown value changes nothing. The toolbar's and the "+" menu's choice.
    static void assignModel(ChatViewModel &viewModel, const QString &model);

Q_SIGNALS:
    void modeChanged();
    void selectedModelChanged();
    void selectedImageModelChanged();
    void selectedVideoModelChanged();

private:
    ChatViewModel &m_viewModel;
    ModelMenuModel m_textModels;
};
