#pragma once

#include "chat/ChatViewModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the Code model sheet lists: Vor under "Automatic", then the models of each class with their
// short names, and which model is selected in the view model. Main thread.
// Not final: QML derives from the types it creates.
class CodeModelChoices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // Maps with `header` and `models`, each model a map with `slug`, `name` and `aliases` (the
    // short names joined by blanks, empty for none).
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    // The selected model's slug; empty without a view model.
    Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)

public:
    explicit CodeModelChoices(QObject *parent = nullptr);

    [[nodiscard]] ChatViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ChatViewModel *viewModel);
    [[nodiscard]] static QVariantList sections();
    [[nodiscard]] QString selected() const;

Q_SIGNALS:
    void viewModelChanged();
    void selectedChanged();

private:
    QPointer<ChatViewModel> m_viewModel;
};
