#include "entry/CharacterEntry.h"

#include "core/CharacterDocument.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/HtmlView.h"
#include "core/Paths.h"
#include "core/Placement.h"
#include "entry/EntryListBox.h"
#include "entry/ReferencePage.h"
#include "model/CharacterDB.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

namespace {

// Column numbers of the entry list's row model.
enum Column { Label, Value, Kind, Renamable, Repeatable, Symbol, Block, QuickEdit, Summary };

const QString kDatablock = QStringLiteral("Datablock");
const QString kEndDatablock = QStringLiteral("/Datablock");

bool same(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Block rows carry no tag; every entry row carries its name. An entry's type
// may read like a block marker, so the kind column alone cannot tell them apart.
bool isBlockRow(const EntryListBox &list, int row) {
    return !list.cellTag(row, Label).isValid();
}

bool isBlockStart(const EntryListBox &list, int row) {
    return isBlockRow(list, row) && same(list.cell(row, Kind), kDatablock);
}

bool isFlagSet(const XmlNode &node, const char *flag) {
    return same(node.attribute(QString::fromLatin1(flag)), QStringLiteral("y"));
}

// Menus show "&" as a mnemonic unless it is doubled.
QString menuCaption(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// ------------------------------------------------------------ opening

bool OpenDataEntry(QWidget *caller, const CharacterIdentity &who) {
    return CharacterEntry::OpenForCharacter(caller, who);
}

bool CharacterEntry::OpenForCharacter(QWidget *caller, const CharacterIdentity &who) {
    auto *w = new CharacterEntry;
    w->hide();
    w->chname = who.chname;
    w->campaign = who.campaign;
    w->chtype = who.chtype;
    w->gamesystem = who.gamesystem;
    w->gs_data = XmlDocument();
    w->ch_data = XmlDocument();

    CharacterDB &db = characterDB();
    bool switched = false;
    const auto giveUp = [&w] {
        delete w;
        return false;
    };
    try {
        auto stored = db.select(
            QStringLiteral("SELECT * FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
            {w->chname, w->campaign});
        if (!stored) {
            ReportDatabaseError(false);
            return giveUp();
        }
        if (stored->recordCount() > 0 && !stored->text(QStringLiteral("XMLData")).isEmpty())
            w->ch_data =
                XmlDocument::parse(stored->text(QStringLiteral("XMLData")), XmlDocument::KeepWhitespace);

        const QString definitionQuery = QStringLiteral("SELECT * FROM GSDefinition WHERE GameSystem = ?1");
        auto definition = db.select(definitionQuery, {who.gamesystem});
        if (!definition) {
            ReportDatabaseError(false);
            return giveUp();
        }
        if (definition->recordCount() > 0) {
            const QString text = definition->text(QStringLiteral("XMLData"));
            if (!text.isEmpty()) {
                w->gs_data = XmlDocument::parse(text, XmlDocument::KeepWhitespace);
                w->setWindowTitle(w->chname + QStringLiteral(", ") + who.gamesystem);
            }
        } else {
            const QString answer =
                Dialogs::confirm(caller,
                                 QStringLiteral("There is no game system information for ") + who.gamesystem +
                                     QLatin1Char('.'),
                                 QStringLiteral("Do you want to use a Generic system template?"),
                                 {QStringLiteral("Yes"), QStringLiteral("No")}, Dialogs::Icon::Question);
            if (answer != QLatin1String("Yes"))
                return giveUp();
            const QString generic = QStringLiteral("Generic");
            auto fallback = db.select(definitionQuery, {generic});
            if (!fallback) {
                ReportDatabaseError(false);
                return giveUp();
            }
            if (fallback->recordCount() > 0) {
                const QString text = fallback->text(QStringLiteral("XMLData"));
                if (!text.isEmpty())
                    w->gs_data = XmlDocument::parse(text, XmlDocument::KeepWhitespace);
                w->gamesystem = generic;
                switched = true;
                w->setWindowTitle(w->chname + QStringLiteral(", Generic"));
            }
        }
    } catch (const XmlException &e) {
        ShowMessage(e.error().longText(), caller);
        return giveUp();
    }
    w->PopulateDataList();
    w->PopulateAddEntryList();
    w->show();
    return switched;
}

// ------------------------------------------------------------ window

CharacterEntry::CharacterEntry() {
    setObjectName(QStringLiteral("CharacterEntry"));
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
}

CharacterEntry::~CharacterEntry() = default;

void CharacterEntry::Layout() {
    ChooserMenuBar::instance()->installOn(this);
    setWindowTitle(QStringLiteral("Untitled"));
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("CharacterEntryContent"));
    setCentralWidget(m_content);
    m_placer = new ControlPlacer(m_content, QSize(640, 500));
    SetContentSize(this, m_content, QSize(640, 500), QSize(64, 64), QSize(32000, 32000));
}

void CharacterEntry::CreateControls() {
    ControlPlacer &p = *m_placer;
    auto named = [](auto *control, const char *name) {
        control->setObjectName(QString::fromLatin1(name));
        return control;
    };
    const Locks bottomLeft = LockLeft | LockBottom;
    const Locks bottomWide = LockLeft | LockRight | LockBottom;

    DataEntryList =
        p.place(named(new EntryListBox({QStringLiteral("Entry"), QStringLiteral("Data")}), "DataEntryList"),
                0, 0, 640, 223, LockAll);
    QFont arial = DataEntryList->font();
    arial.setFamily(QStringLiteral("Arial"));
    DataEntryList->setFont(arial);
    SaveDataButton = p.place(named(new QPushButton(QStringLiteral("Save")), "SaveDataButton"), 10, 460, 80,
                             20, bottomLeft);
    AddEntryButton = p.place(named(new QPushButton(QStringLiteral("Add Entry")), "AddEntryButton"), 10, 235,
                             95, 22, bottomLeft);
    AddEntryButton->setMenu(new QMenu(AddEntryButton));
    AddEntryButton->setFocusPolicy(Qt::NoFocus);
    AddEntryButton->setEnabled(false);
    DeleteButton = p.place(named(new QPushButton(QStringLiteral("Delete")), "DeleteButton"), 117, 235, 94, 20,
                           bottomLeft);
    DeleteButton->setFocusPolicy(Qt::ClickFocus);
    DeleteButton->setEnabled(false);
    RefHTMLViewer = p.place(named(new HtmlView, "RefHTMLViewer"), 394, 235, 226, 245, LockRight | LockBottom);
    MathButton =
        p.place(named(new QPushButton(QStringLiteral("Math")), "MathButton"), 208, 460, 80, 20, bottomLeft);
    MathButton->setEnabled(false);
    GroupBox1 = p.place(named(new QGroupBox(QStringLiteral("Navigation")), "GroupBox1"), 10, 269, 156, 65,
                        bottomLeft);
    GroupBox2 =
        p.place(named(new QGroupBox(QStringLiteral("Entry")), "GroupBox2"), 178, 269, 204, 65, bottomWide);
    GroupBox3 =
        p.place(named(new QGroupBox(QStringLiteral("Data")), "GroupBox3"), 10, 340, 372, 100, bottomWide);
    DataEntryArea = p.place(named(new QPlainTextEdit, "DataEntryArea"), 20, 366, 351, 66, bottomWide);
    DataEntryArea->setTabChangesFocus(true);
    DataEntryArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DataEntryArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DataField = p.place(named(new QLineEdit, "DataField"), 187, 300, 184, 22, bottomWide);
    DataField->setContextMenuPolicy(Qt::CustomContextMenu);
    DataField->installEventFilter(this);
    OptionsPopup = p.place(named(new QComboBox, "OptionsPopup"), 20, 300, 136, 20, bottomLeft);
    OptionsPopup->setFocusPolicy(Qt::ClickFocus);
    CloseButton =
        p.place(named(new QPushButton(QStringLiteral("Close")), "CloseButton"), 302, 460, 80, 20, bottomLeft);

    QWidget *order[] = {DataEntryList,  RefHTMLViewer, DataField,  DataEntryArea,
                        SaveDataButton, MathButton,    CloseButton};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Close is the cancel button: Escape and Ctrl+. press it.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)})
        connect(new QShortcut(key, this), &QShortcut::activated, CloseButton, &QPushButton::click);

