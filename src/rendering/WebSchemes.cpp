#include "rendering/WebSchemes.h"

#include <QWebEngineUrlScheme>
#include <QtGlobal>

namespace WebSchemes {

void registerSchemes()
{
    QWebEngineUrlScheme scheme(pageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Not exempt from Content-Security-Policy: the engine would exempt the pages' own blob and
    // about:blank documents too, and each page's policy is what keeps its frames from starting a
    // worker.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// The web engine takes schemes only before its first object; every user of the engine is in this
// library, so registering as the library loads comes first.
Q_CONSTRUCTOR_FUNCTION(registerSchemes)

} // namespace WebSchemes
