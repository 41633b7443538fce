// The event line reader: reads one established connection.
#pragma once

#include "client/rc_client.h"
#include "events/repeat_filter.h"

// How a connection ended.
enum ConnectionEnd {
  kClosedByServer,   // the server closed it
  kConnectionFailed, // a receive failed: *error says why (a stop's close too)
  kTakenByStop,      // a stop took the socket, or came before the reading
  kHostGone,         // the host's window is gone (HostWindowGone)
};

// How long a receive waits on an idle connection before it looks whether
// the host is still there.
static const uint32_t kIdleCheckMs = 2000;

// Lines of one connection whose skipping is traced with the reason; later
// ones are only counted, so a server sending nonsense cannot flood the
// trace.
static const uint32_t kTracedSkipsPerConnection = 3;

// Receives into the client's buffer, cuts lines at line feeds, parses each
// and passes its button to the repeat filter, which posts to output.
// Returns when the connection ends, and how.
ConnectionEnd ReceiveEvents(RcClient *client, ButtonOutput *output,
                            uint32_t *error);
