#pragma once

// What every fuzz target shares: a GUI application object on the offscreen
// platform (styled text needs fonts), made once, and a way to stop at a
// broken promise so that libFuzzer keeps the input.

#include <QByteArray>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

inline void startApplication() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
}

[[noreturn]] inline void broken(const char *promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

inline void require(bool kept, const char *promise) {
    if (!kept)
        broken(promise);
}

} // namespace Fuzz

#define QM_FUZZ_INITIALIZE                                                                                   \
    extern "C" int LLVMFuzzerInitialize(int *, char ***) {                                                   \
        Fuzz::startApplication();                                                                            \
        return 0;                                                                                            \
    }
