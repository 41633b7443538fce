// The name store's block from the system: reserved whole at a start and
// committed a page at a time as names come, through the store's commit,
// so that a load that posts a few names uses a page of memory and the
// press room, which keeps the names, calls nothing of the system.
#pragma once

#include "presses/name_store.h"

// Takes the store's block from the process, once: true when the store has
// one (taken now or before). Called on the host's thread at a start, so
// that the worker never asks for memory other than the block's pages.
bool OpenNameStore(NameStore &store);
