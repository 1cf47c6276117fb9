#pragma once

#include <QString>

// Where the Vantry server is, as the build or the environment gives it.
namespace ServerAddress {

// The server's base address: PROXY_BASE_URL normalised, fixed at first use; empty when none.
[[nodiscard]] QString proxyBaseURL();
// "https://" + host and path without slashes at either end, whatever scheme was written; empty
// when nothing is left.
[[nodiscard]] QString normalizedBaseURL(const QString &configured);

} // namespace ServerAddress
