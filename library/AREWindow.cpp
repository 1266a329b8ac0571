/*
 * Builds the game-system library window from a fixed layout and adds a definition file to the
 * store. The base constructor makes every control from design() before this class's members are
 * initialized, so AddButton and GSPopup copy pointers that are already set. Adding runs in order:
 * choose a file, read it, parse it, look up its name, ask before replacing, store it, then refill
 * the opener's game-system list. The window closes after a store or a cancelled choice, and stays
 * open after a failure so the user can try again.
 */
#include "library/AREWindow.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "library/LibraryFiles.h"
#include "model/document/WriteOperations.h"
#include "model/store/LibraryStores.h"

#include <QPushButton>

namespace {

using Role = LibraryWindow::Role;

// Each of the seven roles appears exactly once, so every pointer the base constructor fills is
// set. The Add row becomes the default button, and the Names row, which has no caption, becomes
// the list.
LibraryWindow::Design design() {
    return {
        .library = LibraryWindow::Library::GameSystems,
        .className = "AREWindow",
        .title = QStringLiteral("Add, Remove and Export"),
        .size = QSize(444, 154),
        .controls =
            {
                {.role = Role::Frame,
                 .name = "GroupBox1",
                 .text = "Add, Remove, or Export XML Game System Documents",
                 .place = {20, 16, 404, 118}},
                {.role = Role::Add,
                 .name = "AddButton",
                 .text = "Add Game System",
                 .place = {250, 66, 146, 20}},
                {.role = Role::Cancel, .name = "CancelButton", .text = "Cancel", .place = {316, 98, 80, 20}},
                {.role = Role::Names, .name = "GSPopup", .text = nullptr, .place = {31, 66, 172, 20}},
                {.role = Role::Export, .name = "ExportButton", .text = "Export", .place = {31, 98, 80, 20}},
                {.role = Role::Remove, .name = "RemoveButton", .text = "Remove", .place = {123, 99, 80, 20}},
                {.role = Role::Caption, .name = "Label1", .text = "Game Systems", .place = {30, 39, 173, 20}},
            },
        .fileType = QStringLiteral("XML Document"),
        .removing = QStringLiteral("While attempting to remove the game system selected.")};
}

} // namespace

// Base classes are initialized before members, so m_add and m_names already hold the controls made
// from design() when they are copied here.
AREWindow::AREWindow(QWidget *parent)
    : LibraryWindow(parent, design())
    , AddButton(m_add)
    , GSPopup(m_names) {
    // Only Add is connected here; the base constructor connects Cancel, Export and Remove.
    connect(AddButton, &QPushButton::clicked, this, &AREWindow::AddButton_Action);
    // The list is filled once on opening, with no row chosen.
    GSPopup_Open();
}

void AREWindow::GSPopup_Open() {
    PopulateGSPopup();
}

void AREWindow::PopulateGSPopup() {
    populate();
}

void AREWindow::AddButton_Action() {
    // An empty path comes from a cancelled choice: the window closes and nothing is stored.
    const QString path = Dialogs::openFile(this, m_fileType);
    if (path.isEmpty()) {
        close();
        return;
    }
    // A failed read has already shown its own message, so the window just stays open.
    const std::optional<QByteArray> bytes = ReadChosenFile(path, this);
    if (!bytes)
        return;
    XmlDocument doc;
    // A parse failure throws XmlException; its long text is shown and the window stays open.
    try {
        doc = ParseDefinitionFile(*bytes);
    } catch (const XmlException &e) {
        ShowMessage(e.error().longText(), this);
        return;
    }
    // A root with no name attribute gives an empty name, which skips storing, yet the window still
    // closes as it does after a success.
    const QString name = doc.root().attribute(QStringLiteral("name"));
    if (!name.isEmpty() && !StoreDefinition(doc, name))
        return;
    close();
}

bool AREWindow::StoreDefinition(const XmlDocument &doc, const QString &name) {
    // The look-up only decides whether this is a replacement; a database failure ends the add with
    // the window open.
    const Result<std::optional<QString>> found = GameSystemStore().text(name);
    if (!found.ok()) {
        ReportDatabaseError(found);
        return false;
    }
    const bool replacing = found.value().has_value();
    if (replacing) {
        const QString answer = Dialogs::confirm(
            this,
            QStringLiteral("The ") + name +
                QStringLiteral(
                    " game system is already loaded into the database. Do you wish to reload this?"),
            QStringLiteral("Clicking 'No' will cancel out of this function."),
            {QStringLiteral("Yes"), QStringLiteral("No")}, Dialogs::Icon::Question);
        // Only the Yes button goes on to replace. Any other answer keeps the stored definition and
        // the window open.
        if (answer != QStringLiteral("Yes"))
            return false;
    }
    // The parsed document is stored as its serialized text, and `replacing` tells the store to
    // overwrite rather than insert.
    if (const WriteStatus stored = StoreGameSystem(name, doc.toString(), replacing); !stored) {
        ReportDatabaseError(stored);
        return false;
    }
    // Parentwin may be empty; the chooser's list is refilled only when it is set.
    if (Parentwin)
        Parentwin->PopulateSystemField();
    return true;
}
