#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <variant>

// Single items of the desktop's Secret Service, one per secret, found by the application's service
// name and an account name. Every item of the application lives under one service; there is no
// shared item and no fallback to a file.
namespace KeychainManager {

// The service name of every item: the application id.
[[nodiscard]] QString service();

struct Found {
    QByteArray data;
};
struct NotFound {
};
// Any other answer: locked, refused, no Secret Service. `reason` is for the log only.
struct Failed {
    QString reason;
};
using Lookup = std::variant<Found, NotFound, Failed>;

// The outcome of a write or a deletion; a deletion of a missing item succeeds.
struct Written {
    bool ok = false;
    QString reason; // when refused; for the log only
};

} // namespace KeychainManager

// The item store behind SecretStore: the Secret Service in the application, memory in tests.
class SecretBackend
{
public:
    virtual ~SecretBackend();
    virtual QCoro::Task<KeychainManager::Lookup> lookup(QString account) = 0;
    virtual QCoro::Task<KeychainManager::Written> save(QByteArray data, QString account) = 0;
    virtual QCoro::Task<KeychainManager::Written> remove(QString account) = 0;
};

// The Secret Service's items under one service name.
class KeychainBackend final : public SecretBackend
{
public:
    explicit KeychainBackend(QString service = KeychainManager::service());

    QCoro::Task<KeychainManager::Lookup> lookup(QString account) override;
    QCoro::Task<KeychainManager::Written> save(QByteArray data, QString account) override;
    QCoro::Task<KeychainManager::Written> remove(QString account) override;

private:
    QString m_service;
};
