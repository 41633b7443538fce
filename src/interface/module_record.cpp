/*
 * Defines the one record the exports share.
 */
#include "interface/module_record.h"

// Null currentClient: an RcStop before any RcStart stops nothing.
ModuleRecord gModule = {};
