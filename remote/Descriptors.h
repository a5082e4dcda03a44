// How many more descriptors the process may open, and the start-up raise of the limit on them: every
// device holds one, and the program needs more of its own (files, threads, the bus, dialogs).
#pragma once

namespace tavro {

// Raises the soft limit on open descriptors to the hard limit, or to 10,240 where the hard limit is
// higher; a higher soft limit stays. Once, at start-up, before any thread starts. False when the
// system refuses; the limit then stays as it was.
bool raiseDescriptorLimit();

// How many more descriptors the process may open now: the free numbers below the soft limit. Reads
// the process's descriptor table, so it costs in proportion to the descriptors open; 0 when not even
// that read can be opened. Any thread.
int freeDescriptors();

} // namespace tavro