    connect(DataEntryList, &EntryListBox::sortColumnRequested, this,
            &CharacterEntry::DataEntryList_SortColumn);
    connect(DataEntryList, &EntryListBox::selectedRowChanged, this, &CharacterEntry::DataEntryList_Change);
    DataEntryList->dragReorderRows = [this](int newPosition, int parentRow) {
        return DataEntryList_DragReorderRows(newPosition, parentRow);
    };
    connect(DataEntryList, &QAbstractItemView::doubleClicked, this,
            &CharacterEntry::DataEntryList_DoubleClick);
    DataEntryList->cellBackgroundPaint = [this](QPainter *g, const QRect &area, int row, int column) {
        return DataEntryList_CellBackgroundPaint(g, area, row, column);
    };
    connect(SaveDataButton, &QPushButton::clicked, this, &CharacterEntry::SaveDataButton_Action);
    connect(AddEntryButton->menu(), &QMenu::triggered, this,
            [this](QAction *row) { AddEntryButton_Action(row->data().toString()); });
    connect(DeleteButton, &QPushButton::clicked, this, &CharacterEntry::DeleteButton_Action);
    connect(RefHTMLViewer, &QWebEngineView::loadFinished, this,
            &CharacterEntry::RefHTMLViewer_DocumentComplete);
    connect(MathButton, &QPushButton::clicked, this, &CharacterEntry::MathButton_Action);
    connect(DataField, &QLineEdit::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(DataField);
        if (!DataField_ConstructContextualMenu(&menu, at.x(), at.y()) || menu.isEmpty())
            return;
        if (QAction *hit = menu.exec(DataField->mapToGlobal(at)))
            DataField_ContextualMenuAction(hit);
    });
    connect(DataField, &QLineEdit::textChanged, this, &CharacterEntry::DataField_TextChange);
    connect(OptionsPopup, &QComboBox::activated, this, &CharacterEntry::OptionsPopup_Change);
    connect(CloseButton, &QPushButton::clicked, this, &CharacterEntry::CloseButton_Action);
}

