#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

// Asynchronous access to the desktop's Secret Service. Items are found by service and account;
// there is never a fallback to a plain file.
namespace Keychain {

enum class Status {
    Ok,
    NotFound,
    Refused, // locked, denied, no service running, or any other failure
};

struct Result {
    Status status = Status::Refused;
    QByteArray data;
    // The key store's own error text, for the log only; never holds item content.
    QString detail;
};

QCoro::Task<Result> read(QString service, QString account);
QCoro::Task<Result> write(QString service, QString account, QByteArray data);
QCoro::Task<Result> remove(QString service, QString account);

} // namespace Keychain
