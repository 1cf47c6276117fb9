#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

Q_DECLARE_LOGGING_CATEGORY(lcVantry)

enum class LogLevel { Debug, Info, Warning };

// Prints one line "[Tag] text". Never pass a key, token, Authorization header or URL query.
void logLine(QStringView tag, const QString &text, LogLevel level = LogLevel::Info);

// Prints each line as its text alone ("[Tag] text"), without Qt's category prefix. Called once at
// start-up; QT_MESSAGE_PATTERN still wins for a developer who sets it.
void installLogFormat();
