#pragma once

// How a window asks the whole program to end. The application object lies
// above the windows, so it registers its own way of quitting while it exists.

#include <functional>

void setApplicationQuit(std::function<void()> quit);
// Ends the program the application's way; without an application object
// (tests), the event loop quits.
void QuitApplication();
