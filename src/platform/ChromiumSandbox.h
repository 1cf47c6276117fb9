#pragma once

// The sandbox Chromium runs web pages in (under QtWebEngine). It is left on wherever it can run:
// it needs user namespaces, which some containers do not allow, and Chromium refuses to start it
// as root.
namespace ChromiumSandbox {

// Whether the sandbox can run: not as root, and only where this process may make a user namespace.
[[nodiscard]] bool canRun();

// Turns the sandbox off (QTWEBENGINE_DISABLE_SANDBOX) only where it cannot run. A choice already
// made in the environment (the test run makes one) is left alone. Call before QtWebEngine starts.
void disableWhereItCannotRun();

} // namespace ChromiumSandbox
