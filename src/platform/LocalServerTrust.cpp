/*
 * Adds one local server's certificate to the default TLS authorities after checking both ends of
 * the bargain. install() first requires a loopback server address, then a file with exactly one
 * certificate whose names are all loopback and which is not marked as an authority.
 * installFromEnvironment() feeds it the file named by the environment.
 */
#include "platform/LocalServerTrust.h"

#include "core/Log.h"

#include <QFile>
#include <QHostAddress>
#include <QMultiMap>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslConfiguration>

#include <mutex>

using namespace Qt::StringLiterals;

namespace LocalServerTrust {
namespace {
constexpr QStringView logTag = u"LocalServerTrust";

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress only parses literal addresses and asks no name server, so any host name other
    // than "localhost" gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Good for loopback names and addresses only, and no authority for other certificates.
bool isLoopbackOnly(const QSslCertificate &certificate)
{
    const auto names = certificate.subjectAlternativeNames();
    if (names.isEmpty())
        return false;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (!isLoopbackHost(it.value()))
            return false;
    }
    const QList<QSslCertificateExtension> extensions = certificate.extensions();
    for (const QSslCertificateExtension &extension : extensions) {
        if (extension.name() == u"basicConstraints"_s && extension.value().toMap().value(u"ca"_s).toBool())
            return false;
    }
    return true;
}
} // namespace

bool isLoopback(const QUrl &address)
{
    return address.isValid() && isLoopbackHost(address.host());
}

bool install(const QString &serverAddress, const QString &certificateFile)
{
    if (!isLoopback(QUrl(serverAddress))) {
        logLine(logTag, u"A local certificate is trusted only for a server on this computer."_s, LogLevel::Warning);
        return false;
    }
    QFile file(certificateFile);
    const QList<QSslCertificate> certificates =
        file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem) : QList<QSslCertificate>();
    // A file that cannot be opened or parsed gives an empty list and fails here too. The size test
    // must come first, since first() needs an element.
    if (certificates.size() != 1 || !isLoopbackOnly(certificates.first())) {
        logLine(logTag, u"The local server's certificate is missing or good for more than this computer."_s,
                LogLevel::Warning);
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    // The default is copied, extended and set back, so the authorities already there stay. It
    // applies to connections made afterwards; those already established keep their own
    // configuration.
    QSslConfiguration::setDefaultConfiguration(configuration);
    logLine(logTag, u"Trusting the local server's certificate."_s);
    return true;
}

void installFromEnvironment(const QString &serverAddress)
{
    static std::once_flag once;
    // The first call uses up the flag even when the variable is unset or install() refuses, so a
    // later call with another server address does nothing.
    std::call_once(once, [&serverAddress] {
        const QString file = qEnvironmentVariable("VANTRY_STANDIN_CA");
        if (!file.isEmpty())
            install(serverAddress, file);
    });
}

} // namespace LocalServerTrust
