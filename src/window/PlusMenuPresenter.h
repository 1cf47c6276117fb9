#pragma once

#include "chat/ChatViewModel.h"
#include "platform/FilePicker.h"
#include "store/AIModel.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>

// What the composer's "+" menu shows and does: attaching photos, the model and its effort,
// Voduzo and its folder, over the window's view model. The menu itself only lays these out.
// Main thread. Not final: QML derives its element type from it.
class PlusMenuPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // Every item below follows the view model and the Voduzo folder (itemsChanged).
    Q_PROPERTY(QString attachTitle READ attachTitle NOTIFY itemsChanged)
    Q_PROPERTY(bool attachEnabled READ attachEnabled NOTIFY itemsChanged)
    // The model and effort submenus, in chat and code mode only.
    Q_PROPERTY(bool modelShown READ modelShown NOTIFY itemsChanged)
    Q_PROPERTY(QString modelTitle READ modelTitle NOTIFY itemsChanged)
    // The selected model's slug, for its logo.
    Q_PROPERTY(QString modelSlug READ modelSlug NOTIFY itemsChanged)
    Q_PROPERTY(bool effortShown READ effortShown NOTIFY itemsChanged)
    Q_PROPERTY(QString effortTitle READ effortTitle NOTIFY itemsChanged)
    // The selected model's efforts in its order: maps with title, effort (its raw value) and current.
    Q_PROPERTY(QVariantList efforts READ efforts NOTIFY itemsChanged)
    // The Voduzo toggle and folder, in chat and code mode only.
    Q_PROPERTY(bool voduzoShown READ voduzoShown NOTIFY itemsChanged)
    Q_PROPERTY(bool voduzoOn READ voduzoOn NOTIFY itemsChanged)
    Q_PROPERTY(bool voduzoEnabled READ voduzoEnabled NOTIFY itemsChanged)
    Q_PROPERTY(QString folderTitle READ folderTitle NOTIFY itemsChanged)
    Q_PROPERTY(bool folderEnabled READ folderEnabled NOTIFY itemsChanged)

public:
    explicit PlusMenuPresenter(QObject *parent = nullptr);
    ~PlusMenuPresenter() override;

    [[nodiscard]] ChatViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ChatViewModel *viewModel);

    [[nodiscard]] QString attachTitle() const;
    [[nodiscard]] bool attachEnabled() const;
    [[nodiscard]] bool modelShown() const;
    [[nodiscard]] QString modelTitle() const;
    [[nodiscard]] QString modelSlug() const;
    [[nodiscard]] bool effortShown() const;
    [[nodiscard]] QString effortTitle() const;
    [[nodiscard]] QVariantList efforts() const;
    [[nodiscard]] bool voduzoShown() const;
    [[nodiscard]] bool voduzoOn() const;
    [[nodiscard]] bool voduzoEnabled() const;
    [[nodiscard]] QString folderTitle() const;
    [[nodiscard]] bool folderEnabled() const;

    // The menu's name of an effort level.
    [[nodiscard]] static QString title(ReasoningEffort effort);
    // The photo panel: images only, telling the per-message limit, confirmed with "Attach".
    [[nodiscard]] static FilePicker::Request photoPanel();

    // Runs the photo panel and attaches what was chosen, in the panel's order; a cancelled panel
    // changes nothing.
    Q_INVOKABLE void choosePhotos();
    // Stores the effort for the selected model, then selects the effort as the preferences read
    // it back.
    Q_INVOKABLE void chooseEffort(const QString &effort);
    // Assigns the model even when it is the selected one, so its effort resets as from the toolbar.
    Q_INVOKABLE void chooseModel(const QString &model);
    Q_INVOKABLE void setVoduzo(bool on);

Q_SIGNALS:
    void viewModelChanged();
    void itemsChanged();

private:
    QPointer<ChatViewModel> m_viewModel;
    QList<QMetaObject::Connection> m_connections;
};
