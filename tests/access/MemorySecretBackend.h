#pragma once

#include "core/Async.h"
#include "platform/KeychainManager.h"

#include <QHash>
#include <QStringList>

// A key store in memory that can be told to refuse reads or writes, and logs what it was asked.
class MemorySecretBackend final : public SecretBackend
{
public:
    QHash<QString, QByteArray> items;
    bool refuseReads = false;
    bool refuseWrites = false;
    // How long a write takes, so that writes can overlap.
    std::chrono::milliseconds writeDelay{0};
    // "lookup <account>", "save <account>", "remove <account>", in call order.
    QStringList calls;

    QCoro::Task<KeychainManager::Lookup> lookup(QString account) override
    {
        calls.append(QStringLiteral("lookup ") + account);
        if (refuseReads)
            co_return KeychainManager::Failed{QStringLiteral("locked")};
        if (const auto found = items.constFind(account); found != items.constEnd())
            co_return KeychainManager::Found{*found};
        co_return KeychainManager::NotFound{};
    }

    QCoro::Task<KeychainManager::Written> save(QByteArray data, QString account) override
    {
        calls.append(QStringLiteral("save ") + account);
        if (writeDelay.count() > 0) {
            auto waiting = sleepFor(writeDelay, CancellationToken());
            co_await std::move(waiting);
        }
        if (refuseWrites)
            co_return KeychainManager::Written{false, QStringLiteral("locked")};
        items.insert(account, data);
        co_return KeychainManager::Written{true, {}};
    }

    QCoro::Task<KeychainManager::Written> remove(QString account) override
    {
        calls.append(QStringLiteral("remove ") + account);
        if (refuseWrites)
            co_return KeychainManager::Written{false, QStringLiteral("locked")};
        items.remove(account);
        co_return KeychainManager::Written{true, {}};
    }

    [[nodiscard]] qsizetype writes() const
    {
        return std::count_if(calls.begin(), calls.end(), [](const QString &call) {
            return call.startsWith(QStringLiteral("save")) || call.startsWith(QStringLiteral("remove"));
        });
    }
};
