/*
 * Holds one registered quit function; QuitApplication calls it, or quits the event loop when none
 * is set.
 */
#include "core/ApplicationQuit.h"

#include <QCoreApplication>

namespace {
std::function<void()> &applicationQuit() {
    static std::function<void()> quit;
    return quit;
}
} // namespace

void setApplicationQuit(std::function<void()> quit) {
    applicationQuit() = std::move(quit);
}

void QuitApplication() {
    if (applicationQuit())
        applicationQuit()();
    else
        QCoreApplication::quit();
}
