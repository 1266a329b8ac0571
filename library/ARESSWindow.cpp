/*
 * Sets up the shared library window for the style sheets library from a design table, and adds its
 * own Add action. The names menu is filled as the window is built. Add asks for a file, reads it
 * and parses it as XML, dropping blank text. It then passes the parsed document to a new
 * XSLInfoWindow, together with a menu of the stored game system names and this window as its
 * parent.
 */
#include "library/ARESSWindow.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "library/LibraryFiles.h"
#include "library/XSLInfoWindow.h"
#include "model/store/LibraryStores.h"

#include <QPushButton>

namespace {

using Role = LibraryWindow::Role;

// Places the controls inside the 399 by 164 content. Each role chooses the base member a control
// becomes, such as m_add for Role::Add and m_names for Role::Names.
LibraryWindow::Design design() {
    return {
        .library = LibraryWindow::Library::StyleSheets,
        .className = "ARESSWindow",
        .title = QStringLiteral("Add, Remove, and Export SS"),
        .size = QSize(399, 164),
        .controls =
            {
                {.role = Role::Frame,
                 .name = "GroupBox1",
                 .text = "Add, Remove, Export Style Sheets",
                 .place = {20, 14, 359, 130}},
                {.role = Role::Add,
                 .name = "ASSButton",
                 .text = "Add Style Sheet",
                 .place = {235, 75, 130, 20}},
                {.role = Role::Caption,
                 .name = "Label1",
                 .text = "Style Sheets:",
                 .place = {27, 43, 100, 20}},
                {.role = Role::Names, .name = "StyleSheetPopup", .text = nullptr, .place = {27, 75, 176, 20}},
                {.role = Role::Cancel, .name = "CancelButton", .text = "Cancel", .place = {285, 107, 80, 20}},
                {.role = Role::Export, .name = "ExportButton", .text = "Export", .place = {27, 107, 80, 20}},
                {.role = Role::Remove, .name = "RemoveButton", .text = "Remove", .place = {123, 107, 80, 20}},
            },
        .fileType = QStringLiteral("XSL Stylesheet"),
        .removing = QStringLiteral("While attempting to remove the style sheet selected.")};
}

} // namespace

// The base class is built first, so m_add and m_names already exist when these aliases take them.
ARESSWindow::ARESSWindow(QWidget *parent)
    : LibraryWindow(parent, design())
    , ASSButton(m_add)
    , StyleSheetPopup(m_names) {
    connect(ASSButton, &QPushButton::clicked, this, &ARESSWindow::ASSButton_Action);
    StyleSheetPopup_Open();
}

void ARESSWindow::StyleSheetPopup_Open() {
    PopulateSSPopup();
}

void ARESSWindow::PopulateSSPopup() {
    populate();
}

// Unlike the game systems' Add, a cancelled choice leaves the window open.
void ARESSWindow::ASSButton_Action() {
    const QString path = Dialogs::openFile(this, m_fileType);
    // An empty path means the file choice was cancelled; the window stays open.
    if (path.isEmpty())
        return;
    const std::optional<QByteArray> bytes = ReadChosenFile(path, this);
    // When the file could not be read, nothing more happens here.
    if (!bytes)
        return;
    XmlDocument doc;
    try {
        // An XmlException stops the add, and its error text is shown under the message.
        doc = XmlDocument::parseToStore(*bytes, XmlDocument::DropBlankText);
    } catch (const XmlException &e) {
        // The parser's words name what is wrong with the file.
        ShowMessage(QStringLiteral("Invalid Style sheet.") + LineEnd + e.error().longText(), this);
        return;
    }
    // The info window gets the parsed document and the stored game system names to choose from.
    auto *info = new XSLInfoWindow;
    FillPopup(info->GSPopup, GameSystemStore().names());
    info->ParentWin = this;
    info->xdoc = doc;
    info->show();
}