bool CharacterEntry::eventFilter(QObject *watched, QEvent *event) {
    if (watched == DataField && event->type() == QEvent::Enter)
        DataField_MouseEnter();
    return CharacterWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------ filling

void CharacterEntry::PopulateDataList() {
    auto stored = characterDB().select(
        QStringLiteral("SELECT * FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
        {chname, campaign});
    if (!stored) {
        ReportDatabaseError(false);
        return;
    }
    if (stored->recordCount() == 0)
        PopulateDataFromGameSystem();
    else
        PopulateDataFromCharacterData();
}

void CharacterEntry::PopulateDataFromGameSystem() {
    PopulateFrom(gs_data, QStringLiteral("/gsystem/datablock"), false);
}

void CharacterEntry::PopulateDataFromCharacterData() {
    PopulateFrom(ch_data, QStringLiteral("//datablock"), true);
}

void CharacterEntry::PopulateFrom(const XmlDocument &source, const QString &blocks, bool fromCharacter) {
    EntryListBox &list = *DataEntryList;
    list.deleteAllRows();
    try {
        // Each block lists its own entries: a name may repeat, or be missing,
        // and must not pull in the entries of other blocks.
        for (const XmlNode &node : source.xpath(blocks)) {
            const QString block = node.attribute(QStringLiteral("name"));
            int row = list.addRow();
            list.setCell(row, Label, block);
            list.setCellBold(row, Label, true);
            list.setCell(row, Kind, kDatablock);
            for (const XmlNode &data : node.xpath(QStringLiteral("data"))) {
                row = list.addRow();
                const QString name = data.attribute(QStringLiteral("name"));
                list.setCell(row, Label, name);
                list.setCellTag(row, Label, name);
                if (fromCharacter) {
                    const QString renamed = data.attribute(QStringLiteral("renamed"));
                    if (!renamed.isEmpty())
                        list.setCell(row, Label, renamed);
                    if (const XmlNode first = data.firstChild())
                        list.setCell(row, Value, first.value());
                }
                list.setCell(row, Kind, data.attribute(QStringLiteral("type")));
                if (isFlagSet(data, "renamable"))
                    list.setCell(row, Renamable, QStringLiteral("renamable"));
                if (isFlagSet(data, "repeatable"))
                    list.setCell(row, Repeatable, QStringLiteral("repeatable"));
                list.setCell(row, Symbol, data.attribute(QStringLiteral("symbol")));
                list.setCell(row, Block, block);
                if (isFlagSet(data, "quickedit"))
                    list.setCell(row, QuickEdit, QStringLiteral("quickedit"));
                if (isFlagSet(data, "c_summary"))
                    list.setCell(row, Summary, QStringLiteral("c_summary"));
            }
            row = list.addRow();
            list.setCell(row, Kind, kEndDatablock);
        }
    } catch (const XmlException &e) {
        ShowMessage(e.error().longText(), this);
    }
    for (int row = 0, n = list.rowCount(); row < n; ++row) {
        if (isBlockRow(list, row))
            continue;
        list.setCellRightAligned(row, Label, true);
        if (same(list.cell(row, Renamable), QStringLiteral("renamable")))
            list.setCellItalic(row, Label, true);
    }
}

void CharacterEntry::PopulateAddEntryList() {
    QMenu *menu = AddEntryButton->menu();
    QList<XmlNode> repeatable;
    try {
        repeatable = gs_data.xpath(QStringLiteral("//data[@repeatable='y']"));
    } catch (const XmlException &e) {
        ShowMessage(e.error().longText(), this);
    }
    for (const XmlNode &data : std::as_const(repeatable)) {
        const QString name = data.attribute(QStringLiteral("name"));
        menu->addAction(menuCaption(name))->setData(name);
    }
    AddEntryButton->setEnabled(!repeatable.isEmpty());
}

// ------------------------------------------------------------ the list

bool CharacterEntry::DataEntryList_SortColumn(int) {
    return true;
}

void CharacterEntry::DataEntryList_Change() {
    EntryListBox &list = *DataEntryList;
    const int row = list.selectedRow();
    if (row < 0) {
        selectedrow = -1;
        DeleteButton->setEnabled(false);
        return;
    }
    if (isBlockRow(list, row)) {
        selectedrow = -1;
        DeleteButton->setEnabled(false);
        list.deselectAll();
        return;
    }
    selectedrow = row;
    DataField->setText(list.cell(row, Label));
    DataField->setEnabled(same(list.cell(row, Renamable), QStringLiteral("renamable")));
    const QString symbol = list.cell(row, Symbol);
    const QString value = list.cell(row, Value);
    if (!symbol.isEmpty())
        DataEntryArea->setPlainText(value.isEmpty() ? QString() : QString::number(TallyCount(value, symbol)));
    else
        DataEntryArea->setPlainText(value);
    DeleteButton->setEnabled(false);
    if (same(list.cell(row, Repeatable), QStringLiteral("repeatable"))) {
        try {
            const QString name = list.cellTag(row, Label).toString();
            const QList<XmlNode> instances =
                ch_data.xpath(QStringLiteral("//data[@name=") + XPathLiteral(name) + QLatin1Char(']'));
            DeleteButton->setEnabled(instances.size() > 1);
        } catch (const XmlException &e) {
            ShowMessage(e.error().shortText(), this);
        }
    }
}

void CharacterEntry::DataEntryList_DoubleClick() {
    if (DataField->isEnabled())
        DataField->setFocus();
    else
        DataEntryArea->setFocus();
}

bool CharacterEntry::DataEntryList_DragReorderRows(int newPosition, int) {
    const EntryListBox &list = *DataEntryList;
    const int row = list.selectedRow();
    if (row < 0)
        return true;
    if (isBlockRow(list, row))
        return true;
    int start = -1;
    for (int r = row - 1; r >= 0 && start < 0; --r)
        if (isBlockStart(list, r))
            start = r;
    int end = -1;
    for (int r = row + 1, n = list.rowCount(); r < n && end < 0; ++r)
        if (isBlockRow(list, r) && same(list.cell(r, Kind), kEndDatablock))
            end = r;
    if (start < 0 || end < 0 || !(start < newPosition && newPosition < end))
        return true;
    SaveEntry();
    return false;
}

bool CharacterEntry::DataEntryList_CellBackgroundPaint(QPainter *g, const QRect &area, int row, int) {
    if (row % 2 == 0)
        g->fillRect(area, QColor(0xF3, 0xF6, 0xFA));
    return false;
}

void CharacterEntry::AddEntryButton_Action(const QString &chosen) {
    EntryListBox &list = *DataEntryList;
    int last = -1;
    for (int r = 0, n = list.rowCount(); r < n; ++r) {
        const QVariant tag = list.cellTag(r, Label);
        if (tag.isValid() && tag.toString() == chosen)
            last = r;
    }
    if (last < 0) {
        ShowMessage(QStringLiteral("The ") + chosen + QStringLiteral(" entry was not found in the listbox."),
                    this);
        return;
    }
    const int row = last + 1;
    list.insertRow(row);
    list.setCell(row, Label, chosen);
    list.setCellTag(row, Label, chosen);
    list.setCellRightAligned(row, Label, true);
    for (int c = Kind; c <= Summary; ++c)
        list.setCell(row, c, list.cell(last, c));
    list.setCellItalic(row, Label, same(list.cell(row, Renamable), QStringLiteral("renamable")));
    SaveXMLData();
    list.deselectAll();
    selectedrow = -1;
}

void CharacterEntry::DeleteButton_Action() {
    if (selectedrow == -1)
        return;
    const int row = selectedrow;
    DataEntryList->removeRow(row);
    selectedrow = -1;
    SaveXMLData();
}

// ------------------------------------------------------------ saving

void CharacterEntry::SaveDataButton_Action() {
    SaveEntry();
}

void CharacterEntry::SaveEntry() {
    if (selectedrow == -1)
        return;
    EntryListBox &list = *DataEntryList;
    const QString symbol = list.cell(selectedrow, Symbol);
    QString value = DataEntryArea->toPlainText();
    if (!symbol.isEmpty()) {
        bool ok = true;
        value = TallyText(WholeNumberOf(value), symbol, &ok);
        if (!ok)
            return; // refused and reported; the row stays as it was
    }
    list.setCell(selectedrow, Label, DataField->text());
    list.setCell(selectedrow, Value, value);
    SaveXMLData();
}

void BuildCharacterDocument(XmlDocument &document, const EntryListBox &list, const CharacterIdentity &who) {
    XmlNode root = document.appendElement(QStringLiteral("character"));
    root.appendElement(QStringLiteral("name")).appendText(who.chname);
    root.appendElement(QStringLiteral("gamesystem")).appendText(who.gamesystem);
    root.appendElement(QStringLiteral("type")).appendText(who.chtype);
    root.appendElement(QStringLiteral("campaign")).appendText(who.campaign);

    // An entry row belongs to the block whose start row precedes it: rows
    // only ever move within their block, and block names may repeat.
    XmlNode block;
    for (int r = 0, rows = list.rowCount(); r < rows; ++r) {
        if (isBlockStart(list, r)) {
            block = root.appendElement(QStringLiteral("datablock"));
            block.setAttribute(QStringLiteral("name"), list.cell(r, Label));
            continue;
        }
        if (block.isNull() || isBlockRow(list, r))
            continue;
        XmlNode data = block.appendElement(QStringLiteral("data"));
        data.setAttribute(QStringLiteral("name"), list.cellTag(r, Label).toString());
        if (same(list.cell(r, Renamable), QStringLiteral("renamable"))) {
            data.setAttribute(QStringLiteral("renamed"), list.cell(r, Label));
            data.setAttribute(QStringLiteral("renamable"), QStringLiteral("y"));
        }
        data.setAttribute(QStringLiteral("type"), list.cell(r, Kind));
        if (same(list.cell(r, Repeatable), QStringLiteral("repeatable")))
            data.setAttribute(QStringLiteral("repeatable"), QStringLiteral("y"));
        if (!list.cell(r, Symbol).isEmpty())
            data.setAttribute(QStringLiteral("symbol"), list.cell(r, Symbol));
        if (!list.cell(r, QuickEdit).isEmpty())
            data.setAttribute(QStringLiteral("quickedit"), QStringLiteral("y"));
        if (!list.cell(r, Summary).isEmpty())
            data.setAttribute(QStringLiteral("c_summary"), QStringLiteral("y"));
        data.appendText(list.cell(r, Value));
    }
}

bool CharacterEntry::SaveXMLData() {
    if (!characterStillStored())
        return false;
    ch_data = XmlDocument();
    QString text;
    try {
        BuildCharacterDocument(ch_data, *DataEntryList, identity());
        text = ch_data.toString();
    } catch (const XmlException &e) {
        ShowMessage(QStringLiteral("Gadzooks! There is an XML error.") + LineEnd + e.error().longText(),
                    this);
        return false;
    }

    CharacterDB &db = characterDB();
    auto stored = db.select(
        QStringLiteral("SELECT Rowid,* FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
        {chname, campaign});
    if (!stored) {
        ReportDatabaseError(false);
        return false;
    }
    if (stored->recordCount() > 0) {
        if (!stored->update(QStringLiteral("CharacterData"), {{QStringLiteral("XMLData"), text}})) {
            ReportDatabaseError(true);
            return false;
        }
    } else {
        DatabaseRecord record;
        record.text(QStringLiteral("CharacterName"), chname);
        record.text(QStringLiteral("Campaign"), campaign);
        record.text(QStringLiteral("XMLData"), text);
        if (!db.insertRecord(QStringLiteral("CharacterData"), record)) {
            db.rollback();
            if (db.error())
                ShowMessage(
                    QStringLiteral("Character record was not added, nor did rollback operation work."), this);
            else
                ShowMessage(QStringLiteral("Character record was not added; the rollback operation worked."),
                            this);
            return false;
        }
    }
    // A commit that fails stored nothing; it must not pass for a save.
    if (!db.commit()) {
        ReportDatabaseError(true);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ reference panel

void CharacterEntry::DataField_TextChange() {
    const QString path = NewTemporaryFile(QStringLiteral(".html"));
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("Could not create a temporary file in Application Data/Support."), this);
        return;
    }
    const QString writeFailed = QStringLiteral("Could not write to file in Application Data/Support.");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ShowMessage(writeFailed, this);
        return;
    }
    const QString label = DataField->text();
    QString page;
    try {
        page = ReferencePageHtml(gs_data, label, DataField->font().family());
    } catch (const XmlException &e) {
        ShowMessage(e.error().shortText(), this);
        return;
    }
    if (page.isNull())
        return;
    const QByteArray bytes = page.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        ShowMessage(writeFailed, this);
        return;
    }
    // Closed before the view reads it, so it reads the whole page.
    file.close();
    m_pageFile = path;
    loadingreferencedata = true;
    RefHTMLViewer->loadFile(path);
    PopulateOptions();
    try {
        const bool rule = !gs_data.xpath(ReferencesOf(label) + QStringLiteral("/math")).isEmpty();
        MathButton->setEnabled(rule);
        mathKey = rule ? label : QString();
    } catch (const XmlException &e) {
        ShowMessage(e.error().shortText(), this);
    }
}

void CharacterEntry::RefHTMLViewer_DocumentComplete() {
    loadingreferencedata = false;
}

void CharacterEntry::DataField_MouseEnter() {
    try {
        const QList<XmlNode> references = gs_data.xpath(ReferencesOf(DataField->text()));
        if (!references.isEmpty())
            DataField->setToolTip(references.first().attribute(QStringLiteral("tooltip")));
    } catch (const XmlException &e) {
        ShowMessage(e.error().shortText(), this);
    }
}

bool CharacterEntry::DataField_ConstructContextualMenu(QMenu *base, int, int) {
    QStringList values;
    try {
        values = OptionValuesOf(gs_data, DataField->text());
    } catch (const XmlException &e) {
        ShowMessage(e.error().shortText(), this);
        return true;
    }
    for (const QString &value : std::as_const(values)) {
        if (value == QLatin1String("-"))
            base->addSeparator();
        else
            base->addAction(menuCaption(value))->setData(value);
    }
    return true;
}

bool CharacterEntry::DataField_ContextualMenuAction(QAction *hitItem) {
    DataField->setText(hitItem->data().toString());
    return false;
}

void CharacterEntry::OptionsPopup_Change(int row) {
    DataField->setText(OptionsPopup->itemText(row));
}

void CharacterEntry::PopulateOptions() {
    OptionsPopup->clear();
    const QString label = DataField->text();
    try {
        const QStringList listing = ReferencesListing(gs_data, label);
        OptionsPopup->addItems(listing);
        if (!listing.isEmpty())
            OptionsPopup->insertSeparator(OptionsPopup->count());
        OptionsPopup->addItems(OptionValuesOf(gs_data, label));
    } catch (const XmlException &e) {
        ShowMessage(e.error().shortText(), this);
    }
}

// ------------------------------------------------------------ calculator

void CharacterEntry::MathButton_Action() {
    try {
        const CalculationResult result =
            RunCalculation(gs_data, ch_data, mathKey, stack,
                           [this](const XmlException &e) { ShowMessage(e.error().shortText(), this); });
        if (result.outcome == CalculationResult::Value)
            DataEntryArea->setPlainText(result.text);
        else if (result.outcome == CalculationResult::NoFormat)
            ShowMessage(QStringLiteral("No format for the result was specified for ") + mathKey +
                            QStringLiteral(". Please fix the data for this game system."),
                        this);
    } catch (const XmlException &e) {
        ShowMessage(e.error().shortText(), this);
    }
}

// ------------------------------------------------------------ closing and menus

void CharacterEntry::CloseButton_Action() {
    close();
}

QAction *CharacterEntry::FileClose() const {
    return ChooserMenuBar::instance()->item(QStringLiteral("FileClose"));
}

QAction *CharacterEntry::FileSave() const {
    return ChooserMenuBar::instance()->item(QStringLiteral("FileSave"));
}

QAction *CharacterEntry::FileJournal() const {
    return ChooserMenuBar::instance()->item(QStringLiteral("FileJournal"));
}

QAction *CharacterEntry::FileImages() const {
    return ChooserMenuBar::instance()->item(QStringLiteral("FileImages"));
}

QAction *CharacterEntry::FileCharacterSheet() const {
    return ChooserMenuBar::instance()->item(QStringLiteral("FileCharacterSheet"));
}

void CharacterEntry::AddMenuHandlers() {
    AddMenuHandler(QStringLiteral("FileClose"), [this] { return _FileClose_Action(); });
    AddMenuHandler(QStringLiteral("FileSave"), [this] { return _FileSave_Action(); });
    AddMenuHandler(QStringLiteral("FileJournal"), [this] { return _FileJournal_Action(); });
    AddMenuHandler(QStringLiteral("FileImages"), [this] { return _FileImages_Action(); });
    AddMenuHandler(QStringLiteral("FileCharacterSheet"), [this] { return _FileCharacterSheet_Action(); });
    // The reference view serves the Edit items while it has the focus.
    RefHTMLViewer->AddEditHandlers(*this, true);
}

void CharacterEntry::Event_EnableMenuItems() {
    for (const char *item : {"FileClose", "FileSave", "FileJournal", "FileImages", "FileCharacterSheet"})
        EnableMenuItem(QString::fromLatin1(item));
    RefHTMLViewer->EnableEditItems();
}

bool CharacterEntry::_FileClose_Action() {
    close();
    return true;
}

bool CharacterEntry::_FileSave_Action() {
    SaveEntry();
    return true;
}

bool CharacterEntry::_FileJournal_Action() {
    CharacterWindows::OpenJournals(identity());
    return true;
}

bool CharacterEntry::_FileImages_Action() {
    CharacterWindows::OpenImages(identity());
    return true;
}

bool CharacterEntry::_FileCharacterSheet_Action() {
    CharacterWindows::OpenCharacterSheet(this, identity());
    return true;
}
