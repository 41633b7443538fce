/*
 * Builds and frees the client record, closes its trace and judges who owns the host's window.
 * Creation goes from zeroed memory through placement new to starting values set by hand.
 * Destruction frees the record alone, so its trace has to be closed first through
 * CloseClientTrace.
 */
#include "client/rc_client.h"

#include <new>
#include <stdlib.h>

RcClient *CreateClient() {
  // calloc rather than new: no exceptions, and the zeroed record already
  // reads as empty text and a zero length.
  void *memory = calloc(1, sizeof(RcClient));
  if (memory == nullptr) return nullptr;
  RcClient *client = new (memory) RcClient;
  for (PlatStream &stream : client->streams) stream = nullptr;
  for (uint32_t i = 0; i < kClosingMax; ++i) {
    client->closingStreams[i] = nullptr;
    // Zero is a valid buffer index, so "none" has to be -1.
    client->closingBuffers[i] = -1;
  }
  client->hostThread = nullptr;
  client->runState.store(Stopped);
  client->workerThread = nullptr;
  client->stopSignal = nullptr;
  client->settingsSignal = nullptr;
  client->settingsReadWanted.store(false);
  client->settingsUnwatched.store(false);
  client->settingsInForce = nullptr;
  client->socketLibraryStarted.store(false);
  client->streamsLeft.store(0);
  client->trace = nullptr;
  return client;
}

void DestroyClient(RcClient *client) {
  if (client == nullptr) return;
  client->~RcClient();
  free(client);
}

void CloseClientTrace(RcClient *client, uint32_t waitMs) {
  // The exchange hands the pointer to one caller; a second one gets null and closes nothing.
  Trace *trace = client->trace.exchange(nullptr);
  if (trace != nullptr) CloseTrace(trace, waitMs);
}

bool HostWindowGone(const RcClient &client, PlatWindow window) {
  // Any owner but kWindowOurs counts as gone here, while WindowNotTheHosts refuses kWindowForeign
  // alone.
  return client.hostHadWindow && PlatWindowOwnerOf(window) != kWindowOurs;
}

bool WindowNotTheHosts(PlatWindow window) {
  return PlatWindowOwnerOf(window) == kWindowForeign;
}

void TraceWindowRefused(RcClient &client, PlatWindow window) {
  if (client.windowRefusedTraced) return;
  client.windowRefusedTraced = true;
  TraceLine(client.trace, "the window %p is not the host's (a window of "
            "another process, or HWND_BROADCAST): it is refused, and nothing "
            "is posted to it", window);
}
