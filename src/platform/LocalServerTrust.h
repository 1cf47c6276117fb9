#pragma once

#include <QString>
#include <QUrl>

// Trust for a server that runs on this computer with a certificate of its own (the local
// stand-in): the certificate named by VANTRY_STANDIN_CA is trusted when the server address is a
// loopback one and the certificate is good for loopback addresses only and can sign nothing else.
// Nothing is ever accepted by ignoring a TLS error.
namespace LocalServerTrust {

// 127.0.0.1 (any 127/8 address), ::1 or "localhost".
[[nodiscard]] bool isLoopback(const QUrl &address);

// Adds the certificate of the PEM file to the authorities every TLS connection trusts, when the
// conditions above hold. Returns whether it did.
bool install(const QString &serverAddress, const QString &certificateFile);

// install() with the server address and $VANTRY_STANDIN_CA, once per process; nothing when the
// variable is not set.
void installFromEnvironment(const QString &serverAddress);

} // namespace LocalServerTrust
