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
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char *flag : {noWebRtcUdp, rendererLimit, noSiteIsolation, smallScriptHeaps})
        flags = withFlag(std::move(flags), flag);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace EngineSwitches
