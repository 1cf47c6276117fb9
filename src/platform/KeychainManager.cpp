/*
 * Puts the Keychain functions behind the SecretBackend interface, with every call made under the
 * one service name the backend was built with. lookup() turns a status into one of three variant
 * types, while save() and remove() reduce it to a yes or no with the store's error text.
 */
#include "platform/KeychainManager.h"

#include "platform/AppInfo.h"
#include "platform/Keychain.h"

using namespace Qt::StringLiterals;

QString KeychainManager::service()
{
    // Worked out at the first call and kept, so the name cannot change while the process runs.
    static const QString name = [] {
        const QString id = AppInfo::bundleIdentifier();
        return id.isEmpty() ? u"com.vantry"_s : id;
    }();
    return name;
}

SecretBackend::~SecretBackend() = default;

KeychainBackend::KeychainBackend(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<KeychainManager::Lookup> KeychainBackend::lookup(QString account)
{
    auto reading = Keychain::read(m_service, account);
    const Keychain::Result result = co_await std::move(reading);
    switch (result.status) {
    case Keychain::Status::Ok:
        co_return KeychainManager::Found{result.data};
    case Keychain::Status::NotFound:
        co_return KeychainManager::NotFound{};
    case Keychain::Status::Refused:
        break;
    }
    // Reached only for Refused, which leaves the switch by its break.
    co_return KeychainManager::Failed{result.detail};
}

QCoro::Task<KeychainManager::Written> KeychainBackend::save(QByteArray data, QString account)
{
    auto writing = Keychain::write(m_service, account, data);
    const Keychain::Result result = co_await std::move(writing);
    co_return KeychainManager::Written{result.status == Keychain::Status::Ok, result.detail};
}

QCoro::Task<KeychainManager::Written> KeychainBackend::remove(QString account)
{
    auto removing = Keychain::remove(m_service, account);
    const Keychain::Result result = co_await std::move(removing);
    // A missing item counts as removed, while save() accepts nothing but Ok.
    co_return KeychainManager::Written{result.status != Keychain::Status::Refused, result.detail};
}
