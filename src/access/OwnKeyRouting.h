#pragma once

#include "access/OwnKeyClient.h"
#include "access/OwnKeys.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "core/Errors.h"

class QNetworkAccessManager;
class SecretStore;
class UserDefaults;

// A key was to be saved while the stored set could not be read (a locked keyring): saving would
// have written over the keys that are still stored.
class StoredKeysUnreadableError final : public VantryError
{
public:
    StoredKeysUnreadableError();
};

// The process-wide saved set of own keys, kept as one secret ("byok_keys") in the key store.
// Main thread. `load` runs once at start-up, before anything asks for `saved`.
class OwnKeyRouting final : public QObject
{
    Q_OBJECT

public:
    static constexpr QStringView account = u"byok_keys";
    // The single OpenRouter key an older version kept in the user defaults.
    static constexpr QStringView legacyOpenRouterKey = u"byok_openrouter_key";

    // `network` and `config` are what the clients of `client` are built with.
    OwnKeyRouting(SecretStore &store, UserDefaults &defaults, QNetworkAccessManager &network,
                  OwnKeyClient::Config config, QObject *parent = nullptr);
    ~OwnKeyRouting() override;

    static OwnKeyRouting &shared();

    // Reads the saved set (through the key store's memory); on first use, or when the stored set
    // is unreadable, starts an empty one with an older version's OpenRouter key and stores it.
    // When the key store refused the read, the set is kept in memory only and the read is tried
    // again by the next load or save. Does nothing once a set is read.
    QCoro::Task<> load();
    [[nodiscard]] bool isLoaded() const { return m_loaded.has_value(); }
    // The key store refused the last read of the stored set; saving waits for a read that works.
    [[nodiscard]] bool readRefused() const { return m_readRefused; }

    // The user's set; empty until `load` ran.
    [[nodiscard]] OwnKeys saved() const;
    // Stores the set and makes it the saved one. Returns false when the key store refused the
    // write; the set is then kept for this run only. While the stored set cannot be read, reads it
    // again first: the changes `keys` makes to `saved()` are then applied to what is stored, and
    // when it still cannot be read nothing changes and StoredKeysUnreadableError is thrown.
    QCoro::Task<bool> setSaved(OwnKeys keys);

    // The shared client for the saved set; a new one (with empty caches) once the keys or the
    // region changed.
    [[nodiscard]] std::shared_ptr<OwnKeyClient> client();

Q_SIGNALS:
    void savedChanged();
    void readRefusedChanged();

private:
    QCoro::Task<bool> store(OwnKeys keys);
    void setLoaded(OwnKeys keys);
    void setReadRefused(bool refused);

    SecretStore &m_store;
    UserDefaults &m_defaults;
    QNetworkAccessManager &m_network;
    const OwnKeyClient::Config m_config;
    std::optional<OwnKeys> m_loaded;
    // The key store refused the last read: `m_loaded` may lack keys that are stored.
    bool m_readRefused = false;
    std::shared_ptr<OwnKeyClient> m_cachedClient;
};
