#include "access/OwnKeyRouting.h"

#include "access/SecretStore.h"
#include "core/Network.h"
#include "platform/UserDefaults.h"

#include <QPointer>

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
    if (m_loaded)
        co_return;
    QPointer<OwnKeyRouting> self(this);
    auto reading = m_store.load({account.toString()});
    co_await std::move(reading);
    if (!self || m_loaded)
        co_return;

    const std::optional<QByteArray> stored = m_store.data(account.toString());
    if (stored) {
        if (std::optional<OwnKeys> keys = OwnKeys::fromJson(*stored)) {
            m_loaded = std::move(*keys);
            co_return;
        }
    }
    OwnKeys fresh;
    fresh.setKey(KeyProvider::OpenRouter, m_defaults.string(legacyOpenRouterKey.toString()));
    m_loaded = fresh;
    // A refused read says nothing about what is stored: never write an empty set over it.
    if (std::holds_alternative<KeychainManager::Failed>(m_store.lookup(account.toString())))
        co_return;
    auto storing = store(std::move(fresh));
    co_await std::move(storing);
}

OwnKeys OwnKeyRouting::saved() const
{
    return m_loaded.value_or(OwnKeys{});
}

QCoro::Task<bool> OwnKeyRouting::setSaved(OwnKeys keys)
{
    m_loaded = keys;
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
    if (!m_cachedClient || m_cachedClient->keys() != keys)
        m_cachedClient = OwnKeyClient::create(keys, m_network, m_config);
    return m_cachedClient;
}
