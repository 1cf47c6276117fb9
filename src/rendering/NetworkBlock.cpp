/*
 * Turns the presence of a request blocker on a profile into a yes or no for the caller's
 * continuation.
 */
#include "rendering/NetworkBlock.h"

#include "core/Log.h"
#include "rendering/SandboxedWebProfile.h"

using namespace Qt::StringLiterals;

namespace NetworkBlock {

void install(const SandboxedWebProfile *profile, const Continuation &then)
{
    // A null profile counts as not blocked.
    const bool blocked = profile && profile->blocker();
    if (!blocked)
        logLine(u"WebView", u"network block not compiled: the profile has no request blocker"_s, LogLevel::Warning);
    if (then)
        then(blocked);
}

} // namespace NetworkBlock
