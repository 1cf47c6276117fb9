// vantry-standin as a process of its own.
#include "support/Await.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
TEST(StandinProcess, ServesHttpsUntilStoppedAndRefusesABadScript)
{
    QTemporaryDir dir;
    const QString certificate = dir.filePath(u"standin.pem"_s);
    QProcess standin;
    standin.start(QStringLiteral(VANTRY_STANDIN_EXECUTABLE), {u"--certificate-out"_s, certificate});
    // The first line of output is the server's address, and the port cannot be known before it.
    // The certificate must be in its file by then too, since it is read right afterwards.
    ASSERT_TRUE(testsupport::waitUntil([&] { return standin.canReadLine(); }));
    const QUrl base(QString::fromUtf8(standin.readLine().trimmed()));
    EXPECT_EQ(base.scheme(), u"https"_s);
    EXPECT_EQ(base.host(), u"127.0.0.1"_s);

    // Trusted for this one request only.
    QNetworkRequest request(QUrl(base.toString() + u"/auth/providers"_s));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the whole list of authorities, so the request succeeds only if the written
    // certificate vouches for the server.
    tls.setCaCertificates(QSslCertificate::fromPath(certificate));
    request.setSslConfiguration(tls);
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(request);
    ASSERT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), R"({"microsoft":true})");
    delete reply;

    standin.terminate();
    // terminate only asks the process to stop, so this checks that it obeys; one that does not
    // makes the wait fail after ten seconds.
    EXPECT_TRUE(standin.waitForFinished(10'000));

    QFile script(dir.filePath(u"script.json"_s));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(R"([{"status": "teapot"}])");
    script.close();
    QProcess refused;
    refused.start(QStringLiteral(VANTRY_STANDIN_EXECUTABLE), {u"--script"_s, script.fileName()});
    // An ASSERT, because the exit code means nothing until the process has finished.
    ASSERT_TRUE(refused.waitForFinished(10'000));
    // A bad script ends the program with code 2 instead of starting a server without rules, and
    // the message counts rules from 1.
    EXPECT_EQ(refused.exitCode(), 2);
    EXPECT_TRUE(refused.readAllStandardError().contains("rule 1"));
}
} // namespace
