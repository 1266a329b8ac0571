#include "library/ARESSWindow.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/SheetDialog.h"
#include "library/LibraryFiles.h"
#include "library/XSLInfoWindow.h"
#include "model/LibraryStores.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {
// The file type of style-sheet files.
const QString kSheetFiles = QStringLiteral("XSL Stylesheet");
} // namespace

ARESSWindow::ARESSWindow(QWidget *parent)
    : QDialog(parent, SheetDialogFlags) {
    ControlPlacer &p = *PrepareSheetDialog(this, "ARESSWindow", QStringLiteral("Add, Remove, and Export SS"),
                                           QSize(399, 164));
    GroupBox1 = p.place(Named(new QGroupBox(QStringLiteral("Add, Remove, Export Style Sheets")), "GroupBox1"),
                        20, 14, 359, 130);
    ASSButton =
        p.place(Named(new QPushButton(QStringLiteral("Add Style Sheet")), "ASSButton"), 235, 75, 130, 20);
    Label1 = p.place(Named(new QLabel(QStringLiteral("Style Sheets:")), "Label1"), 27, 43, 100, 20);
    StyleSheetPopup = p.place(Named(new QComboBox, "StyleSheetPopup"), 27, 75, 176, 20);
    CancelButton =
        p.place(Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton"), 285, 107, 80, 20);
    ExportButton = p.place(Named(new QPushButton(QStringLiteral("Export")), "ExportButton"), 27, 107, 80, 20);
    RemoveButton =
        p.place(Named(new QPushButton(QStringLiteral("Remove")), "RemoveButton"), 123, 107, 80, 20);
    ASSButton->setDefault(true);
    FocusOrder({ASSButton, CancelButton, StyleSheetPopup, ExportButton, RemoveButton});

    connect(ASSButton, &QPushButton::clicked, this, &ARESSWindow::ASSButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &ARESSWindow::CancelButton_Action);
    connect(ExportButton, &QPushButton::clicked, this, &ARESSWindow::ExportButton_Action);
    connect(RemoveButton, &QPushButton::clicked, this, &ARESSWindow::RemoveButton_Action);
    StyleSheetPopup_Open();
}

void ARESSWindow::StyleSheetPopup_Open() {
    PopulateSSPopup();
}

void ARESSWindow::PopulateSSPopup() {
    FillPopup(StyleSheetPopup, StyleSheetStore().names());
}

void ARESSWindow::ASSButton_Action() {
    const QString path = Dialogs::openFile(this, kSheetFiles);
    if (path.isEmpty())
        return;
    const std::optional<QByteArray> bytes = ReadChosenFile(path, this);
    if (!bytes)
        return;
    XmlDocument doc;
    try {
        doc = XmlDocument::parseToStore(*bytes, XmlDocument::DropBlankText);
    } catch (const XmlException &e) {
        // The parser's words name what is wrong with the file.
        ShowMessage(QStringLiteral("Invalid Style sheet.") + LineEnd + e.error().longText(), this);
        return;
    }
    auto *info = new XSLInfoWindow;
    FillPopup(info->GSPopup, GameSystemStore().names());
    info->ParentWin = this;
    info->xdoc = doc;
    info->show();
}

void ARESSWindow::ExportButton_Action() {
    StyleSheetStore sheets;
    if (StyleSheetPopup->currentIndex() >= 0 &&
        ExportStoredText(sheets, kSheetFiles, StyleSheetPopup->currentText(), this))
        close();
}

void ARESSWindow::RemoveButton_Action() {
    StyleSheetStore sheets;
    if (StyleSheetPopup->currentIndex() >= 0 &&
        RemoveStoredText(sheets, StyleSheetPopup->currentText(),
                         QStringLiteral("While attempting to remove the style sheet selected."), this))
        PopulateSSPopup();
}

void ARESSWindow::CancelButton_Action() {
    close();
}
