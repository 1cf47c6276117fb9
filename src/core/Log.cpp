/*
 * Builds each line whole and sends it through one logging category at the level asked for.
 */
#include "core/Log.h"

// Debug lines stay off unless logging rules turn them on.
Q_LOGGING_CATEGORY(lcVantry, "vantry", QtInfoMsg)

void logLine(QStringView tag, const QString &text, LogLevel level)
{
    QString line;
    line.reserve(tag.size() + text.size() + 3);
    line += QLatin1Char('[');
    line += tag;
    line += QLatin1String("] ");
    line += text;
    switch (level) {
    case LogLevel::Debug:
        // Without noquote(), QDebug would put the text in quotes and escape it.
        qCDebug(lcVantry).noquote() << line;
        break;
    case LogLevel::Info:
        qCInfo(lcVantry).noquote() << line;
        break;
    case LogLevel::Warning:
        qCWarning(lcVantry).noquote() << line;
        break;
    }
}

void installLogFormat()
{
    qSetMessagePattern(QStringLiteral("%{message}"));
}
