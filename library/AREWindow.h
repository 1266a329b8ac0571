#pragma once

// The dialog that adds game-system definitions from files, replacing a
// stored one on request, removes them and exports them to files.

#include "core/ChooserLink.h"
#include "library/LibraryWindow.h"

class XmlDocument;

class AREWindow : public LibraryWindow {
    Q_OBJECT
public:
    explicit AREWindow(QWidget *parent = nullptr);

    // The chooser that opened the dialog; its game-system list is refilled
    // after a definition is stored.
    HeldChooser Parentwin;

    QPushButton *const AddButton;
    QComboBox *const GSPopup;

    void AddButton_Action();
    void GSPopup_Open();
    void PopulateGSPopup();

private:
    // Stores `doc` under `name`, replacing a row of that name when the user
    // agrees. False when the window is to stay open.
    bool StoreDefinition(const XmlDocument &doc, const QString &name);
};
