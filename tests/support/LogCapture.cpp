/*
 * Keeps one process-wide message handler and one list of lines, shared by all live LogCapture
 * objects and guarded by a mutex, as messages can come from any thread.
 */
#include "LogCapture.h"

#include <QMutex>
#include <QtMessageHandler>

namespace testsupport {
namespace {
QMutex s_mutex;
QStringList s_lines;
int s_active = 0;
QtMessageHandler s_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&s_mutex);
        s_lines.append(message);
    }
    // Called outside the lock, so other threads are not held up while the line is printed.
    if (s_previous)
        s_previous(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&s_mutex);
    // A nested capture neither clears nor reinstalls: it also sees lines logged before it.
    if (s_active++ == 0) {
        s_lines.clear();
        s_previous = qInstallMessageHandler(capture);
    }
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&s_mutex);
    if (--s_active == 0)
        qInstallMessageHandler(s_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&s_mutex);
    return s_lines;
}

QStringList LogCapture::matching(const QString &text) const
{
    return lines().filter(text);
}

} // namespace testsupport
