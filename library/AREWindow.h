#pragma once

// The dialog that adds game-system definitions from files, replacing a
// stored one on request, removes them and exports them to files.

#include <QDialog>

class ChooserLink;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class XmlDocument;

class AREWindow : public QDialog {
    Q_OBJECT
public:
    explicit AREWindow(QWidget *parent = nullptr);

    // The chooser that opened the dialog; its game-system list is refilled
    // after a definition is stored.
    ChooserLink *Parentwin = nullptr;

    QGroupBox *GroupBox1 = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QComboBox *GSPopup = nullptr;
    QPushButton *ExportButton = nullptr;
    QPushButton *RemoveButton = nullptr;
    QLabel *Label1 = nullptr;

    void AddButton_Action();
    void CancelButton_Action();
    void GSPopup_Open();
    void ExportButton_Action();
    void RemoveButton_Action();
    void PopulateGSPopup();

private:
    // Stores `doc` under `name`, replacing a row of that name when the user
    // agrees. False when the window is to stay open.
    bool StoreDefinition(const XmlDocument &doc, const QString &name);
};
