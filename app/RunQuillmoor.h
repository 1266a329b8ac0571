#pragma once

// The program: start-up sequence, event loop and shutdown, with the windows
// wired. Returns the exit code. Apart from the application's own header, so
// that main.cpp reads nothing of the folders below.
int RunQuillmoor(int argc, char *argv[]);
