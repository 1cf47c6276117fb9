#include "rendering/EngineSwitches.h"

#include <QList>
#include <QtGlobal>

namespace EngineSwitches {

QByteArray withFlag(QByteArray flags, const QByteArray &flag)
{
    if (flags.split(' ').contains(flag))
        return flags;
    if (!flags.trimmed().isEmpty())
        flags += ' ';
    return flags + flag;
}

void apply()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withFlag(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), noWebRtcUdp));
}

} // namespace EngineSwitches
