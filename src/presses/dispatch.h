// The dispatch of one parsed line: the press options, the hold rules and
// the time rule judge it, and an accepted name's post is decided; and the
// time and the end of a connection, which end presses.
#pragma once

#include <stdint.h>

#include "client/rc_client.h"
#include "presses/button_output.h"
#include "presses/press_rules.h"
#include "presses/repeat_filter.h"

// Judges the line at time now by the client's press options and delays,
// the hold rules and the time rule, and decides the post of RC_BUTTON_EVENT
// to the output's window when it passes (room.out takes it, with lParam the
// name's stored copy, for the worker to post); counts in the client what
// became of it (filtered, over the post rate, no room to keep the name,
// posted). A line that ends a press decides what that end posts first.
FilterVerdict TakeButton(PressRoom &room, ConnectionPresses &connection,
                         const EventLine &line, uint32_t now);
// The next time a press of this connection must be looked at; false when
// none is under way.
bool PressDeadline(const ConnectionPresses &connection, uint32_t *at);
// Decides the posts time has made by now (a long name, a press's end).
void PressTime(PressRoom &room, ConnectionPresses &connection, uint32_t now);
// The connection has ended: so has its press.
void PressesEnd(PressRoom &room, ConnectionPresses &connection, uint32_t now);
// What became of the last answer's posts, which its release follows: one
// failed (its number in that answer), or, before the next input, the
// others were made.
void PressPostFailed(ConnectionPresses &connection, uint32_t post);
void PressPostsSettled(ConnectionPresses &connection);
