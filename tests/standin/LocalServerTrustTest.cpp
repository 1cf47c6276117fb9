/*
 * Checks which server addresses count as loopback and when a certificate file is accepted for one.
 * The test runs a table of addresses first, then gives install one wrong input at a time: a remote
 * address, a missing file and an authority of the system. The matching pair that must succeed
 * comes last. The PEM file of the first and the last call is the same, so the refusal of the
 * remote server comes from its address and not from the file.
 */
#include "Certificate.h"
#include "platform/LocalServerTrust.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
TEST(LocalServerTrust, OnlyALoopbackServerWithALoopbackOnlyCertificate)
{
    for (const auto &[address, loopback] : {std::pair{u"https://127.0.0.1:8443"_s, true},
                                            std::pair{u"https://127.1.2.3"_s, true},
                                            std::pair{u"https://[::1]:8443"_s, true},
                                            std::pair{u"https://localhost:8443/api"_s, true},
                                            std::pair{u"https://vantry.example"_s, false},
                                            std::pair{u"https://127.0.0.1.example"_s, false},
                                            std::pair{u"https://10.0.0.1"_s, false}}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(LocalServerTrust::isLoopback(QUrl(address)), loopback);
    }

    QTemporaryDir dir;
    const QString pem = dir.filePath(u"standin.pem"_s);
    QFile file(pem);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(LoopbackCertificate::make().certificate.toPem());
    // install gets only the path, so the bytes have to leave QFile's buffer before it reads the
    // file.
    file.close();
    EXPECT_FALSE(LocalServerTrust::install(u"https://vantry.example"_s, pem)) << "not for a remote server";
    EXPECT_FALSE(LocalServerTrust::install(u"https://127.0.0.1:8443"_s, dir.filePath(u"missing.pem"_s)));

    // A certificate that could vouch for other hosts is refused.
    QFile system(u"/etc/ssl/certs/ca-certificates.crt"_s);
    // Where this bundle is absent or holds no certificate, the check is skipped without failing
    // the test.
    if (system.open(QIODevice::ReadOnly)) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromData(system.readAll());
        if (!authorities.isEmpty()) {
            QFile authority(dir.filePath(u"authority.pem"_s));
            ASSERT_TRUE(authority.open(QIODevice::WriteOnly));
            authority.write(authorities.first().toPem());
            authority.close();
            EXPECT_FALSE(LocalServerTrust::install(u"https://127.0.0.1:8443"_s, authority.fileName()));
        }
    }
    EXPECT_TRUE(LocalServerTrust::install(u"https://127.0.0.1:8443"_s, pem));
}
} // namespace
