#pragma once

#include <QString>

// The sandbox Chromium runs web pages in (under QtWebEngine). It is left on wherever it can run:
// it needs user namespaces, which some containers do not allow, and Chromium refuses to start it
// as root.
namespace ChromiumSandbox {

// Whether the sandbox can run: not as root, and only where this process may make a user namespace.
[[nodiscard]] bool canRun();

// Turns the sandbox off (QTWEBENGINE_DISABLE_SANDBOX) only where it cannot run. A choice already
// made in the environment (the test run makes one) is left alone. Call before QtWebEngine starts.
void disableWhereItCannotRun();

// Whether QtWebEngine starts Chromium with its sandbox, as the environment now says: off when
// QTWEBENGINE_DISABLE_SANDBOX is set or the Chromium flags carry --no-sandbox.
[[nodiscard]] bool isOn();

// Whether pages whose script a model wrote may run: only inside the sandbox, unless the
// environment explicitly allows it without (VANTRY_PAGES_WITHOUT_SANDBOX=1, as the test run
// sets, running as root where the sandbox cannot start).
[[nodiscard]] bool pagesMayRun();

// The line a preview shows instead of its page when pages may not run.
[[nodiscard]] QString whyPagesDoNotRun();

} // namespace ChromiumSandbox
