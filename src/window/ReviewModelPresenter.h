#pragma once

#include "chat/ChatViewModel.h"
#include "store/AIModel.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <optional>

// The review model sheet's state: the catalogue in its two sections and the sheet's own choice,
// which starts as the chat's model each time the sheet opens and is never written back to it.
// Main thread. Not final: QML derives its element type from it.
class ReviewModelPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // Maps with title and models (maps with slug and name), free first, then paid.
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    // The chosen model's slug; empty for none.
    Q_PROPERTY(QString choice READ choiceSlug NOTIFY choiceChanged)

public:
    struct Section {
        QString title;
        QList<AIModel> models;
    };

    explicit ReviewModelPresenter(QObject *parent = nullptr);
    ~ReviewModelPresenter() override;

    [[nodiscard]] ChatViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ChatViewModel *viewModel);

    // "Free", then "Paid" (standard models, then flagship ones), in catalogue order.
    [[nodiscard]] static QList<Section> catalogue();
    [[nodiscard]] static QVariantList sections();
    // What the sheet starts with for the chat's model: Vor builds no page, so its stand-in.
    [[nodiscard]] static AIModel initialChoice(AIModel selected);

    [[nodiscard]] const std::optional<AIModel> &choice() const { return m_choice; }
    [[nodiscard]] QString choiceSlug() const;

    // A row was pressed; an unknown slug changes nothing.
    Q_INVOKABLE void pick(const QString &slug);
    // Builds the review with the choice; nothing without one.
    Q_INVOKABLE void build();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void viewModelChanged();
    void choiceChanged();

private:
    void followPending();
    void setChoice(const std::optional<AIModel> &choice);

    QPointer<ChatViewModel> m_viewModel;
    QMetaObject::Connection m_connection;
    std::optional<AIModel> m_choice;
};
