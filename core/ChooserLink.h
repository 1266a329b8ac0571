#pragma once

// What dialogs opened from the chooser call back on it (the chooser window
// implements it): refreshing its character list and its game-system list.

#include <QObject>
#include <QPointer>

class ChooserLink {
public:
    virtual ~ChooserLink() = default;
    virtual void FilterTheListbox() = 0;
    virtual void PopulateSystemField() = 0;
};

// The chooser as a dialog that it opened holds it: empty once the chooser
// is gone, as a QPointer is. Set from an object that is both a QObject and
// a ChooserLink (the chooser window, or a test's stand-in).
class HeldChooser {
public:
    HeldChooser() = default;
    template <class Chooser>
    HeldChooser(Chooser *chooser)
        : m_link(chooser)
        , m_object(chooser) {}

    ChooserLink *get() const { return m_object ? m_link : nullptr; }
    ChooserLink *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    ChooserLink *m_link = nullptr;
    QPointer<QObject> m_object;
};
