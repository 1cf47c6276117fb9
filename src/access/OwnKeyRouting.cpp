/*
 * Keeps one set of own keys in memory and in step with the key store. load fills m_loaded,
 * setSaved replaces it and writes it out, and client builds a client from it. m_readRefused links
 * the first two: while it is set, the memory may lack stored keys, so setSaved reads again before
 * it writes. After each co_await on the store, a QPointer tells whether this object still exists
 * before its members are used.
 */
#include "access/OwnKeyRouting.h"

#include "core/Network.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include <QPointer>

StoredKeysUnreadableError::StoredKeysUnreadableError()
    : VantryError(QStringLiteral("Your saved API keys could not be read from the keyring, so nothing was saved. "
                                 "Unlock the keyring and try again."))
{
}

OwnKeyRouting::OwnKeyRouting(SecretStore &store, UserDefaults &defaults, QNetworkAccessManager &network,
                             OwnKeyClient::Config config, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_defaults(defaults)
    , m_network(network)
    , m_config(std::move(config))
{
}

OwnKeyRouting::~OwnKeyRouting() = default;

OwnKeyRouting &OwnKeyRouting::shared()
{
    static OwnKeyRouting *instance = new OwnKeyRouting(SecretStore::shared(), UserDefaults::shared(),
                                                       sharedNetwork(), OwnKeyClient::Config());
    return *instance;
}

QCoro::Task<> OwnKeyRouting::load()
{
    if (m_loaded && !m_readRefused)
        co_return;
    QPointer<OwnKeyRouting> self(this);
    auto reading = m_store.load({account.toString()});
    co_await std::move(reading);
    // Checked again because another load may have finished during the wait, and its set must not
    // be replaced.
    if (!self || (m_loaded && !m_readRefused))
        co_return;

    // A refused read says nothing about what is stored: never write a set over it.
    if (std::holds_alternative<KeychainManager::Failed>(m_store.lookup(account.toString()))) {
        setReadRefused(true);
        // A set already in memory survives another refused read. Only the first one starts a
        // stand-by set, which is not written.
        if (!m_loaded) {
            OwnKeys fresh;
            fresh.setKey(KeyProvider::OpenRouter, m_defaults.string(legacyOpenRouterKey.toString()));
            setLoaded(std::move(fresh));
        }
        co_return;
    }
    setReadRefused(false);
    const std::optional<QByteArray> stored = m_store.data(account.toString());
    if (stored) {
        if (std::optional<OwnKeys> keys = OwnKeys::fromJson(*stored)) {
            setLoaded(std::move(*keys));
            co_return;
        }
    }
    // Reached when nothing is stored or the bytes are not a JSON object. If the write below fails,
    // the older key stays in the defaults and can be taken over again at the next start.
    OwnKeys fresh;
    fresh.setKey(KeyProvider::OpenRouter, m_defaults.string(legacyOpenRouterKey.toString()));
    setLoaded(fresh);
    auto storing = store(std::move(fresh));
    co_await std::move(storing);
}

void OwnKeyRouting::setLoaded(OwnKeys keys)
{
    // An empty optional differs from any set, so the first load signals even when the set has no
    // keys.
    const bool changed = m_loaded != keys;
    m_loaded = std::move(keys);
    if (changed)
        Q_EMIT savedChanged();
}

void OwnKeyRouting::setReadRefused(bool refused)
{
    if (refused == m_readRefused)
        return;
    m_readRefused = refused;
    Q_EMIT readRefusedChanged();
}

OwnKeys OwnKeyRouting::saved() const
{
    return m_loaded.value_or(OwnKeys{});
}

QCoro::Task<bool> OwnKeyRouting::setSaved(OwnKeys keys)
{
    if (m_readRefused) {
        QPointer<OwnKeyRouting> self(this);
        // Taken before load, which may replace m_loaded; without it the caller's changes couldn't
        // be told from keys that were merely not read.
        const OwnKeys seen = saved();
        auto reading = load();
        co_await std::move(reading);
        if (!self)
            co_return false;
        if (m_readRefused)
            throw StoredKeysUnreadableError();
        // The caller changed what it saw; those changes go onto what is really stored.
        OwnKeys merged = saved();
        // If the caller saw OpenRouter "a" and added OpenAI "b", while the store holds OpenRouter
        // "c", the result is OpenRouter "c" and OpenAI "b". A key the caller removed differs too,
        // so it is removed from the stored set.
        for (const KeyProvider provider : allCases<KeyProvider>()) {
            if (keys.key(provider) != seen.key(provider))
                merged.setKey(provider, keys.key(provider));
        }
        if (keys.bedrockRegion != seen.bedrockRegion)
            merged.bedrockRegion = keys.bedrockRegion;
        keys = std::move(merged);
    }
    // Set before the write, so a refused write still leaves the new keys in use for this run.
    setLoaded(keys);
    auto storing = store(std::move(keys));
    co_return co_await std::move(storing);
}

QCoro::Task<bool> OwnKeyRouting::store(OwnKeys keys)
{
    QPointer<OwnKeyRouting> self(this);
    auto writing = m_store.set(keys.toJson(), account.toString());
    const bool stored = co_await std::move(writing);
    if (!self)
        co_return stored;
    // The older single key goes only once the key store holds the set that replaces it.
    if (stored)
        m_defaults.remove(legacyOpenRouterKey.toString());
    co_return stored;
}

std::shared_ptr<OwnKeyClient> OwnKeyRouting::client()
{
    const OwnKeys keys = saved();
    // Compares by value, so saving an equal set keeps the client and its caches. Callers that hold
    // the earlier client keep it alive through their own pointer.
    if (!m_cachedClient || m_cachedClient->keys() != keys)
        m_cachedClient = OwnKeyClient::create(keys, m_network, m_config);
    return m_cachedClient;
}
