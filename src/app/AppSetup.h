#pragma once

class QObject;
class QQmlEngine;

// Process set-up shared by main() and the view tests.
namespace AppSetup {

// Before the application object: names, and the switches, graphics API and OpenGL sharing the web
// engine needs.
void beforeApplication();
// After it: the QML import paths of our modules, and network access refused to QML.
void configureEngine(QQmlEngine &engine);
// When VANTRY_REPORT_FIRST_FRAME is set, `window` (a Qt Quick window) writes firstFrameLine once
// its first frame is on screen, and stallWatchMs later longestStallLine followed by the longest
// time in between that its thread did not answer, in milliseconds; the start-up benchmark times
// the window by them.
void reportFirstFrame(QObject *window);
inline constexpr char firstFrameLine[] = "[Startup] first frame shown";
inline constexpr char longestStallLine[] = "[Startup] longest stall";
inline constexpr int stallWatchMs = 5000;

} // namespace AppSetup
