#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

// Keeps the computer from idle sleep while a hold lives, through the login manager's idle
// inhibitor (logind's Inhibit, what "idle"). Where no login manager answers, a hold keeps nothing
// and the log says so once. Main thread.
class SleepInhibitor final
{
public:
    // Held from its creation (once the login manager answers) until it is destroyed.
    class Hold final
    {
    public:
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

        // The login manager has answered (or refused), so the lock is held or will not be.
        [[nodiscard]] bool isSettled() const;

    private:
        friend class SleepInhibitor;
        struct State;
        explicit Hold(std::shared_ptr<State> state);
        std::shared_ptr<State> m_state;
    };

    // Asks `service` on `bus` at the login manager's path and interface.
    SleepInhibitor(QDBusConnection bus, QString service);
    ~SleepInhibitor();

    // The system's login manager.
    static SleepInhibitor &shared();

    // Starts keeping the computer awake, for the reason given; released with the hold.
    [[nodiscard]] std::unique_ptr<Hold> hold(const QString &why);

private:
    void sayUnavailable(const QString &reason);

    QDBusConnection m_bus;
    QString m_service;
    // Parent of the pending requests: they end with the inhibitor.
    QObject m_requests;
    bool m_saidUnavailable = false;
};
