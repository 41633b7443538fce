// Win32 side of the seam: Windows Sockets 2, TCP over IPv4 and IPv6,
// overlapped streams.
//
// Map: the socket library and addresses; the stream record; open and
// keep-alive; no SYN retries; connect (ConnectEx); receive (WSARecv);
// collecting an outcome; cancel, collect by a time, close.
//
// Why overlapped operations: the worker waits for everything at once, its
// stop signal, its streams, its name lookup and its next deadline, in one
// PlatWaitAny. A connect or a receive therefore never blocks; it is started
// here and its end raises the stream's event, which is one of the handles of
// that wait. A stop raises the stop signal and the worker, its streams' only
// owner, closes them itself. No other thread ever closes a socket of
// the worker's: a socket closed from another thread while a call still uses
// it lets the system hand the same handle value to a new socket under that
// call.
//
// Winsock keeps its error per thread where GetLastError reads it, so a
// failed call here leaves its error for PlatLastError without more work;
// WSAStartup is the exception, as it returns its error instead.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <mstcpip.h>

#include <string.h>

#include <atomic>

#include "platform/platform.h"

namespace {

// Where the stream's one operation stands.
enum OperationState : uint8_t {
  kNoOperation, // none started, or its outcome collected
  kInFlight,    // started and not ended when last asked: the system may
                // still write into the record and the buffer
  kEndedAtOnce, // ended as it started, and done; its outcome stays in the
                // overlapped block for PlatStreamResult to give once more
};

} // namespace

// One operation at a time, and everything the system may still write while
// it is in flight: the overlapped block (its status and count), the buffer
// description and the flags.
struct PlatStreamRecord {
  SOCKET socket;
  // hEvent is a manual-reset event and the stream's signal. The system
  // lowers it as an operation starts (the I/O manager clears the event of
  // every NtDeviceIoControlFile, which is how the provider issues WSARecv
  // and ConnectEx; Wine's server does the same, as measured) and raises it
  // when the operation ends, also when it ended at once (which only
  // SetFileCompletionNotificationModes could change, and this module never
  // calls it).
  WSAOVERLAPPED overlapped;
  WSABUF buffer;
  DWORD flags;
  OperationState state;
  bool connecting; // the operation is the connect, not a receive
};

namespace {

PlatIoState FailWith(int error) {
  WSASetLastError(error);
  return kIoFailed;
}

// An end of data is a close by the peer only when the socket holds no
// error. After select, Wine reported a connection that keep-alive found
// dead as an end of data, and its error (WSAETIMEDOUT) only in SO_ERROR; an
// overlapped receive under Wine 8 fails with that error itself, as
// measured, and this check keeps any other end that hides an error from
// passing for a close.
int ErrorLeftOnSocket(SOCKET socket) {
  int error = 0;
  int size = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                 &size) != 0)
    return 0;
  return error;
}

// ConnectEx is an extension of the provider, reached through a pointer. It
// is the same for every socket of one provider (TCP of one family), so the
// first one found for a family serves every later connect of it.
LPFN_CONNECTEX FindConnectEx(SOCKET socket, bool ipv6) {
  static std::atomic<LPFN_CONNECTEX> foundFor[2] = {{nullptr}, {nullptr}};
  std::atomic<LPFN_CONNECTEX> &found = foundFor[ipv6 ? 1 : 0];
  LPFN_CONNECTEX connectEx = found.load(std::memory_order_relaxed);
  if (connectEx != nullptr) return connectEx;
  GUID id = WSAID_CONNECTEX;
  DWORD returned = 0;
  if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id,
               &connectEx, sizeof connectEx, &returned, nullptr,
               nullptr) != 0)
    return nullptr;
  found.store(connectEx, std::memory_order_relaxed);
  return connectEx;
}

// The outcome of the operation, if it has one yet, read from the overlapped
// block without waiting. Used both when an operation ended at once and when
// its event was raised later, so that both ends are read the same way.
PlatIoState Collect(PlatStreamRecord *stream, int32_t *received) {
  DWORD bytes = 0;
  DWORD flags = 0;
  if (!WSAGetOverlappedResult(stream->socket, &stream->overlapped, &bytes,
                              FALSE, &flags)) {
    const int error = WSAGetLastError();
    if (error == WSA_IO_INCOMPLETE) return kIoPending;
    return FailWith(error);
  }
  if (stream->connecting) {
    // A socket connected by ConnectEx takes on the state of a connected
    // socket, and the options set on it before (keep-alive), only with
    // this option.
    if (setsockopt(stream->socket, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT,
                   nullptr, 0) != 0)
      return kIoFailed;
    return kIoDone;
  }
  if (bytes == 0) {
    const int error = ErrorLeftOnSocket(stream->socket);
    if (error != 0) return FailWith(error);
  }
  if (received != nullptr) *received = static_cast<int32_t>(bytes);
  return kIoDone;
}

