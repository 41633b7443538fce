// Map: the time axis (from the press's first line to the furthest of its
// last line, Delay1's end and the release gap's end); the shapes; the
// caption.
#include "ui/strip_picture.h"

#include <stdio.h>

#include "presses/repeat_filter.h"
#include "ui/status_text.h"

namespace {

// The strip's margins and rows, in canvas units.
const uint16_t kLeft = 20;
const uint16_t kAxisWidth = kCanvasUnits - 2 * kLeft;
const uint16_t kMarkTop = 120, kMarkHeight = 260;
const uint16_t kTickTop = 440, kTickHeight = 300;
const uint16_t kBaseY = 740;
const uint16_t kGapTop = 800, kGapHeight = 120;
const uint16_t kMarkHalfWidth = 6;
// The axis shows at least this much, so that a single tap is not one
// stretched line.
const uint32_t kSpanMinMs = 1000;

uint32_t GapEnd(const StatusPress &p, const StripSettings &settings) {
  return p.lastAt - p.firstAt + (p.lines > 1 ? settings.gapMs
                                             : settings.gapFirstMs);
}

bool Posted(const StatusPress &p, uint32_t line) {
  return StatusLinePost(p.lineWord[line]) == kStatusPosted &&
         IsPass(static_cast<FilterVerdict>(StatusLineVerdict(p.lineWord[line])));
}

struct Axis {
  uint32_t start; // the tick of the press's first line
  uint32_t span;  // ms across the strip
  uint16_t At(uint32_t tick) const {
    uint32_t ms = tick - start;
    if (ms > span) ms = span;
    return static_cast<uint16_t>(kLeft + static_cast<uint64_t>(ms) * kAxisWidth /
                                             span);
  }
};

PlatShape Shape(PlatShapeKind kind, PlatInk ink, uint32_t x, uint32_t y,
                uint32_t width, uint32_t height) {
  return PlatShape{kind, ink, static_cast<uint16_t>(x),
                   static_cast<uint16_t>(y), static_cast<uint16_t>(width),
                   static_cast<uint16_t>(height)};
}

} // namespace

uint32_t DrawPress(const StatusPress *press, const StripSettings &settings,
                   PlatShape (&out)[kStripShapesMax]) {
  uint32_t n = 0;
  out[n++] = Shape(kShapeFill, kInkBack, 0, 0, kCanvasUnits, kCanvasUnits);
  out[n++] = Shape(kShapeFrame, kInkFaint, 0, 0, kCanvasUnits, kCanvasUnits);
  if (press == nullptr || press->lines == 0) return n;
  const StatusPress &p = *press;
  const uint32_t lines = StatusKeptLines(p);
  Axis axis = {p.firstAt, kSpanMinMs};
  const bool delayDrawn = settings.delay1Ms >= 0;
  const uint32_t delay1 =
      delayDrawn ? static_cast<uint32_t>(settings.delay1Ms) : 0;
  const uint32_t furthest[] = {p.lastAt - p.firstAt, delay1,
                               GapEnd(p, settings)};
  for (uint32_t ms : furthest)
    if (ms > axis.span && ms <= 60000) axis.span = ms;
  // A tenth more, so that the last mark is not on the frame.
  axis.span += axis.span / 10;
  out[n++] = Shape(kShapeFill, kInkFaint, kLeft, kBaseY, kAxisWidth, 0);
  // Where Delay1 ends: the first repeat to pass comes after this line.
  if (delayDrawn)
    out[n++] = Shape(kShapeFill, kInkFaint, axis.At(p.firstAt + delay1), 40, 0,
                     kCanvasUnits - 80);
  // The release gap after the last line: a line within it continues the
  // press, none ends it at its right edge.
  const uint16_t last = axis.At(p.lastAt);
  const uint16_t gapEnd = axis.At(p.firstAt + GapEnd(p, settings));
  out[n++] = Shape(kShapeFrame, kInkFaint, last, kGapTop,
                   gapEnd > last ? gapEnd - last : 0, kGapHeight);
  for (uint32_t i = 0; i < lines; ++i) {
    const uint16_t x = axis.At(p.lineAt[i]);
    out[n++] = Shape(kShapeFill, kInkText, x, kTickTop, 0, kTickHeight);
    if (Posted(p, i))
      out[n++] = Shape(kShapeFill, kInkMark, x > kMarkHalfWidth ? x - kMarkHalfWidth : 0,
                       kMarkTop, 2 * kMarkHalfWidth, kMarkHeight);
  }
  for (uint32_t i = 0; i < p.made && i < kStatusPressPosts; ++i) {
    if (p.madePost[i] != kStatusGenerated) continue;
    const uint16_t x = axis.At(p.madeAt[i]);
    out[n++] = Shape(kShapeFill, kInkMark, x > kMarkHalfWidth ? x - kMarkHalfWidth : 0,
                     kMarkTop, 2 * kMarkHalfWidth, kMarkHeight);
  }
  return n;
}

void FormatPressCaption(const StatusPress *press, const StripSettings &settings,
                        const char *label, char *out, size_t size) {
  if (press == nullptr || press->lines == 0) {
    snprintf(out, size, "%s: none yet", label);
    return;
  }
  const StatusPress &p = *press;
  char name[kStatusNameBytes + 4];
  CleanBytes(p.name, kStatusNameBytes, p.nameLength, name, sizeof name);
  char drawn[48] = "";
  if (p.lines > kStatusPressLines)
    snprintf(drawn, sizeof drawn, "the first %u lines drawn; ",
             kStatusPressLines);
  char delay[64];
  if (settings.delay1Ms >= 0)
    snprintf(delay, sizeof delay, "grey line: Delay1 %d ms",
             settings.delay1Ms);
  else
    snprintf(delay, sizeof delay, "Delay1 %d ms: no repeat passes",
             settings.delay1Ms);
  snprintf(out, size,
           "%s: %s, %u line%s in %u ms, %u posted (%sticks: lines; "
           "marks: posts; %s; box: release gap %u ms)",
           label, name, p.lines, p.lines == 1 ? "" : "s", p.lastAt - p.firstAt,
           p.posts, drawn, delay,
           p.lines > 1 ? settings.gapMs : settings.gapFirstMs);
}
