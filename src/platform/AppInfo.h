#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The application's information properties. Each is fixed at build time and can be overridden at
// run time by an environment variable of the same name (an empty variable counts as unset).
namespace AppInfo {

inline constexpr char applicationName[] = "Vantry";

// "PROXY_BASE_URL": the Vantry server's address; empty when there is none.
[[nodiscard]] QString proxyBaseUrl();
// "GoogleClientID"
[[nodiscard]] QString googleClientId();
// "GoogleAuthorizationEndpoint" and "GoogleTokenEndpoint": where Google's consent page and token
// endpoint are; Google's own unless the environment names others (the local stand-in's).
[[nodiscard]] QString googleAuthorizationEndpoint();
[[nodiscard]] QString googleTokenEndpoint();
// "BrokerClientID": who this application is to the Vantry server's sign-in broker; the broker's
// tokens name it as their audience.
[[nodiscard]] QString brokerClientId();
// "DownloadPage": the web page the terminal app is installed from (ends in "#download").
[[nodiscard]] QString downloadPage();
// "InstallScript": the https address of the terminal app's install script.
[[nodiscard]] QString installScript();
// "SupportAddress": where bug reports and feedback are mailed.
[[nodiscard]] QString supportAddress();
// "AuthPagesHost": the host of the server's own sign-in pages (the brokered sign-ins of MCP
// services); a registration may send the browser there and nowhere else.
[[nodiscard]] QString authPagesHost();
// The application id (the bundle identifier on other systems).
[[nodiscard]] QString bundleIdentifier();
[[nodiscard]] QString version();
// "CFBundleVersion": the build number; empty when the build gave none.
[[nodiscard]] QString buildNumber();
// The application's public web page, sent where a service asks who is calling.
[[nodiscard]] QString webPage();

// Any property by name; an unknown name gives an empty text unless the environment sets it.
[[nodiscard]] QString value(QStringView key);
// The same, but none for a property this build does not define and the environment does not set.
[[nodiscard]] std::optional<QString> optionalValue(QStringView key);

} // namespace AppInfo
