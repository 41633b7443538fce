// Interactive mode in three parts: the terminal's raw mode and its
// restoration (RawTerminal), the key help, and the loop that polls the
// terminal together with the sockets (RunInteractive).
#include "interactive.h"

#include <errno.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include "keys.h"
#include "script_runner.h"

namespace {

constexpr size_t kInputChunk = 256;
// The loop waits for keys in rounds this long; any activity ends a round
// early, so the length only bounds how rarely an idle loop wakes.
constexpr Millis kIdleRound{60 * 1000};

// Keys are read one by one without echo; Ctrl-C comes in as a byte (no
// signal), so it quits like q and the terminal is restored on the way.
// The destructor puts the terminal back on every way out of the loop.
struct RawTerminal {
  termios saved = {};
  bool active = false;

  bool Enter() {
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return false;
    active = true;
    return true;
  }

  ~RawTerminal() {
    if (active) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  }
};

void PrintKeyHelp() {
  printf("keys: arrows = KEY_UP/DOWN/LEFT/RIGHT, Enter = KEY_OK, "
         "space = KEY_PLAY,\n"
         "      Backspace = KEY_BACK, + / - = KEY_VOLUMEUP/KEY_VOLUMEDOWN,\n"
         "      0-9 = KEY_0..KEY_9, letters = KEY_A..KEY_Z; "
         "q or Ctrl-C quits.\n"
         "      Holding a key down sends repeats (1, 2, ...) while the "
         "terminal auto-repeats it.\n");
  fflush(stdout);
}

enum class InputResult { kGoOn, kQuit };

InputResult HandleInput(Server *server, const std::string &remote,
                        HoldTracker *tracker) {
  char input[kInputChunk];
  const ssize_t got = read(STDIN_FILENO, input, sizeof input);
  if (got < 0) return errno == EINTR || errno == EAGAIN ? InputResult::kGoOn
                                                        : InputResult::kQuit;
  if (got == 0) return InputResult::kQuit; // the terminal has gone
  const int64_t now = MillisSinceStart();
  size_t at = 0;
  while (at < static_cast<size_t>(got)) {
    const Key key = DecodeKey(input + at, static_cast<size_t>(got) - at);
    at += key.length;
    if (key.action == KeyAction::kQuit) return InputResult::kQuit;
    if (key.action != KeyAction::kButton) continue;
    SendButton(server, key.button, NextRepeat(tracker, key.button, now),
               remote);
  }
  return InputResult::kGoOn;
}

} // namespace

bool CanRunInteractive(std::string *error) {
  if (isatty(STDIN_FILENO)) return true;
  *error = "--interactive needs a terminal on standard input";
  return false;
}

int RunInteractive(Server *server, const std::string &remote) {
  RawTerminal terminal;
  if (!terminal.Enter()) {
    PrintError("cannot put the terminal in raw mode");
    return 1;
  }
  PrintKeyHelp();
  HoldTracker tracker;
  for (;;) {
    const ServeResult result =
        Serve(server, Clock::now() + kIdleRound, STDIN_FILENO);
    if (result == ServeResult::kStop) break;
    if (result != ServeResult::kInput) continue;
    if (HandleInput(server, remote, &tracker) == InputResult::kQuit) {
      Log("quit");
      break;
    }
  }
  return 0;
}
