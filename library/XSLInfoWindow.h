#pragma once

// Asks for which game system a parsed style sheet is meant and under which
// name, and stores it as a new sheet or over the sheet of that pair.

#include "model/xml/Xml.h"

#include <QDialog>
#include <QPointer>

class ARESSWindow;
class QComboBox;
class QLabel;
class QPushButton;

class XSLInfoWindow : public QDialog {
    Q_OBJECT
public:
    explicit XSLInfoWindow(QWidget *parent = nullptr);

    XmlDocument xdoc;
    // The library window whose list is refilled after storing; it may have
    // been closed meanwhile.
    QPointer<ARESSWindow> ParentWin;

    QLabel *Label1 = nullptr;
    QComboBox *GSPopup = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *SheetNameCombo = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *DoneButton = nullptr;
    QPushButton *CancelButton = nullptr;

    void GSPopup_Change();
    void DoneButton_Action();
    void CancelButton_Action();
};
