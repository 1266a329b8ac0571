#pragma once

// What the benchmark programs share: the median of their runs, and a timer
// that counts the event processing an action causes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <algorithm>

// Before the application object exists: the offscreen platform unless one
// is named, and web views that run without the sandbox, as the tests' do.
inline void prepareWebViews() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

inline double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Milliseconds for `action` plus the event processing (layout, paint) it causes.
template <class F> double timed(F action) {
    QElapsedTimer t;
    t.start();
    action();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}
