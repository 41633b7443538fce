// The settings' values a host meets from outside: the defaults of Host,
// Port, Delay1, Delay2 and FailBack, a port's range, and the room for the
// settings file's path. Apart from the readers, so that the programs that
// check the module from a host's side take the same values.
#pragma once

#include <stdint.h>

#include "RcModule.h"

inline constexpr char kDefaultHost[] = "127.0.0.1";
static const int32_t kDefaultPort = RC_DEFAULT_PORT;
static const int32_t kDefaultDelay1 = 1000;
static const int32_t kDefaultDelay2 = 200;
static const int32_t kLowestPort = 1;
// FailBack: the earlier servers of a list are tried again.
static const int32_t kDefaultFailBack = 1;
static const int32_t kHighestPort = 65535;
// The settings file's path: UTF-16 code units with its NUL.
static const uint32_t kSettingsPathSize = 260;
