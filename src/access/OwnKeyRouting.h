#pragma once

#include "access/OwnKeyClient.h"
#include "access/OwnKeys.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class SecretStore;
class UserDefaults;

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
    // Does nothing once a set is loaded.
    QCoro::Task<> load();
    [[nodiscard]] bool isLoaded() const { return m_loaded.has_value(); }

    // The user's set; empty until `load` ran.
    [[nodiscard]] OwnKeys saved() const;
    // Stores the set and makes it the saved one. Returns false when the key store refused the
    // write; the set is then kept for this run only.
    QCoro::Task<bool> setSaved(OwnKeys keys);

    // The shared client for the saved set; a new one (with empty caches) once the keys or the
    // region changed.
    [[nodiscard]] std::shared_ptr<OwnKeyClient> client();

private:
    QCoro::Task<bool> store(OwnKeys keys);

    SecretStore &m_store;
    UserDefaults &m_defaults;
    QNetworkAccessManager &m_network;
    const OwnKeyClient::Config m_config;
    std::optional<OwnKeys> m_loaded;
    std::shared_ptr<OwnKeyClient> m_cachedClient;
};
