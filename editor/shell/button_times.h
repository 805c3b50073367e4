// When the main window's mouse-button events happened, by the window system's own clock.
//
// The window's callbacks run in the poll that delivers their events, and at a few frames a second
// a poll comes long after the events in it: two clicks 150 ms apart may come in two polls half a
// second apart, and two clicks a second apart in one poll. The X server stamps each button event
// with the time it happened. Right before each poll the stamps of the button events waiting on the
// connection are noted in order, and each event's callback takes its own, on glfwGetTime's clock.
#pragma once

#include <cstdint>

struct GLFWwindow;

namespace gmr_editor {

// Starts over with `window`'s events (null: none), with what was noted forgotten, and sets the
// server's clock against glfwGetTime by one round trip.
void StartButtonTimes(GLFWwindow *window);

// Notes the stamps of the window's button events that the next poll delivers. Right before the
// poll.
void NoteButtonTimes();

// When the button event now being delivered happened, on glfwGetTime's clock: its stamp when the
// next one noted is of that button and action, else now (an event the notes missed, or one that
// did not come from the window system).
double ButtonEventTime(int button, bool press);

// The server's clock now, in its milliseconds, by one round trip; false without a connection.
bool WindowSystemTime(GLFWwindow *window, uint32_t *milliseconds);

} // namespace gmr_editor
