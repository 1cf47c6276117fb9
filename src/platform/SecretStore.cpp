/*
 * Serves secrets from two maps in memory and passes changes on to the backend one at a time.
 * `data` and `lookup` take only the mutex and never wait for the backend. `loadOne` and `set` each
 * draw a ticket, wait for their turn, hold a `WriteTurn` across their backend calls and update the
 * maps afterwards. An entry in `m_unsaved` overrides what `m_items` holds for the same account.
 * The store may be destroyed while a coroutine is suspended, so a `QPointer` is checked before
 * members are used again.
 */
#include "platform/SecretStore.h"

#include "core/Log.h"
#include "platform/UserDefaults.h"

#include <QMutexLocker>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView secretStoreTag = u"Keychain";
} // namespace

// Holds the store's single write turn for a scope and hands it on when the scope ends.
class SecretStore::WriteTurn final
{
public:
    explicit WriteTurn(SecretStore *store)
        : m_store(store)
    {
    }
    // Runs on every way out of the scope, early returns included. The number has to advance before
    // the notification, or a woken waiter would still see the old one and wait again.
    ~WriteTurn()
    {
        if (!m_store)
            return;
        ++m_store->m_serving;
        m_store->m_turnEnded.notify();
    }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;

private:
    QPointer<SecretStore> m_store;
};

SecretStore::SecretStore(SecretBackend &backend, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_defaults(defaults)
{
}

SecretStore::~SecretStore() = default;

SecretStore &SecretStore::shared()
{
    static KeychainBackend backend;
    static SecretStore *instance = new SecretStore(backend, UserDefaults::shared());
    return *instance;
}

QCoro::Task<> SecretStore::load(QStringList accounts)
{
    QPointer<SecretStore> self(this);
    // Each account takes a turn of its own, so a `set` asked for during a long load can run
    // between two accounts.
    for (const QString &account : std::as_const(accounts)) {
        auto loading = loadOne(account);
        co_await std::move(loading);
        if (!self)
            co_return;
    }
}

QCoro::Task<> SecretStore::loadOne(QString account)
{
    QPointer<SecretStore> self(this);
    auto waiting = waitForTurn();
    if (!co_await std::move(waiting))
        co_return;
    // Held to the end of the coroutine, so no `set` can slip in between the lookup and the saving
    // of an older copy.
    WriteTurn turn(this);

    auto reading = m_backend.lookup(account);
    const KeychainManager::Lookup found = co_await std::move(reading);
    if (!self)
        co_return;
    {
        QMutexLocker locker(&m_mutex);
        m_items.insert(account, found);
    }
    if (const auto *failed = std::get_if<KeychainManager::Failed>(&found))
        logLine(secretStoreTag, u"read failed for "_s + account + u": "_s + failed->reason, LogLevel::Warning);
    if (std::holds_alternative<KeychainManager::Found>(found))
        co_return;

    const std::optional<QByteArray> legacy = m_defaults.data(account);
    if (!legacy)
        co_return;
    if (std::holds_alternative<KeychainManager::Failed>(found)) {
        // The item may exist and could not be read: serve the older copy for this run, but never
        // write it over the item, and keep it where it is.
        QMutexLocker locker(&m_mutex);
        // An entry already there may come from a refused `set` in this run, a deletion included,
        // and is newer than the older copy.
        if (!m_unsaved.contains(account))
            m_unsaved.insert(account, legacy);
        co_return;
    }

    // Only NotFound gets this far, so the save cannot overwrite an item the backend reported.
    auto saving = m_backend.save(*legacy, account);
    const KeychainManager::Written written = co_await std::move(saving);
    if (!self)
        co_return;
    const bool saved = written.ok;
    if (!saved)
        logLine(secretStoreTag, u"update failed for "_s + account + u": "_s + written.reason, LogLevel::Warning);
    {
        QMutexLocker locker(&m_mutex);
        if (saved)
            m_items.insert(account, KeychainManager::Found{*legacy});
        else if (!m_unsaved.contains(account))
            m_unsaved.insert(account, legacy);
    }
    if (saved)
        m_defaults.remove(account);
}

QCoro::Task<bool> SecretStore::waitForTurn()
{
    QPointer<SecretStore> self(this);
    // First come, first served: a write asked for while another waits goes after it, also when
    // it is asked for the moment a turn ends.
    const quint64 ticket = m_nextTicket++;
    // With ticket 5 drawn while 3 is being served, this waits until turns 3 and 4 have ended; a
    // wake-up meant for another ticket just waits again.
    while (ticket != m_serving) {
        co_await m_turnEnded.wait();
        if (!self)
            co_return false;
    }
    co_return true;
}

std::optional<QByteArray> SecretStore::data(const QString &account) const
{
    QMutexLocker locker(&m_mutex);
    // An entry without a value is a refused deletion: it reads as none even while `m_items` still
    // holds the secret.
    if (const auto unsaved = m_unsaved.constFind(account); unsaved != m_unsaved.constEnd())
        return *unsaved;
    if (const auto item = m_items.constFind(account); item != m_items.constEnd()) {
        if (const auto *found = std::get_if<KeychainManager::Found>(&*item))
            return found->data;
    }
    return std::nullopt;
}

KeychainManager::Lookup SecretStore::lookup(const QString &account) const
{
    QMutexLocker locker(&m_mutex);
    // `m_unsaved` is left out here, so after a refused write this can differ from `data`.
    return m_items.value(account, KeychainManager::Failed{u"not loaded"_s});
}

QCoro::Task<bool> SecretStore::set(std::optional<QByteArray> data, QString account)
{
    QPointer<SecretStore> self(this);
    auto waiting = waitForTurn();
    if (!co_await std::move(waiting))
        co_return false;
    WriteTurn turn(this);

    KeychainManager::Written written;
    if (data) {
        auto saving = m_backend.save(*data, account);
        written = co_await std::move(saving);
    } else {
        auto removing = m_backend.remove(account);
        written = co_await std::move(removing);
    }
    const bool stored = written.ok;
    // The backend's answer is still returned when the store is gone; only the maps and the older
    // copy stay untouched.
    if (!self)
        co_return stored;
    if (!stored)
        logLine(secretStoreTag, (data ? u"update failed for "_s : u"delete failed for "_s) + account + u": "_s + written.reason,
                LogLevel::Warning);
    {
        QMutexLocker locker(&m_mutex);
        if (stored) {
            // Without this, a value refused earlier would go on hiding the one just stored.
            m_unsaved.remove(account);
            if (data)
                m_items.insert(account, KeychainManager::Found{*data});
            else
                m_items.insert(account, KeychainManager::NotFound{});
        } else {
            // Replaces any earlier entry, unlike in `loadOne`, because this request is the newest;
            // `m_items` keeps the backend's last answer.
            m_unsaved.insert(account, data);
        }
    }
    // An older version's copy goes only once the Secret Service holds what replaces it.
    if (stored)
        m_defaults.remove(account);
    co_return stored;
}
