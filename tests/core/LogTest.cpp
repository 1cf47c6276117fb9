/*
 * Catches what the message handler formats in s_printed and checks that logLine puts the tag in
 * square brackets before the message.
 */
#include "core/Log.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QStringList s_printed;

// Keeps each line as the console would print it.
void printer(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    s_printed.append(qFormatLogMessage(type, context, message));
}
} // namespace

TEST(Log, PrintedLinesStartWithTheirTag)
{
    if (qEnvironmentVariableIsSet("QT_MESSAGE_PATTERN"))
        GTEST_SKIP() << "QT_MESSAGE_PATTERN overrides the application's format";
    installLogFormat();
    s_printed.clear();
    // The list is emptied first, and the previous handler returns before the comparison, so test
    // output does not end up in s_printed.
    const QtMessageHandler previous = qInstallMessageHandler(printer);
    logLine(u"ChatStore", u"save failed: disk full"_s, LogLevel::Warning);
    logLine(u"Store", u"local store ready"_s);
    qInstallMessageHandler(previous);
    qSetMessagePattern(QString());
    EXPECT_EQ(s_printed, (QStringList{u"[ChatStore] save failed: disk full"_s, u"[Store] local store ready"_s}));
}
