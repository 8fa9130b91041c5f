#pragma once

// The Windows API for the port code on Windows, in full: the MIDI and timer functions of
// mmsystem.h are left out of a lean windows.h. Without min and max macros, which would break
// the standard library's and JUCE's.
#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
