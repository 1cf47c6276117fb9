#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>


class QVariant;

// The desktop's preferred colour scheme, read from the settings portal over D-Bus. Asks
// asynchronously and follows later changes; stays "no preference" where no portal answers.
// Main thread.
class DesktopColorScheme final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Scheme scheme READ scheme NOTIFY schemeChanged)

public:
    // The portal's values, in its order.
    enum class Scheme { NoPreference, Dark, Light };
    Q_ENUM(Scheme)

    static constexpr char16_t portalService[] = u"org.freedesktop.portal.Desktop";

    explicit DesktopColorScheme(QDBusConnection bus, QString service = QString::fromUtf16(portalService),
                                QObject *parent = nullptr);
    ~DesktopColorScheme() override;

    // On the session bus; started on first use.
    [[nodiscard]] static DesktopColorScheme &shared();

    [[nodiscard]] Scheme scheme() const { return m_scheme; }

    // Asks the portal once and listens for changes; returns at once.
    void start();

    // A portal value (a number, possibly wrapped in variants) as a scheme.
    [[nodiscard]] static Scheme fromPortalValue(const QVariant &value);

Q_SIGNALS:
    void schemeChanged();

public Q_SLOTS:
    // The portal's change signal, whole; D-Bus reaches only public slots.
    void settingChanged(const QDBusMessage &signal);

private:
    void setScheme(Scheme scheme);

    QDBusConnection m_bus;
    QString m_service;
    bool m_started = false;
    Scheme m_scheme = Scheme::NoPreference;
};
