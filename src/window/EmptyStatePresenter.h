#pragma once

#include "store/AppMode.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqml.h>

#include <optional>

class ChatViewModel;
class OwnKeyRouting;

// What an empty chat shows: the greeting with its hints while a model can be reached (a server
// address built in or set in the environment, or an own key saved), else the notice that none
// can. Follows the view model's greeting and mode, the user's name and the saved own keys.
// Main thread.
class EmptyStatePresenter final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat window")
    // The signed-in user's first name; empty for none.
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(bool configured READ configured NOTIFY configuredChanged)
    Q_PROPERTY(QString greeting READ greeting NOTIFY greetingChanged)
    Q_PROPERTY(QStringList hints READ hints NOTIFY hintsChanged)
    Q_PROPERTY(QString noModelTitle READ noModelTitle CONSTANT)
    Q_PROPERTY(QString noModelText READ noModelText CONSTANT)

public:
    struct Content {
        bool configured = false;
        // Empty without a model.
        QString greeting;
        QStringList hints;
        bool operator==(const Content &) const = default;
    };

    // `proxyBaseURL` is the server address the build or the environment gives.
    EmptyStatePresenter(ChatViewModel &viewModel, OwnKeyRouting &ownKeys, QString proxyBaseURL,
                        QObject *parent = nullptr);

    [[nodiscard]] static Content content(bool configured, AppMode mode, int greetingIndex,
                                         const std::optional<QString> &name);

    [[nodiscard]] const QString &displayName() const { return m_displayName; }
    void setDisplayName(const QString &name);
    [[nodiscard]] bool configured() const { return m_content.configured; }
    [[nodiscard]] const QString &greeting() const { return m_content.greeting; }
    [[nodiscard]] const QStringList &hints() const { return m_content.hints; }
    [[nodiscard]] static QString noModelTitle();
    [[nodiscard]] static QString noModelText();

Q_SIGNALS:
    void displayNameChanged();
    void configuredChanged();
    void greetingChanged();
    void hintsChanged();

private:
    void update();

    QPointer<ChatViewModel> m_viewModel;
    OwnKeyRouting &m_ownKeys;
    QString m_proxyBaseURL;
    QString m_displayName;
    Content m_content;
};
