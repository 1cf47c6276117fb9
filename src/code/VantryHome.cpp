#include "code/VantryHome.h"

#include "platform/HomeFolder.h"

using namespace Qt::StringLiterals;

namespace VantryHome {

QString cliHome()
{
    const QString configured = qEnvironmentVariable("VANTRY_HOME");
    if (configured.isEmpty())
        return HomeFolder::real() + u"/.vantry"_s;
    if (configured == u"~"_s || configured.startsWith(u"~/"_s))
        return HomeFolder::real() + configured.mid(1);
    return configured;
}

} // namespace VantryHome
