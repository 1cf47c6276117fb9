#pragma once

class QQmlEngine;

// Process set-up shared by main() and the view tests.
namespace AppSetup {

// Before the application object: names, WebEngine's global state and our URL schemes.
void beforeApplication();
// After it: the QML import path of our module, and network access refused to QML.
void configureEngine(QQmlEngine &engine);

} // namespace AppSetup
