// Restarting the program: a new copy of the running executable, started by
// its full path with the same environment and folder. The new copy ends this
// one through the single-instance rule.
#pragma once

#include <sys/types.h>

// The new copy's process id, or -1 when it could not be started.
pid_t StartNewCopy();
