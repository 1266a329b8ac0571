#pragma once

// The dialog that copies a stored character under a new name, campaign or
// both: core data, character document, pictures and journals.

#include <QDialog>
#include <QPointer>
#include <QString>

class ChooserWindow;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class DuplicateWindow : public QDialog {
    Q_OBJECT
public:
    explicit DuplicateWindow(QWidget *parent = nullptr);

    // The source character: the chooser's form when the dialog was opened.
    QString chname;
    QString campaign;
    QPointer<ChooserWindow> cw;

    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *NewNameField = nullptr;
    QLineEdit *NewCampaignField = nullptr;
    QPushButton *DuplicateButton = nullptr;
    QPushButton *CancelButton = nullptr;

    void DuplicateButton_Action();
    void CancelButton_Action();
};
