#include "code/VantryHome.h"

#include "platform/HomeFolder.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace VantryHome {

QString cliHome()
{
    const QString configured = qEnvironmentVariable("VANTRY_HOME");
    if (configured.isEmpty())
        return HomeFolder::real() + u"/.vantry"_s;
    // The terminal app reads the variable the same way: the tilde alone is replaced.
    if (configured.startsWith(u'~'))
        return HomeFolder::real() + configured.mid(1);
    return configured;
}

bool isSandboxed()
{
    return QFileInfo::exists(u"/.flatpak-info"_s) || qEnvironmentVariableIsSet("FLATPAK_ID")
        || qEnvironmentVariableIsSet("SNAP");
}

} // namespace VantryHome
