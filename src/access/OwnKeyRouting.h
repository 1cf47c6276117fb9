#pragma once

#include "access/OwnKeys.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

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

    OwnKeyRouting(SecretStore &store, UserDefaults &defaults, QObject *parent = nullptr);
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

private:
    QCoro::Task<bool> store(OwnKeys keys);

    SecretStore &m_store;
    UserDefaults &m_defaults;
    std::optional<OwnKeys> m_loaded;
};
