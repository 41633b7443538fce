// Map: the window procedure that times each own message against its post
// time; the window; the posting thread's body; the mean.
#include "own_messages.h"

#include "bench_measure.h"

namespace {

const UINT kOwnMessage = WM_APP + 1;
const char kOwnClass[] = "QuorvelBenchOwnHost";

// The window procedure has no context of its own: the run being timed.
OwnMessages *gOwn = nullptr;

LRESULT CALLBACK OwnProcedure(HWND window, UINT message, WPARAM wParam,
                              LPARAM lParam) {
  if (message == kOwnMessage && gOwn != nullptr) {
    gOwn->waitedMs.push_back(MsSince(gOwn->postedAt[wParam]));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

HWND CreateOwnWindow() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = OwnProcedure;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kOwnClass;
  RegisterClassExA(&wc); // fails harmlessly once registered
  return CreateWindowExA(0, kOwnClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                         nullptr, wc.hInstance, nullptr);
}

void TimeOwnMessages(OwnMessages *own) { gOwn = own; }

void PostOwn(HWND window, DWORD ms, OwnMessages *own) {
  const size_t count = ms / kOwnEveryMs;
  // Sized before the first post, so the procedure never reads a vector
  // that is growing.
  own->postedAt.resize(count);
  for (size_t i = 0; i < count; ++i) {
    own->postedAt[i] = CounterNow();
    PostMessageA(window, kOwnMessage, i, 0);
    Sleep(kOwnEveryMs);
  }
}

double Mean(const std::vector<double> &values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / values.size();
}
