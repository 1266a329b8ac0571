#include "library/AREWindow.h"

#include "core/ChooserLink.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/SheetDialog.h"
#include "library/LibraryFiles.h"
#include "model/LibraryStores.h"
#include "model/WriteTransaction.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {
// The file type of definition files.
const QString kDefinitionFiles = QStringLiteral("XML Document");
} // namespace

AREWindow::AREWindow(QWidget *parent)
    : QDialog(parent, SheetDialogFlags) {
    ControlPlacer &p =
        *PrepareSheetDialog(this, "AREWindow", QStringLiteral("Add, Remove and Export"), QSize(444, 154));
    GroupBox1 = p.place(
        Named(new QGroupBox(QStringLiteral("Add, Remove, or Export XML Game System Documents")), "GroupBox1"),
        20, 16, 404, 118);
    AddButton =
        p.place(Named(new QPushButton(QStringLiteral("Add Game System")), "AddButton"), 250, 66, 146, 20);
    CancelButton = p.place(Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton"), 316, 98, 80, 20);
    GSPopup = p.place(Named(new QComboBox, "GSPopup"), 31, 66, 172, 20);
    ExportButton = p.place(Named(new QPushButton(QStringLiteral("Export")), "ExportButton"), 31, 98, 80, 20);
    RemoveButton = p.place(Named(new QPushButton(QStringLiteral("Remove")), "RemoveButton"), 123, 99, 80, 20);
    Label1 = p.place(Named(new QLabel(QStringLiteral("Game Systems")), "Label1"), 30, 39, 173, 20);
    AddButton->setDefault(true);
    FocusOrder({AddButton, CancelButton, GSPopup, ExportButton, RemoveButton});

    connect(AddButton, &QPushButton::clicked, this, &AREWindow::AddButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &AREWindow::CancelButton_Action);
    connect(ExportButton, &QPushButton::clicked, this, &AREWindow::ExportButton_Action);
    connect(RemoveButton, &QPushButton::clicked, this, &AREWindow::RemoveButton_Action);
    GSPopup_Open();
}

void AREWindow::GSPopup_Open() {
    PopulateGSPopup();
}

void AREWindow::PopulateGSPopup() {
    FillPopup(GSPopup, GameSystemStore().names());
}

void AREWindow::AddButton_Action() {
    const QString path = Dialogs::openFile(this, kDefinitionFiles);
    if (path.isEmpty()) {
        close();
        return;
    }
    const std::optional<QByteArray> bytes = ReadChosenFile(path, this);
    if (!bytes)
        return;
    XmlDocument doc;
    try {
        doc = ParseDefinitionFile(*bytes);
    } catch (const XmlException &e) {
        ShowMessage(e.error().longText(), this);
        return;
    }
    const QString name = doc.root().attribute(QStringLiteral("name"));
    if (!name.isEmpty() && !StoreDefinition(doc, name))
        return;
    close();
}

bool AREWindow::StoreDefinition(const XmlDocument &doc, const QString &name) {
    GameSystemStore definitions;
    const Result<std::optional<QString>> found = definitions.text(name);
    if (!found.ok()) {
        ReportDatabaseError(found);
        return false;
    }
    if (found.value()) {
        const QString answer = Dialogs::confirm(
            this,
            QStringLiteral("The ") + name +
                QStringLiteral(
                    " game system is already loaded into the database. Do you wish to reload this?"),
            QStringLiteral("Clicking 'No' will cancel out of this function."),
            {QStringLiteral("Yes"), QStringLiteral("No")}, Dialogs::Icon::Question);
        if (answer != QStringLiteral("Yes"))
            return false;
    }
    // The rollback also brings back a definition deleted for the replacement.
    const WriteStatus stored = WriteWhole([&] {
        // A failed deletion shows as the insert's primary-key failure.
        if (found.value())
            definitions.remove(name);
        return definitions.insert(name, doc.toString());
    });
    if (!stored) {
        ReportDatabaseError(stored);
        return false;
    }
    if (Parentwin)
        Parentwin->PopulateSystemField();
    return true;
}

void AREWindow::ExportButton_Action() {
    GameSystemStore definitions;
    if (GSPopup->currentIndex() >= 0 &&
        ExportStoredText(definitions, kDefinitionFiles, GSPopup->currentText(), this))
        close();
}

void AREWindow::RemoveButton_Action() {
    GameSystemStore definitions;
    if (GSPopup->currentIndex() >= 0 &&
        RemoveStoredText(definitions, GSPopup->currentText(),
                         QStringLiteral("While attempting to remove the game system selected."), this))
        PopulateGSPopup();
}

void AREWindow::CancelButton_Action() {
    close();
}
