/*
 * Hands the command-line arguments to RunQuillmoor and returns its result as the exit status.
 */
#include "app/RunQuillmoor.h"

int main(int argc, char *argv[]) {
    return RunQuillmoor(argc, argv);
}
