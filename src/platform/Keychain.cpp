/*
 * Runs each read, write or deletion as one QtKeychain job inside a coroutine. The public functions
 * differ only in the job type and in the `setup` they give runJob(), which configures the job,
 * starts it, waits for its end and turns its error into a Result. Parameters are taken by value
 * because the coroutines can outlive the caller's own strings.
 */
#include "platform/Keychain.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <type_traits>

namespace Keychain {
namespace {
void prepare(QKeychain::Job &job, const QString &account)
{
    // The job is a local of runJob()'s coroutine, which destroys it; a job that deleted itself on
    // finishing would be destroyed twice.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
}

// Some failures finish the job inside start(); `done` tells the caller not to wait for a signal
// that has already been sent.
void start(QKeychain::Job &job, bool &done)
{
    // Connected before start(), or a job that finishes inside start() would leave `done` false.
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
    // Every other error becomes Refused, so a locked store is never mistaken for a missing item.
    default:
        result.status = Status::Refused;
        result.detail = job.errorString();
        break;
    }
    return result;
}

// Runs one job of the given type; `setup` adds what the job needs beyond service and account.
template <typename JobType, typename Setup>
QCoro::Task<Result> runJob(QString service, QString account, Setup setup)
{
    JobType job(service);
    prepare(job, account);
    setup(job);
    bool done = false;
    start(job, done);
    if (!done)
        co_await qCoro(&job, &QKeychain::Job::finished);
    Result result = resultOf(job);
    // Only the read job has binaryData(); the compile-time test keeps this branch out of the write
    // and delete versions, which would not compile with it.
    if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>) {
        if (result.status == Status::Ok)
            result.data = job.binaryData();
    }
    co_return result;
}
} // namespace

QCoro::Task<Result> read(QString service, QString account)
{
    auto setup = [](QKeychain::ReadPasswordJob &) {};
    co_return co_await runJob<QKeychain::ReadPasswordJob>(std::move(service), std::move(account),
                                                           std::move(setup));
}

QCoro::Task<Result> write(QString service, QString account, QByteArray data)
{
    auto setup = [data](QKeychain::WritePasswordJob &job) { job.setBinaryData(data); };
    co_return co_await runJob<QKeychain::WritePasswordJob>(std::move(service), std::move(account),
                                                            std::move(setup));
}

QCoro::Task<Result> remove(QString service, QString account)
{
    auto setup = [](QKeychain::DeletePasswordJob &) {};
    co_return co_await runJob<QKeychain::DeletePasswordJob>(std::move(service), std::move(account),
                                                             std::move(setup));
}

} // namespace Keychain
