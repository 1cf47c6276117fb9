#pragma once

#include "access/OwnKeyCoverage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ChatViewModel;
class OwnKeyRouting;

// What the Code-mode bars of the chat window show: the status line under the composer (model ·
// folder · key · mode) and the terminal chat bar's location with its "Work there" action.
// Follows the view model's mode, model and terminal chat, the Voduzo folder, the Code settings and
// the saved own keys. Main thread.
class CodeBarsPresenter final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat window")
    // Code mode with the status line turned on in the Code settings.
    Q_PROPERTY(bool statusLineShown READ statusLineShown NOTIFY statusLineChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    // "· working in ~/app" or "· started in ~/other"; empty without a terminal chat.
    Q_PROPERTY(QString barLocation READ barLocation NOTIFY terminalBarChanged)
    // The chat works in the Voduzo folder already (or has no folder): no button.
    Q_PROPERTY(bool barInPlace READ barInPlace NOTIFY terminalBarChanged)
    // The chat's folder in full, links resolved where it can be found, for the tool tip.
    Q_PROPERTY(QString barFolderPath READ barFolderPath NOTIFY terminalBarChanged)
    // "Choose that folder…" inside Flatpak or Snap, where the user grants the folder; else
    // "Work there".
    Q_PROPERTY(QString workThereTitle READ workThereTitle CONSTANT)

public:
    CodeBarsPresenter(ChatViewModel &viewModel, OwnKeyRouting &ownKeys, QObject *parent = nullptr);

    [[nodiscard]] bool statusLineShown() const { return m_statusLineShown; }
    [[nodiscard]] const QString &statusLine() const { return m_statusLine; }
    [[nodiscard]] const QString &barLocation() const { return m_bar.location; }
    [[nodiscard]] bool barInPlace() const { return m_bar.inPlace; }
    [[nodiscard]] const QString &barFolderPath() const { return m_bar.folderPath; }
    [[nodiscard]] static QString workThereTitle();

    // The bar's button: makes the open terminal chat's folder the Voduzo folder where it may.
    Q_INVOKABLE void workThere();

Q_SIGNALS:
    void statusLineChanged();
    void terminalBarChanged();

private:
    struct Bar {
        QString location;
        bool inPlace = true;
        QString folderPath;
        bool operator==(const Bar &) const = default;
    };

    void updateStatusLine();
    void updateBar();

    QPointer<ChatViewModel> m_viewModel;
    OwnKeyCoverage m_coverage;
    bool m_statusLineShown = false;
    QString m_statusLine;
    Bar m_bar;
};
