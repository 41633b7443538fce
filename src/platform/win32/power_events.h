// The Win32 side's resume notification as the system drives it, for the
// Win32 tests: a power event handed to an open watch's callback exactly as
// the system hands it (PBT_APMRESUMEAUTOMATIC, PBT_APMSUSPEND and so on).
// Not exported: only programs that link the module's code can call it.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

void Win32DeliverPowerEvent(PlatResumeWatch watch, uint32_t powerEvent);
