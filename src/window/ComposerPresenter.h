#pragma once

#include "chat/ChatViewModel.h"
#include "commands/SlashCommand.h"
#include "store/AppMode.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

#include <optional>

class CodeSettings;
class VoduzoWorkspace;

// What the composer shows beside the view model's own state: the field's prompt, which of the
// Cloud button, the Voduzo chip and the Code status line are there and what they say, and which
// controls take input. Follows the view model, the Voduzo folder and the Code settings. It also
// keeps a typed command turning into the chip: every change of the view model's text, whatever
// made it, is followed by the view model's check. The composer makes one for its view model.
// Main thread.
// Not final: QML derives its element type from it.
class ComposerPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // All of these are derived from the composer's content (contentChanged).
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY contentChanged)
    // "/" and the chip's command; empty without a chip.
    Q_PROPERTY(QString chipText READ chipText NOTIFY contentChanged)
    Q_PROPERTY(bool fieldEnabled READ fieldEnabled NOTIFY contentChanged)
    Q_PROPERTY(bool showsCloud READ showsCloud NOTIFY contentChanged)
    Q_PROPERTY(bool cloudEnabled READ cloudEnabled NOTIFY contentChanged)
    Q_PROPERTY(QString cloudToolTip READ cloudToolTip NOTIFY contentChanged)
    Q_PROPERTY(bool showsVoduzoChip READ showsVoduzoChip NOTIFY contentChanged)
    Q_PROPERTY(bool showsVoduzoClose READ showsVoduzoClose NOTIFY contentChanged)
    // The chip's folder and close buttons.
    Q_PROPERTY(bool voduzoButtonsEnabled READ voduzoButtonsEnabled NOTIFY contentChanged)
    Q_PROPERTY(QString voduzoFolderLabel READ voduzoFolderLabel NOTIFY contentChanged)
    Q_PROPERTY(QString voduzoFolderToolTip READ voduzoFolderToolTip NOTIFY contentChanged)
    Q_PROPERTY(bool showsStatusLine READ showsStatusLine NOTIFY contentChanged)

public:
    // What the composer's looks depend on.
    struct Inputs {
        AppMode mode = AppMode::Chat;
        bool isLoading = false;
        std::optional<SlashCommand> command;
        bool canSend = false;
        bool canUseCloud = false;
        std::optional<QString> cloudDisabledReason;
        bool toolsEnabled = false;
        // Empty when no Voduzo folder is chosen.
        QString voduzoFolder;
        bool statusLineSwitchedOn = false;
    };
    struct Content {
        QString placeholder;
        QString chipText;
        bool fieldEnabled = true;
        bool showsCloud = false;
        bool cloudEnabled = false;
        QString cloudToolTip;
        bool showsVoduzoChip = false;
        bool showsVoduzoClose = false;
        bool voduzoButtonsEnabled = true;
        QString voduzoFolderLabel;
        QString voduzoFolderToolTip;
        bool showsStatusLine = false;
        bool operator==(const Content &) const = default;
    };

    // With the shared Voduzo workspace and Code settings.
    explicit ComposerPresenter(QObject *parent = nullptr);
    ComposerPresenter(VoduzoWorkspace &workspace, CodeSettings &codeSettings, QObject *parent = nullptr);

    [[nodiscard]] ChatViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ChatViewModel *viewModel);

    [[nodiscard]] static Content content(const Inputs &inputs);
    // The field's prompt for the chip (none for no chip), the run state and the mode.
    [[nodiscard]] static QString placeholder(const std::optional<SlashCommand> &command, bool isLoading,
                                             AppMode mode);

    // The chip's close button: the command goes back into the text, and that text is not taken
    // for a typed command at once (it would put the chip straight back); the next edit is.
    Q_INVOKABLE void releaseCommand();

    [[nodiscard]] const QString &placeholder() const { return m_content.placeholder; }
    [[nodiscard]] const QString &chipText() const { return m_content.chipText; }
    [[nodiscard]] bool fieldEnabled() const { return m_content.fieldEnabled; }
    [[nodiscard]] bool showsCloud() const { return m_content.showsCloud; }
    [[nodiscard]] bool cloudEnabled() const { return m_content.cloudEnabled; }
    [[nodiscard]] const QString &cloudToolTip() const { return m_content.cloudToolTip; }
    [[nodiscard]] bool showsVoduzoChip() const { return m_content.showsVoduzoChip; }
    [[nodiscard]] bool showsVoduzoClose() const { return m_content.showsVoduzoClose; }
    [[nodiscard]] bool voduzoButtonsEnabled() const { return m_content.voduzoButtonsEnabled; }
    [[nodiscard]] const QString &voduzoFolderLabel() const { return m_content.voduzoFolderLabel; }
    [[nodiscard]] const QString &voduzoFolderToolTip() const { return m_content.voduzoFolderToolTip; }
    [[nodiscard]] bool showsStatusLine() const { return m_content.showsStatusLine; }

Q_SIGNALS:
    void viewModelChanged();
    void contentChanged();

private:
    void update();
    void setContent(const Content &content);

    QPointer<ChatViewModel> m_viewModel;
    QList<QMetaObject::Connection> m_follow;
    VoduzoWorkspace &m_workspace;
    CodeSettings &m_codeSettings;
    Content m_content;
    bool m_releasing = false;
};
