#pragma once

// Memory the program freed, given back to the system. The C library keeps freed heap pages for
// later allocations, so after a chat of megabytes is left the process stays as large as it was
// at its highest unless they are trimmed. A trim walks the whole heap and can take tens of
// milliseconds: it runs on a worker thread, never on the GUI thread.
namespace FreedMemory {

// Gives back the free pages once the GUI thread has stopped asking for a second, so what it let go
// meanwhile (objects deleted later, the rest of a burst) is freed too: calls in a row share one
// trim. Main thread.
void giveBack();

} // namespace FreedMemory
