#include "rendering/WebSchemes.h"

#include <QWebEngineUrlScheme>
#include <QtGlobal>

namespace WebSchemes {

void registerSchemes()
{
    QWebEngineUrlScheme scheme(pageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// The web engine takes schemes only before its first object; every user of the engine is in this
// library, so registering as the library loads comes first.
Q_CONSTRUCTOR_FUNCTION(registerSchemes)

} // namespace WebSchemes
