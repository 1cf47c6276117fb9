/*
 * Follows the desktop's light or dark preference through the settings portal on D-Bus. start()
 * subscribes to changes and then sends one asynchronous read; the reply and later signals both
 * pass through fromPortalValue() to setScheme(), which tells listeners only about a real change.
 * Until an answer arrives, or when the read fails, the scheme keeps its current value.
 */
#include "platform/DesktopColorScheme.h"

#include "core/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView portalPath = u"/org/freedesktop/portal/desktop";
constexpr QStringView settingsInterface = u"org.freedesktop.portal.Settings";
constexpr QStringView appearanceGroup = u"org.freedesktop.appearance";
constexpr QStringView colorSchemeKey = u"color-scheme";
} // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QString service, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

DesktopColorScheme::~DesktopColorScheme() = default;

DesktopColorScheme &DesktopColorScheme::shared()
{
    static DesktopColorScheme *instance = [] {
        auto *made = new DesktopColorScheme(QDBusConnection::sessionBus());
        made->start();
        return made;
    }();
    return *instance;
}

void DesktopColorScheme::start()
{
    // Without a bus connection m_started stays false, so a later call checks again; once started,
    // further calls do nothing.
    if (m_started || !m_bus.isConnected())
        return;
    m_started = true;
    // The D-Bus connection takes a slot by its signature only.
    const bool listening = m_bus.connect(m_service, portalPath.toString(), settingsInterface.toString(),
                  u"SettingChanged"_s, this, SLOT(settingChanged(QDBusMessage)));
    if (!listening)
        logLine(u"DesktopColorScheme", u"cannot follow the settings portal's changes"_s, LogLevel::Warning);

    QDBusMessage read = QDBusMessage::createMethodCall(m_service, portalPath.toString(),
                                                       settingsInterface.toString(), u"Read"_s);
    read << appearanceGroup.toString() << colorSchemeKey.toString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        if (reply.isError()) {
            logLine(u"DesktopColorScheme", u"no colour scheme from the settings portal; the palette decides"_s,
                    LogLevel::Debug);
            return;
        }
        setScheme(fromPortalValue(reply.value()));
    });
}

DesktopColorScheme::Scheme DesktopColorScheme::fromPortalValue(const QVariant &value)
{
    // Each pass of the loop peels one wrapper, at most four. A 1 inside two variants takes two
    // passes; the third finds a plain number and stops, and the switch turns it into Dark.
    QVariant inner = value;
    // Read wraps the value in one more variant than SettingChanged does.
    for (int depth = 0; depth < 4; ++depth) {
        if (inner.canConvert<QDBusVariant>())
            inner = qvariant_cast<QDBusVariant>(inner).variant();
        else if (inner.canConvert<QDBusArgument>()) {
            QDBusVariant unwrapped;
            qvariant_cast<QDBusArgument>(inner) >> unwrapped;
            inner = unwrapped.variant();
        } else {
            break;
        }
    }
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    // A missing or non-numeric value counts as no preference, as do 0 and numbers above 2 in the
    // switch.
    if (!ok)
        return Scheme::NoPreference;
    switch (number) {
    case 1:
        return Scheme::Dark;
    case 2:
        return Scheme::Light;
    default:
        return Scheme::NoPreference;
    }
}

void DesktopColorScheme::settingChanged(const QDBusMessage &signal)
{
    const QList<QVariant> arguments = signal.arguments();
    // The signal is sent for other settings too, as group, key and value, so anything but the
    // colour scheme is passed over here.
    if (arguments.size() == 3 && arguments[0].toString() == appearanceGroup
        && arguments[1].toString() == colorSchemeKey)
        setScheme(fromPortalValue(arguments[2]));
}

void DesktopColorScheme::setScheme(Scheme scheme)
{
    // The starting value is NoPreference, so a first reply of 0 emits nothing.
    if (m_scheme == scheme)
        return;
    m_scheme = scheme;
    Q_EMIT schemeChanged();
}
