#pragma once

// Writes several stored characters, each with its journals and pictures,
// into one XML file under a `root` element. Only reads the database.

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TransferList;

class ExportGroupWindow : public QDialog {
    Q_OBJECT
public:
    // Lists every stored character; the creator shows the window.
    explicit ExportGroupWindow(QWidget *parent = nullptr);

    TransferList *MainList = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *FilterPopup = nullptr;
    QLineEdit *SearchField = nullptr;

    void MainList_Open();
    void SaveButton_Action();
    void CancelButton_Action();
    void SearchField_TextChange();

    // The export: the selected characters in the list's order.
    void SaveCharacters();

private:
    void SearchData();
    void PopulateListBox(TransferList *list, const QList<QStringList> &rows);
};