// After a start that reported success: the operation ended as it started,
// and the system raised the event for it all the same (measured under Wine
// too). Its outcome is given now and stays collectable once more, so that a
// caller may also leave it for its next wake, which the raised event brings
// at once. Only a success is kept: a start that failed may never have
// reached the overlapped block.
PlatIoState EndedAtOnce(PlatStreamRecord *stream, int32_t *received) {
  const PlatIoState outcome = Collect(stream, received);
  stream->state = outcome == kIoPending ? kInFlight
                  : outcome == kIoDone  ? kEndedAtOnce
                                        : kNoOperation;
  return outcome;
}

// After a start that reported a failure: pending, or failed.
PlatIoState StartedOrFailed(PlatStreamRecord *stream) {
  const int error = WSAGetLastError();
  stream->state = error == WSA_IO_PENDING ? kInFlight : kNoOperation;
  return error == WSA_IO_PENDING ? kIoPending : FailWith(error);
}

} // namespace

bool PlatNetStartup(void *scratch, size_t scratchSize) {
  if (scratchSize < sizeof(WSADATA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  const int error = WSAStartup(MAKEWORD(2, 2), static_cast<WSADATA *>(scratch));
  if (error != 0) SetLastError(static_cast<DWORD>(error));
  return error == 0;
}

void PlatNetCleanup() { WSACleanup(); }

bool PlatLookupName(const char *name, PlatAddress *out, uint32_t capacity,
                    uint32_t *count) {
  *count = 0;
  // Both families, in the system's order; no AI_ADDRCONFIG, which would
  // drop ::1 on a machine whose only interface is loopback.
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo *list = nullptr;
  const int error = getaddrinfo(name, nullptr, &hints, &list);
  if (error != 0) {
    SetLastError(static_cast<DWORD>(error));
    return false;
  }
  for (const addrinfo *at = list; at != nullptr && *count < capacity;
       at = at->ai_next) {
    PlatAddress address = {};
    if (at->ai_family == AF_INET &&
        at->ai_addrlen >= static_cast<int>(sizeof(sockaddr_in))) {
      const sockaddr_in *v4 = reinterpret_cast<const sockaddr_in *>(at->ai_addr);
      address.family = kFamilyIPv4;
      memcpy(address.bytes, &v4->sin_addr, 4);
    } else if (at->ai_family == AF_INET6 &&
               at->ai_addrlen >= static_cast<int>(sizeof(sockaddr_in6))) {
      const sockaddr_in6 *v6 =
          reinterpret_cast<const sockaddr_in6 *>(at->ai_addr);
      address.family = kFamilyIPv6;
      address.scope = v6->sin6_scope_id;
      memcpy(address.bytes, &v6->sin6_addr, 16);
    } else {
      continue;
    }
    out[(*count)++] = address;
  }
  freeaddrinfo(list);
  if (*count == 0) {
    SetLastError(WSANO_DATA);
    return false;
  }
  return true;
}

PlatStream PlatStreamOpen(uint16_t family) {
  PlatStreamRecord *stream = static_cast<PlatStreamRecord *>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PlatStreamRecord)));
  if (stream == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Unnamed: the stream's event is this process's alone.
  stream->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stream->overlapped.hEvent == nullptr) {
    const DWORD error = GetLastError();
    HeapFree(GetProcessHeap(), 0, stream);
    SetLastError(error);
    return nullptr;
  }
  // Only a socket made with this flag takes overlapped operations.
  stream->socket = WSASocketW(family == kFamilyIPv6 ? AF_INET6 : AF_INET,
                              SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED);
  if (stream->socket == INVALID_SOCKET) {
    const DWORD error = GetLastError();
    CloseHandle(stream->overlapped.hEvent);
    HeapFree(GetProcessHeap(), 0, stream);
    SetLastError(error);
    return nullptr;
  }
  return stream;
}

bool PlatStreamKeepAlive(PlatStream stream, uint32_t idleMs,
                         uint32_t intervalMs) {
  // Per socket, unlike SO_KEEPALIVE alone, which would wait for the
  // system's default of two hours before the first probe. The number of
  // probes is the system's (10 on Windows).
  tcp_keepalive values = {};
  values.onoff = 1;
  values.keepalivetime = idleMs;
  values.keepaliveinterval = intervalMs;
  DWORD returned = 0;
  return WSAIoctl(stream->socket, SIO_KEEPALIVE_VALS, &values, sizeof values,
                  nullptr, 0, &returned, nullptr, nullptr) == 0;
}

// The per-socket SYN retry option of Windows 10 1703 and later; headers
// older than it lack the names.
#ifndef SIO_TCP_INITIAL_RTO
#define SIO_TCP_INITIAL_RTO _WSAIOW(IOC_VENDOR, 17)
typedef struct _TCP_INITIAL_RTO_PARAMETERS {
  USHORT Rtt;
  UCHAR MaxSynRetransmissions;
} TCP_INITIAL_RTO_PARAMETERS;
#endif
#ifndef TCP_INITIAL_RTO_UNSPECIFIED_RTT
#define TCP_INITIAL_RTO_UNSPECIFIED_RTT ((USHORT)-1)
#endif
#ifndef TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS
#define TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS ((UCHAR)-2)
#endif

