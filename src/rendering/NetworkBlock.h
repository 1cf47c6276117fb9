#pragma once

#include <functional>

class SandboxedWebProfile;

// Keeps the diagram and preview pages off the network: a view loads its first page only in the
// continuation, once the request blocker is known to be on its profile. The blocker is put on
// the profile when the profile is made, so the continuation runs before install() returns.
namespace NetworkBlock {

// Runs with true when the block is in place; with false (after one log line) when it is not,
// and then the caller must load nothing.
using Continuation = std::function<void(bool blocked)>;

void install(const SandboxedWebProfile *profile, const Continuation &then);

} // namespace NetworkBlock
