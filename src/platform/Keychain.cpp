#include "platform/Keychain.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

namespace Keychain {
namespace {
void prepare(QKeychain::Job &job, const QString &account)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
}

// Some failures finish the job inside start(); `done` tells the caller not to wait for a signal
// that has already been sent.
void start(QKeychain::Job &job, bool &done)
{
    QObject::connect(&job, &QKeychain::Job::finished, &job, [&done] { done = true; });
    job.start();
}

Result resultOf(const QKeychain::Job &job)
{
    Result result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = Status::Ok;
        break;
    case QKeychain::EntryNotFound:
        result.status = Status::NotFound;
        break;
    default:
        result.status = Status::Refused;
        result.detail = job.errorString();
        break;
    }
    return result;
}
} // namespace

QCoro::Task<Result> read(QString service, QString account)
{
    QKeychain::ReadPasswordJob job(service);
    prepare(job, account);
    bool done = false;
    start(job, done);
    if (!done)
        co_await qCoro(&job, &QKeychain::Job::finished);
    Result result = resultOf(job);
    if (result.status == Status::Ok)
        result.data = job.binaryData();
    co_return result;
}

QCoro::Task<Result> write(QString service, QString account, QByteArray data)
{
    QKeychain::WritePasswordJob job(service);
    prepare(job, account);
    job.setBinaryData(data);
    bool done = false;
    start(job, done);
    if (!done)
        co_await qCoro(&job, &QKeychain::Job::finished);
    co_return resultOf(job);
}

QCoro::Task<Result> remove(QString service, QString account)
{
    QKeychain::DeletePasswordJob job(service);
    prepare(job, account);
    bool done = false;
    start(job, done);
    if (!done)
        co_await qCoro(&job, &QKeychain::Job::finished);
    co_return resultOf(job);
}

} // namespace Keychain
