/*
 * Takes idle inhibitors from logind without blocking: hold() returns its Hold at once and the
 * D-Bus reply completes it later. The Hold and the reply handler share one State, so either may
 * finish first. The handler stores the descriptor just while the Hold is alive, and destroying the
 * Hold drops it. A refused call or a missing bus still settles the hold, without a lock.
 */
#include "platform/SleepInhibitor.h"

#include "core/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <optional>

using namespace Qt::StringLiterals;

// Shared with the reply handler, so it outlives a Hold destroyed before the answer comes.
struct SleepInhibitor::Hold::State {
    // The inhibitor lasts as long as this descriptor stays open.
    std::optional<QDBusUnixFileDescriptor> lock;
    bool released = false;
    bool settled = false;
};

SleepInhibitor::Hold::Hold(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

bool SleepInhibitor::Hold::isSettled() const
{
    return m_state->settled;
}

SleepInhibitor::Hold::~Hold()
{
    // With the answer still pending there is no descriptor to drop, and this flag keeps the
    // handler from storing one.
    m_state->released = true;
    m_state->lock.reset();
}

SleepInhibitor::SleepInhibitor(QDBusConnection bus, QString service)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

SleepInhibitor::~SleepInhibitor() = default;

SleepInhibitor &SleepInhibitor::shared()
{
    static SleepInhibitor inhibitor(QDBusConnection::systemBus(), u"org.freedesktop.login1"_s);
    return inhibitor;
}

std::unique_ptr<SleepInhibitor::Hold> SleepInhibitor::hold(const QString &why)
{
    auto state = std::make_shared<Hold::State>();
    std::unique_ptr<Hold> hold(new Hold(state));
    if (!m_bus.isConnected()) {
        sayUnavailable(u"no system bus"_s);
        // No reply will follow on this path, so the hold has to settle here.
        state->settled = true;
        return hold;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, u"/org/freedesktop/login1"_s,
                                                       u"org.freedesktop.login1.Manager"_s, u"Inhibit"_s);
    call << u"idle"_s << u"Vantry"_s << why << u"block"_s;
    // The login manager runs from boot or not at all; never ask the bus to start one.
    call.setAutoStartService(false);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), &m_requests);
    // The handler captures this; with m_requests as context it cannot run once the inhibitor is
    // gone.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_requests, [this, state, watcher] {
        watcher->deleteLater();
        state->settled = true;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (reply.isError()) {
            sayUnavailable(reply.error().name());
            return;
        }
        // A hold let go before the answer came releases the lock at once.
        if (!state->released)
            state->lock = reply.value();
    });
    return hold;
}

void SleepInhibitor::sayUnavailable(const QString &reason)
{
    if (m_saidUnavailable)
        return;
    m_saidUnavailable = true;
    logLine(u"KeepAwake", u"the computer may sleep while Always-on Voduzo works: no idle inhibitor ("_s + reason + u")"_s,
            LogLevel::Warning);
}
