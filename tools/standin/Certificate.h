#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A self-signed certificate for 127.0.0.1, made with a new key each time the stand-in starts, so
// that nothing secret is ever kept on disk or in the repository.
struct LoopbackCertificate {
    QSslCertificate certificate;
    QSslKey key;

    // Throws std::runtime_error when OpenSSL cannot make one.
    [[nodiscard]] static LoopbackCertificate make();
};
