#pragma once

// The small dialog that asks for the title of a new journal and creates it,
// empty, for its journal window's character.

#include <QDialog>
#include <QPointer>

class JournalWindow;
class QLabel;
class QLineEdit;
class QPushButton;

class NewJournalWindow : public QDialog {
    Q_OBJECT
public:
    explicit NewJournalWindow(QWidget *parent = nullptr);

    QPointer<JournalWindow> jw;

    QLabel *Label1 = nullptr;
    QLineEdit *NameField = nullptr;
    QPushButton *EnterButton = nullptr;
    QPushButton *CancelButton = nullptr;

    void EnterButton_Action();
    void CancelButton_Action();
    void CreateNewJournal();
};
