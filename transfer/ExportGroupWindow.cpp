#include "transfer/ExportGroupWindow.h"

#include "core/CharacterExport.h"
#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Helpers.h"
#include "core/SheetDialog.h"
#include "model/CharacterDB.h"
#include "model/Xml.h"
#include "transfer/TransferList.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The filter rows and the column each searches, in the pop-up's order.
const char *const kFilterColumns[] = {"CharacterName", "Campaign", "CharacterType", "GameSystem"};

} // namespace

ExportGroupWindow::ExportGroupWindow(QWidget *parent)
    : QDialog(parent, SheetDialogFlags) {
    const QSize size(500, 500);
    ControlPlacer &p =
        *PrepareSheetDialog(this, "ExportGroupWindow", QStringLiteral("Export Multiple Characters"), size);
    setMaximumSize(32000, 32000);
    setSizeGripEnabled(true);

    Label1 = p.place(Named(new QLabel(QStringLiteral("Select Mutiple Entries")), "Label1"), 170, 9, 160, 20);
    Label2 = p.place(Named(new QLabel(QStringLiteral("Filter by:")), "Label2"), 20, 41, 100, 20);
    FilterPopup = p.place(Named(new QComboBox, "FilterPopup"), 20, 73, 150, 20);
    FilterPopup->addItems({QStringLiteral("Character Name"), QStringLiteral("Campaign"),
                           QStringLiteral("Character Type"), QStringLiteral("Game System")});
    FilterPopup->setCurrentIndex(0);
    SearchField = p.place(Named(new QLineEdit, "SearchField"), 182, 73, 298, 22);
    MainList =
        p.place(Named(new TransferList({QStringLiteral("Name"), QStringLiteral("Campaign"),
                                        QStringLiteral("Character Type"), QStringLiteral("Game System")},
                                       size.width()),
                      "MainList"),
                0, 105, 500, 343, LockAll);
    SaveButton = p.place(Named(new QPushButton(QStringLiteral("Export")), "SaveButton"), 400, 460, 80, 20,
                         LockRight | LockBottom);
    CancelButton = p.place(Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton"), 20, 460, 80, 20,
                           LockLeft | LockBottom);
    SaveButton->setDefault(true);
    FocusOrder({SearchField, MainList, SaveButton, CancelButton, FilterPopup});

    connect(SaveButton, &QPushButton::clicked, this, &ExportGroupWindow::SaveButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &ExportGroupWindow::CancelButton_Action);
    connect(SearchField, &QLineEdit::textChanged, this, &ExportGroupWindow::SearchField_TextChange);
    MainList_Open();
}

void ExportGroupWindow::MainList_Open() {
    SearchData();
}

void ExportGroupWindow::SaveButton_Action() {
    SaveCharacters();
}

void ExportGroupWindow::CancelButton_Action() {
    close();
}

void ExportGroupWindow::SearchField_TextChange() {
    SearchData();
}

void ExportGroupWindow::SearchData() {
    const QString text = SearchField->text();
    const bool all = text.isEmpty();
    const int filter = qBound(0, FilterPopup->currentIndex(), 3);
    auto rows = all ? characterDB().select(QStringLiteral(
                          "SELECT Rowid,CharacterName, Campaign, CharacterType, GameSystem FROM CoreData"))
                    : characterDB().select(
                          QStringLiteral("SELECT Rowid,* FROM CoreData WHERE %1 LIKE '%' || ?1 || '%'")
                              .arg(QLatin1String(kFilterColumns[filter])),
                          {text});
    if (!rows) {
        ReportDatabaseError(false);
        return;
    }
    // An empty database leaves the list as it was; a search that finds
    // nothing empties it.
    if (all && rows->eof())
        return;
    PopulateListBox(MainList, *rows);
}

void ExportGroupWindow::PopulateListBox(TransferList *list, RecordSet &rows) {
    list->clear();
    for (; !rows.eof(); rows.moveNext())
        list->AddRow({rows.text(QStringLiteral("CharacterName")), rows.text(QStringLiteral("Campaign")),
                      rows.text(QStringLiteral("CharacterType")), rows.text(QStringLiteral("GameSystem"))});
    list->Resort();
    list->setToolTip(QStringLiteral("Number of Entries Shown: ") +
                     QString::number(list->topLevelItemCount()));
}

void ExportGroupWindow::SaveCharacters() {
    const QString path = Dialogs::saveFile(this, XMLDocumentType().name, QStringLiteral("Group Export"));
    XmlDocument output;
    XmlNode root = output.appendElement(QStringLiteral("root"));
    for (int row = 0; row < MainList->topLevelItemCount(); ++row) {
        if (!MainList->Selected(row))
            continue;
        const QTreeWidgetItem *item = MainList->topLevelItem(row);
        const QString name = item->text(0);
        const QString campaign = item->text(1);
        const std::optional<XmlDocument> character =
            BuildCharacterExport(name, campaign, this, TransferForm::Group);
        if (!character)
            return;
        const XmlNode copy = output.importNode(character->root(), true);
        if (copy.isNull()) {
            ShowMessage(QStringLiteral("Failed to export character ") + name + QStringLiteral(", ") +
                            campaign + QStringLiteral("."),
                        this);
            continue;
        }
        root.appendChild(copy);
    }
    if (!path.isEmpty())
        WriteCharacterExportFile(output, path, this);
}
