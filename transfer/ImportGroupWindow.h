#pragma once

// Brings characters of a group export file into the character database:
// asks for the file while it is being created, lists the file's characters
// and imports the selected ones, each whole or not at all, in one
// transaction. The file is read through twice, to list and to import, and
// never held whole.

#include "model/transfer/CharacterImport.h"
#include "model/transfer/GroupFile.h"
#include "model/xml/Xml.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

class ChooserLink;
class QLabel;
class QPushButton;
class TransferList;

class ImportGroupWindow : public QDialog {
    Q_OBJECT
public:
    // Runs the opening sequence (file dialog, reading, listing); when that
    // ends without a file the window has closed itself for good and will
    // not be shown (IsClosed).
    explicit ImportGroupWindow(QWidget *parent = nullptr);

    // Creates the window for the chooser `cw` and shows it; nullptr when it
    // closed itself while opening.
    static ImportGroupWindow *Open(ChooserLink *cw, QWidget *parent);

    // The group file that was listed; empty when none could be read.
    QString xdoc;
    ChooserLink *cw = nullptr;

    TransferList *ImportList = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *ImportButton = nullptr;
    QPushButton *CancelButton = nullptr;

    bool IsClosed() const { return m_closed; }

    void ImportList_Open();
    void ImportButton_Action();
    void CancelButton_Action();
    void Event_Open();
    void OpenFile();
    void DisplayEntries();
    // Imports the selected characters (ImportGroupFile): asks before
    // replacing a stored document, shows how far it is, and tells how it
    // ended.
    void ImportCharacters();
    // Tells how the import of the character at `position` of the file ended,
    // as the import calls it back for each.
    void ImportTheCharacter(int position, const ImportReport &report);

    void setVisible(bool visible) override;

private:
    void CloseForGood();

    QList<GroupEntry> m_listed; // read by OpenFile, shown by DisplayEntries
    bool m_closed = false;
};
