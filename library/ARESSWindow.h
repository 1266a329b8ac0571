#pragma once

// The window that lists the stored character-sheet style sheets by name,
// adds one from a file (through the info dialog), exports and removes them.

#include "library/LibraryWindow.h"

class ARESSWindow : public LibraryWindow {
    Q_OBJECT
public:
    explicit ARESSWindow(QWidget *parent = nullptr);

    QPushButton *const ASSButton;
    QComboBox *const StyleSheetPopup;

    void ASSButton_Action();
    void StyleSheetPopup_Open();
    void PopulateSSPopup();
};
