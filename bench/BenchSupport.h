#pragma once

// What the benchmark programs share: the median of their runs, and a timer
// that counts the event processing an action causes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <algorithm>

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
