// What a host can count of its own process, to see that the module leaves
// nothing behind.
#pragma once

#include <stddef.h>

// Threads of this process. GetProcessHandleCount says nothing under Wine;
// a thread snapshot does.
size_t CountThreads();
