// The event line reader: reads one established connection.
#pragma once

#include "client/rc_client.h"
#include "events/repeat_filter.h"

// Receives into the client's buffer, cuts lines at line feeds, parses each
// and passes its button to the repeat filter, which posts to output.
// Returns when the connection ends (closed, failed, or its socket taken by
// a stop).
void ReceiveEvents(RcClient *client, ButtonOutput *output);