bool PlatStreamNoConnectRetries(PlatStream stream) {
  // The first SYN's time-out stays the system's; only its repeats go.
  TCP_INITIAL_RTO_PARAMETERS values = {};
  values.Rtt = TCP_INITIAL_RTO_UNSPECIFIED_RTT;
  values.MaxSynRetransmissions = TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS;
  DWORD returned = 0;
  return WSAIoctl(stream->socket, SIO_TCP_INITIAL_RTO, &values, sizeof values,
                  nullptr, 0, &returned, nullptr, nullptr) == 0;
}

PlatIoState PlatStreamConnect(PlatStream stream, const PlatAddress *address) {
  if (stream->state == kInFlight) return FailWith(WSAEALREADY);
  // ConnectEx takes only a bound socket; any local address and port of the
  // family do.
  sockaddr_storage local = {};
  sockaddr_storage server = {};
  int length = 0;
  if (address->family == kFamilyIPv6) {
    sockaddr_in6 &v6 = reinterpret_cast<sockaddr_in6 &>(server);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(address->port);
    v6.sin6_scope_id = address->scope;
    memcpy(&v6.sin6_addr, address->bytes, 16);
    reinterpret_cast<sockaddr_in6 &>(local).sin6_family = AF_INET6;
    length = sizeof(sockaddr_in6);
  } else {
    sockaddr_in &v4 = reinterpret_cast<sockaddr_in &>(server);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(address->port);
    memcpy(&v4.sin_addr, address->bytes, 4);
    reinterpret_cast<sockaddr_in &>(local).sin_family = AF_INET;
    length = sizeof(sockaddr_in);
  }
  if (bind(stream->socket, reinterpret_cast<const sockaddr *>(&local),
           length) != 0)
    return kIoFailed;
  const LPFN_CONNECTEX connectEx =
      FindConnectEx(stream->socket, address->family == kFamilyIPv6);
  if (connectEx == nullptr) return kIoFailed;
  stream->connecting = true;
  DWORD sent = 0;
  if (connectEx(stream->socket, reinterpret_cast<const sockaddr *>(&server),
                length, nullptr, 0, &sent, &stream->overlapped))
    return EndedAtOnce(stream, nullptr);
  return StartedOrFailed(stream);
}

PlatIoState PlatStreamReceive(PlatStream stream, char *buffer,
                              int32_t capacity, int32_t *received) {
  if (stream->state == kInFlight) return FailWith(WSAEALREADY);
  // A receive into no room would end at once with 0 bytes, which reads as
  // a close by the peer.
  if (capacity <= 0) return FailWith(WSAEINVAL);
  stream->buffer.buf = buffer;
  stream->buffer.len = static_cast<ULONG>(capacity);
  stream->flags = 0;
  stream->connecting = false;
  // No count pointer: with an overlapped block the count is read from it,
  // as the documentation of WSARecv advises, by Collect.
  if (WSARecv(stream->socket, &stream->buffer, 1, nullptr, &stream->flags,
              &stream->overlapped, nullptr) == 0)
    return EndedAtOnce(stream, received);
  return StartedOrFailed(stream);
}

PlatIoState PlatStreamResult(PlatStream stream, int32_t *received) {
  // Nothing to collect: a wake by an outcome already taken, which is
  // harmless to the caller.
  if (stream->state == kNoOperation) return kIoPending;
  const PlatIoState outcome = Collect(stream, received);
  if (outcome != kIoPending) stream->state = kNoOperation;
  return outcome;
}

PlatSignal PlatStreamSignal(PlatStream stream) {
  return static_cast<PlatSignal>(stream->overlapped.hEvent);
}

void PlatStreamCancel(PlatStream stream) {
  // closesocket is documented to cancel pending sends and receives, but
  // says nothing of a ConnectEx; CancelIoEx cancels any operation on the
  // handle. A cancelled operation completes with ERROR_OPERATION_ABORTED,
  // or with its outcome when it ended first, and raises the event.
  if (stream->state == kInFlight) {
    const DWORD callersError = GetLastError();
    CancelIoEx(reinterpret_cast<HANDLE>(stream->socket), &stream->overlapped);
    SetLastError(callersError);
  }
}

bool PlatStreamCollect(PlatStream stream, uint32_t timeoutMs) {
  if (stream->state != kInFlight) return true;
  // The event is raised when the operation has ended, after the system's
  // last write into the overlapped block and the buffer.
  if (WaitForSingleObject(stream->overlapped.hEvent, timeoutMs) !=
      WAIT_OBJECT_0)
    return false;
  stream->state = kNoOperation;
  return true;
}

bool PlatStreamClose(PlatStream stream) {
  // A close follows a failure more often than not: the caller's error
  // stays as it was.
  const DWORD callersError = GetLastError();
  closesocket(stream->socket);
  // An operation never collected may still complete and write into the
  // record and raise its event: both are left alive on purpose, a small
  // leak rather than memory written after it was freed.
  const bool freed = stream->state != kInFlight;
  if (freed) {
    CloseHandle(stream->overlapped.hEvent);
    HeapFree(GetProcessHeap(), 0, stream);
  }
  SetLastError(callersError);
  return freed;
}
