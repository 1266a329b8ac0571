#pragma once

// The window that lists the stored character-sheet style sheets by name,
// adds one from a file (through the info dialog), exports and removes them.

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class ARESSWindow : public QDialog {
    Q_OBJECT
public:
    explicit ARESSWindow(QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr;
    QPushButton *ASSButton = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *StyleSheetPopup = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ExportButton = nullptr;
    QPushButton *RemoveButton = nullptr;

    void ASSButton_Action();
    void StyleSheetPopup_Open();
    void CancelButton_Action();
    void ExportButton_Action();
    void RemoveButton_Action();
    void PopulateSSPopup();
};
