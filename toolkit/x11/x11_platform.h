// The X11 binding: a child window of the host's X11 window (its id passed as
// a pointer-sized value), on a Display connection of the editor's own.
// This header names no X11 type; only the .cpp includes Xlib.
#pragma once

#include "toolkit/platform.h"

namespace morvel {

// The process-wide X11 platform (also what PlatformKind::X11 selects).
Platform& x11Platform();

// Native id of a window made by the X11 platform (0 for any other window).
unsigned long x11WindowId(PlatformWindow* window);
// Is a handler of ours installed for X errors? (Only while a window is alive.)
bool x11ErrorHandlerInstalled();

}  // namespace morvel
