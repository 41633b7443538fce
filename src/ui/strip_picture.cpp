// Map: the time axis (from the press's first line to the furthest of its
// last line, Delay1's end and the release gap's end); the shapes; the
// caption.
#include "ui/strip_picture.h"

#include <stdio.h>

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

uint32_t Lines(const LiveSnapshot &s) {
  return s.pressLines < kLivePressLines ? s.pressLines : kLivePressLines;
}

uint32_t GapEnd(const LiveSnapshot &s, const StripSettings &settings) {
  const uint32_t last = s.lineAt[Lines(s) - 1] - s.lineAt[0];
  return last + (Lines(s) > 1 ? settings.gapMs : settings.gapFirstMs);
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

uint32_t DrawPress(const LiveSnapshot &s, const StripSettings &settings,
                   PlatShape (&out)[kStripShapesMax]) {
  uint32_t n = 0;
  out[n++] = Shape(kShapeFill, kInkBack, 0, 0, kCanvasUnits, kCanvasUnits);
  out[n++] = Shape(kShapeFrame, kInkFaint, 0, 0, kCanvasUnits, kCanvasUnits);
  if (s.pressesBegun == 0 || s.pressLines == 0) return n;
  const uint32_t lines = Lines(s);
  Axis axis = {s.lineAt[0], kSpanMinMs};
  const uint32_t furthest[] = {s.lineAt[lines - 1] - s.lineAt[0],
                               settings.delay1Ms, GapEnd(s, settings)};
  for (uint32_t ms : furthest)
    if (ms > axis.span && ms <= 60000) axis.span = ms;
  // A tenth more, so that the last mark is not on the frame.
  axis.span += axis.span / 10;
  out[n++] = Shape(kShapeFill, kInkFaint, kLeft, kBaseY, kAxisWidth, 0);
  // Where Delay1 ends: the first repeat to pass comes after this line.
  out[n++] = Shape(kShapeFill, kInkFaint, axis.At(s.lineAt[0] + settings.delay1Ms),
                   40, 0, kCanvasUnits - 80);
  // The release gap after the last line: a line within it continues the
  // press, none ends it at its right edge.
  const uint16_t last = axis.At(s.lineAt[lines - 1]);
  const uint16_t gapEnd = axis.At(s.lineAt[0] + GapEnd(s, settings));
  out[n++] = Shape(kShapeFrame, kInkFaint, last, kGapTop,
                   gapEnd > last ? gapEnd - last : 0, kGapHeight);
  for (uint32_t i = 0; i < lines; ++i) {
    const uint16_t x = axis.At(s.lineAt[i]);
    out[n++] = Shape(kShapeFill, kInkText, x, kTickTop, 0, kTickHeight);
    if ((s.passedMask >> i & 1) != 0)
      out[n++] = Shape(kShapeFill, kInkMark, x > kMarkHalfWidth ? x - kMarkHalfWidth : 0,
                       kMarkTop, 2 * kMarkHalfWidth, kMarkHeight);
  }
  for (uint32_t i = 0; i < s.pressPosts && i < kLivePressPosts; ++i) {
    const uint16_t x = axis.At(s.postAt[i]);
    out[n++] = Shape(kShapeFill, kInkMark, x > kMarkHalfWidth ? x - kMarkHalfWidth : 0,
                     kMarkTop, 2 * kMarkHalfWidth, kMarkHeight);
  }
  return n;
}

void FormatPressCaption(const LiveSnapshot &s, const StripSettings &settings,
                        const char *button, char *out, size_t size) {
  if (s.pressesBegun == 0 || s.pressLines == 0) {
    snprintf(out, size, "Last press: none yet");
    return;
  }
  uint32_t posts = s.pressPosts;
  for (uint32_t i = 0; i < Lines(s); ++i) posts += s.passedMask >> i & 1;
  const uint32_t lines = Lines(s);
  snprintf(out, size,
           "Last press: %s, %u line%s in %u ms, %u posted (ticks: lines; "
           "marks: posts; grey line: Delay1 %u ms; box: release gap %u ms)",
           button, s.pressLines, s.pressLines == 1 ? "" : "s",
           s.lineAt[lines - 1] - s.lineAt[0], posts, settings.delay1Ms,
           lines > 1 ? settings.gapMs : settings.gapFirstMs);
}
