/*
 * Defines the one shared state record, which starts with null pointers and an empty path.
 */
#include "client/module_state.h"

ModuleState gModule = {};
