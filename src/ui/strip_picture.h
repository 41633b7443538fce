// The picture of the last press: a strip with a tick for each line as it
// came, a filled mark for each post, a grey line where Delay1 ends and a
// grey box over the release gap after the last line, so that a user sees
// at once why a held button repeats as it does.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "client/status_record.h"
#include "client/press_options.h"
#include "platform/platform.h"

// Room for every shape of a press: the frame, the base line, a tick and a
// mark per line kept, the press's own posts and the two limits.
static const uint32_t kStripShapesMax = 4 + 2 * kStatusPressLines +
                                        kStatusPressPosts + 2;

// The settings the picture shows, for the press's button.
struct StripSettings {
  // Its first delay (Delay1 or its own); a negative one lets no repeat
  // pass, and has no line to draw.
  int32_t delay1Ms;
  uint32_t gapFirstMs;    // ReleaseGapFirst
  uint32_t gapMs;         // ReleaseGap
};

// The shapes of press (null: none yet); the count written to out. The
// axis spans the whole press; a press of more lines than are kept shows
// the ticks of those kept.
uint32_t DrawPress(const StatusPress *press, const StripSettings &settings,
                   PlatShape (&out)[kStripShapesMax]);
// The words under the strip: the button, its lines, its time and its
// posts (all of them, however many were kept), and the limits drawn.
// label: what the press is to the user ("Last press", "Selected press").
void FormatPressCaption(const StatusPress *press, const StripSettings &settings,
                        const char *label, char *out, size_t size);
