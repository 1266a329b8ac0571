/*
 * Builds a library window from a Design table and runs the actions that both libraries share. The
 * constructor makes each control by its role and stores it in the matching member, then sets the
 * default button, the focus order and the Cancel, Export and Remove handlers. Add is left for the
 * subclass to connect. Each action asks store() for a fresh store of this window's library and
 * works on the name chosen in the list.
 */
#include "library/LibraryWindow.h"

#include "core/SheetDialog.h"
#include "library/LibraryFiles.h"
#include "model/store/LibraryStores.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

LibraryWindow::LibraryWindow(QWidget *parent, const Design &design)
    : QDialog(parent, SheetDialogFlags)
    , m_library(design.library)
    , m_fileType(design.fileType)
    , m_removing(design.removing) {
    ControlPlacer &p = *PrepareSheetDialog(this, design.className, design.title, design.size);
    // A role missing from the table leaves its pointer null. The code below dereferences m_add,
    // CancelButton, ExportButton and RemoveButton, so a table must hold those roles.
    for (const Control &c : design.controls) {
        // The list's null caption is converted here but never used, since a combo box takes no
        // text.
        const QString text = QString::fromLatin1(c.text);
        const QRect &r = c.place;
        // One lambda places any of the four buttons, each with the caption and rectangle from its
        // own row.
        const auto button = [&] {
            return p.place(Named(new QPushButton(text), c.name), r.x(), r.y(), r.width(), r.height());
        };
        switch (c.role) {
        case Role::Frame:
            GroupBox1 = p.place(Named(new QGroupBox(text), c.name), r.x(), r.y(), r.width(), r.height());
            break;
        case Role::Caption:
            Label1 = p.place(Named(new QLabel(text), c.name), r.x(), r.y(), r.width(), r.height());
            break;
        case Role::Names:
            m_names = p.place(Named(new QComboBox, c.name), r.x(), r.y(), r.width(), r.height());
            break;
        case Role::Add:
            m_add = button();
            break;
        case Role::Export:
            ExportButton = button();
            break;
        case Role::Remove:
            RemoveButton = button();
            break;
        case Role::Cancel:
            CancelButton = button();
            break;
        }
    }
    m_add->setDefault(true);
    FocusOrder({m_add, CancelButton, m_names, ExportButton, RemoveButton});

    connect(CancelButton, &QPushButton::clicked, this, &LibraryWindow::CancelButton_Action);
    connect(ExportButton, &QPushButton::clicked, this, &LibraryWindow::ExportButton_Action);
    connect(RemoveButton, &QPushButton::clicked, this, &LibraryWindow::RemoveButton_Action);
}

// A new store is made on each call; any library other than GameSystems gets the style-sheet store.
std::unique_ptr<NamedTextStore> LibraryWindow::store() const {
    if (m_library == Library::GameSystems)
        return std::make_unique<GameSystemStore>();
    return std::make_unique<StyleSheetStore>();
}

void LibraryWindow::populate() {
    // A failed name look-up is reported inside FillPopup and leaves the list empty.
    FillPopup(m_names, store()->names());
}

void LibraryWindow::ExportButton_Action() {
    // With no row chosen (index -1), Export does nothing. The window closes only when
    // ExportStoredText returns true.
    if (m_names->currentIndex() >= 0 && ExportStoredText(*store(), m_fileType, m_names->currentText(), this))
        close();
}

void LibraryWindow::RemoveButton_Action() {
    // After a successful removal the list is refilled, and again no row is chosen.
    if (m_names->currentIndex() >= 0 && RemoveStoredText(*store(), m_names->currentText(), m_removing, this))
        populate();
}

void LibraryWindow::CancelButton_Action() {
    close();
}
