#pragma once

// What dialogs opened from the chooser call back on it (the chooser window
// implements it): refreshing its character list and its game-system list.

class ChooserLink {
public:
    virtual ~ChooserLink() = default;
    virtual void FilterTheListbox() = 0;
    virtual void PopulateSystemField() = 0;
};
