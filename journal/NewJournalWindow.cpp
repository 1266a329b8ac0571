/*
 * Asks for a new journal's title in a small dialog that deletes itself when closed. Enter hands
 * the typed text to the journal window through jw and then closes, whatever the outcome; Cancel
 * and Escape only close.
 */
#include "journal/NewJournalWindow.h"

#include "journal/JournalWindow.h"

#include "core/Placement.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

NewJournalWindow::NewJournalWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint) {
    setObjectName(QStringLiteral("NewJournalWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("New Journal"));
    const QSize size(337, 138);
    SetContentSize(this, this, size, QSize(64, 64));
    ControlPlacer &p = *new ControlPlacer(this, size);
    Label1 =
        p.place(new QLabel(QStringLiteral("Please enter a name for your new journal.")), 20, 14, 297, 20);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    NameField = p.place(new QLineEdit, 68, 46, 189, 22);
    NameField->setObjectName(QStringLiteral("NameField"));
    CancelButton = p.place(new QPushButton(QStringLiteral("Cancel")), 20, 98, 80, 20);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    EnterButton = p.place(new QPushButton(QStringLiteral("Enter")), 237, 98, 80, 20);
    EnterButton->setObjectName(QStringLiteral("EnterButton"));
    EnterButton->setDefault(true);
    // Tab moves from the field to Cancel and then to Enter.
    setTabOrder(NameField, CancelButton);
    setTabOrder(CancelButton, EnterButton);
    NameField->setFocus();

    connect(EnterButton, &QPushButton::clicked, this, &NewJournalWindow::EnterButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &NewJournalWindow::CancelButton_Action);
    // Escape closes through reject(); nothing else happens on cancel.
}

void NewJournalWindow::EnterButton_Action() {
    CreateNewJournal();
    // Closes whether or not a journal was made, so a rejected title is not asked for again.
    close();
}

void NewJournalWindow::CancelButton_Action() {
    close();
}

void NewJournalWindow::CreateNewJournal() {
    // The journal window may have been closed while this dialog was open.
    if (jw)
        jw->StartNewJournal(NameField->text());
}
