// rc-replay: prints which buttons a host would receive from a recorded
// session for given delays, to help tune Delay1 and Delay2.
//
//   rc-replay [--delay1 MS] [--delay2 MS] [FILE]   (stdin without FILE)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "events/event_line.h"
#include "events/line_reader.h"
#include "replay.h"
#include "settings/settings_store.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: rc-replay [--delay1 MS] [--delay2 MS] [FILE]\n"
                  "  FILE holds lines of \"<ms> <code> <repeat> <button> "
                  "<remote>\"; '#' starts a comment.\n");
  return 2;
}

bool ParseInt(const char *text, int32_t *value) {
  char *end = nullptr;
  const long v = strtol(text, &end, 10);
  if (end == text || *end != '\0') return false;
  *value = static_cast<int32_t>(v);
  return true;
}

} // namespace

int32_t ReplaySource::Next(char *buffer, int32_t capacity) {
  Flush();
  for (;;) {
    if (fgets(line_, sizeof line_, in_) == nullptr) return 0;
    ++lineNumber_;
    char *text = line_;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '#' || *text == '\n' || *text == '\0') continue;
    char *rest = nullptr;
    const unsigned long at = strtoul(text, &rest, 10);
    if (rest == text || (*rest != ' ' && *rest != '\t')) {
      fprintf(stderr, "rc-replay: line %d: expected \"<ms> <event line>\"\n",
              lineNumber_);
      ++badLines;
      continue;
    }
    ++rest;
    size_t length = strlen(rest);
    if (length == 0 || rest[length - 1] != '\n') rest[length++] = '\n';
    if (static_cast<int32_t>(length) > capacity) length = capacity;
    now = static_cast<uint32_t>(at);
    memcpy(buffer, rest, length);
    // The button is whatever the reader makes of the line; remember it for
    // the printout in case the filter drops it.
    EventLine line;
    pendingValid_ = ParseEventLine(rest, length - 1, &line);
    snprintf(name_, sizeof name_, "%.*s",
             pendingValid_ ? static_cast<int>(line.buttonLength) : 0,
             pendingValid_ ? line.button : "");
    pending_ = true;
    pendingPassed_ = false;
    ++events;
    return static_cast<int32_t>(length);
  }
}

void ReplaySource::OnPosted(const char *name) {
  pendingPassed_ = true;
  snprintf(name_, sizeof name_, "%s", name);
}

void ReplaySource::Flush() {
  if (!pending_) return;
  pending_ = false;
  if (pendingPassed_) {
    ++passed;
    if (anyPassed_)
      printf("%8u ms  %-16s passed   (+%u ms)\n", now, name_,
             now - lastPassedAt_);
    else
      printf("%8u ms  %-16s passed\n", now, name_);
    lastPassedAt_ = now;
    anyPassed_ = true;
  } else if (pendingValid_) {
    printf("%8u ms  %-16s   dropped\n", now, name_);
  } else {
    ++skipped;
    printf("%8u ms  (not an event line, skipped)\n", now);
  }
}

int main(int argc, char **argv) {
  int32_t delay1 = kDefaultDelay1, delay2 = kDefaultDelay2;
  const char *path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--delay1") == 0 && i + 1 < argc) {
      if (!ParseInt(argv[++i], &delay1)) return Usage();
    } else if (strcmp(argv[i], "--delay2") == 0 && i + 1 < argc) {
      if (!ParseInt(argv[++i], &delay2)) return Usage();
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage();
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  FILE *in = stdin;
  if (path != nullptr && (in = fopen(path, "r")) == nullptr) {
    fprintf(stderr, "rc-replay: cannot open %s\n", path);
    return 1;
  }

  printf("Delay1 %d ms, Delay2 %d ms\n", delay1, delay2);
  ReplaySource source(in);
  SetReplaySource(&source);
  RcClient *client = CreateClient();
  ButtonOutput *output = new ButtonOutput(); // as in a newly loaded module
  client->delay1 = delay1;
  client->delay2 = delay2;
  client->socket = 0; // the recording stands in for the connection
  client->runState = Running;
  uint32_t error = 0;
  ReceiveEvents(client, output, &error);
  source.Flush();
  DestroyClient(client);
  delete output;
  printf("%d events, %d passed to the host, %d dropped as repeats, "
         "%d lines skipped\n",
         source.events - source.skipped, source.passed,
         source.events - source.skipped - source.passed, source.skipped);
  if (in != stdin) fclose(in);
  return source.badLines == 0 ? 0 : 1;
}
