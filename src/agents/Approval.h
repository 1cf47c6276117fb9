#pragma once

#include "connectors/PendingToolCall.h"
#include "core/Cancellation.h"

#include <qcoro/qcorotask.h>

#include <functional>

// Putting an action to the user. The window installs one hook that shows the request and answers
// true when the user allows it; several runs may ask at once and the window queues them. The hook
// also gets the run's token, so that it can take the request away when the run is cancelled.
namespace Approval {

using Hook = std::function<QCoro::Task<bool>(PendingToolCall, CancellationToken)>;

// Asks through the hook and waits, however long the user takes, but ends at once with
// CancelledError when the token is cancelled; a hook that fails counts as a refusal.
QCoro::Task<bool> ask(Hook hook, PendingToolCall request, CancellationToken token);

} // namespace Approval
