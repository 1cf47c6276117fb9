#include "rendering/EngineSwitches.h"

#include <QList>
#include <QtGlobal>

#include <utility>

namespace EngineSwitches {

namespace {

// The flags of a flag line as the web engine reads them: split at spaces outside double quotes,
// each kept as written.
QList<QByteArray> flagsOf(const QByteArray &line)
{
    QList<QByteArray> flags;
    QByteArray flag;
    bool quoted = false;
    for (const char c : line) {
        if (c == ' ' && !quoted) {
            if (!flag.isEmpty())
                flags.append(std::exchange(flag, QByteArray()));
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        flag += c;
    }
    if (!flag.isEmpty())
        flags.append(flag);
    return flags;
}

} // namespace

QByteArray withFlag(QByteArray flags, const QByteArray &flag)
{
    if (flagsOf(flags).contains(flag))
        return flags;
    if (!flags.trimmed().isEmpty())
        flags += ' ';
    return flags + flag;
}

void apply()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char *flag : {noWebRtcUdp, noHostResolves, noWebTransport, rendererLimit, sitePerProcess, smallScriptHeaps})
        flags = withFlag(std::move(flags), flag);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace EngineSwitches
