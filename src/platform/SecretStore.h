#pragma once

#include "core/Notifier.h"
#include "platform/KeychainManager.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class UserDefaults;

// The application's small secrets by account name ("byok_keys", "google.oauth.session"). The
// Secret Service answers asynchronously, so the known accounts are read into memory once at
// start-up (`load`) and reads are answered from there; writes go through to the Secret Service.
//
// A write the Secret Service refused is kept in memory (`unsaved`) and served for the rest of the
// run. A copy an older version kept in the user defaults under the same account name is moved into
// the Secret Service, and removed from the user defaults only once the Secret Service has it.
class SecretStore final : public QObject
{
    Q_OBJECT

public:
    SecretStore(SecretBackend &backend, UserDefaults &defaults, QObject *parent = nullptr);
    ~SecretStore() override;

    static SecretStore &shared();

    // Reads the accounts into memory (again, for accounts read before). Main thread.
    QCoro::Task<> load(QStringList accounts);

    // The secret, or none. Any thread. An account that was never loaded reads as none.
    [[nodiscard]] std::optional<QByteArray> data(const QString &account) const;
    // What the Secret Service last answered for the account; Failed when it was never loaded.
    [[nodiscard]] KeychainManager::Lookup lookup(const QString &account) const;

    // Stores the secret, or deletes it when given none. Returns false when the Secret Service
    // refused; the value is then served from memory for the rest of the run. Main thread; writes
    // are carried out one after another in the order they were asked for.
    QCoro::Task<bool> set(std::optional<QByteArray> data, QString account);

private:
    class WriteTurn;
    QCoro::Task<> loadOne(QString account);
    // Waits until every read or write asked for earlier is done; false when the store went.
    QCoro::Task<bool> waitForTurn();

    SecretBackend &m_backend;
    UserDefaults &m_defaults;
    mutable QMutex m_mutex; // guards the two maps; never held across a wait
    QHash<QString, KeychainManager::Lookup> m_items;
    QHash<QString, std::optional<QByteArray>> m_unsaved;
    // Turns are served in the order they were asked for.
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
    Notifier m_turnEnded;
};
