#include "chooser/ChooserWindow.h"

#include "core/ApplicationQuit.h"
#include "core/CharacterWindow.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/MenuBar.h"
#include "core/Pictures.h"
#include "core/Placement.h"
#include "model/document/WriteOperations.h"
#include "model/store/CoreDataStore.h"
#include "model/store/LibraryStores.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <limits>

// --------------------------------------------------------- chooser window

namespace {
QPointer<ChooserWindow> &theChooser() {
    static QPointer<ChooserWindow> window;
    return window;
}

// A row of ChListBox: name, campaign, type, game system.
void appendListRow(ChooserRows &rows, const CharacterListRow &row) {
    rows.append({row.name, row.campaign, row.type, row.gameSystem});
}

QString shownKey(const CharacterKey &who) {
    return who.name + QStringLiteral(", ") + who.campaign;
}

// A read that the list or the form needed and the database refused: what
// could not be read, the database's error, and why in words where that is
// known (another program holding the file, say). These reads follow a
// click, a key or a page, so the message must say what they were for.
void tellReadRefused(const QString &failed, const DatabaseError &error) {
    Dialogs::messageBox(WithDatabaseCause(failed + LineEnd + LineEnd + DatabaseErrorText(error), error));
}

void tellListRefused(const DatabaseError &error) {
    tellReadRefused(QStringLiteral("Could not list the characters."), error);
}

QString longDate(QDate date) {
    return QLocale().toString(date, QLocale::LongFormat);
}

QString longDate(const QString &stored) {
    return longDate(DateFromText(stored).date());
}

// The width the date labels need for the longest date of the user's
// language: every month, each weekday, days of two digits.
int widestDateLabel(QLabel *label) {
    const QString shown = label->text();
    const QFontMetrics metrics = label->fontMetrics();
    QString widest;
    for (int month = 1; month <= 12; ++month) {
        for (int day = 22; day <= 28; ++day) {
            const QString text = QStringLiteral("Modified ") + longDate(QDate(2026, month, day));
            if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
                widest = text;
        }
    }
    label->setText(widest);
    const int width = label->sizeHint().width();
    label->setText(shown);
    return width;
}
} // namespace

ChooserWindow *ChooserWindow::instance() {
    if (!theChooser())
        new ChooserWindow;
    return theChooser();
}

ChooserWindow *ChooserWindow::existing() {
    return theChooser();
}

ChooserWindow::ChooserWindow() {
    theChooser() = this;
    setObjectName(QStringLiteral("ChooserWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
    SystemField_Open();
    Event_Open();
}

ChooserWindow::~ChooserWindow() {
    if (theChooser() == this)
        theChooser() = nullptr;
}

void ChooserWindow::Layout() {
    ChooserMenuBar::instance()->installOn(this);
    setWindowTitle(QStringLiteral("Quillmoor"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("ChooserContent"));
    setCentralWidget(m_content);
    m_placer = new ControlPlacer(m_content, QSize(700, 725));
    SetContentSize(this, m_content, QSize(700, 725), QSize(700, 350), QSize(32000, 32000));
}

void ChooserWindow::CreateControls() {
    ControlPlacer &p = *m_placer;
    QFont arial = font();
    arial.setFamily(QStringLiteral("Arial"));

    // The tab panel first, so the page controls placed later lie above it.
    Separator1 = p.place(Named(new QFrame, "Separator1"), 0, 35, 700, 2, LockLeft | LockTop | LockRight);
    Separator1->setFrameShape(QFrame::HLine);
    Separator1->setFrameShadow(QFrame::Sunken);
    TabPanel1 = p.place(Named(new QTabWidget, "TabPanel1"), 0, 35, 700, 507, LockAll);
    TabPanel1->addTab(new QWidget, QStringLiteral("Search All"));
    TabPanel1->addTab(new QWidget, QStringLiteral("Search by Campaign"));

    // Page "Search All".
    SearchField =
        p.place(Named(new QLineEdit, "SearchField"), 20, 97, 258, 22, LockLeft | LockTop | LockRight);
    SearchField->setFrame(false);
    SearchField->setPlaceholderText(QStringLiteral("Search"));
    FilterGroup = p.place(Named(new QGroupBox(QStringLiteral("Filter By:")), "FilterGroup"), 290, 73, 390, 55,
                          LockTop | LockRight);
    CharNameButton = p.place(Named(new QRadioButton(QStringLiteral("Name")), "CharNameButton"), 301, 99, 65,
                             20, LockTop | LockRight);
    CampaignButton = p.place(Named(new QRadioButton(QStringLiteral("Campaign")), "CampaignButton"), 378, 99,
                             100, 20, LockTop | LockRight);
    CharTypeButton = p.place(Named(new QRadioButton(QStringLiteral("Type")), "CharTypeButton"), 490, 99, 62,
                             20, LockTop | LockRight);
    GameSystemButton = p.place(Named(new QRadioButton(QStringLiteral("Game System")), "GameSystemButton"),
                               564, 99, 109, 20, LockTop | LockRight);
    auto *filters = new QButtonGroup(this);
    for (QRadioButton *b : {CharNameButton, CampaignButton, CharTypeButton, GameSystemButton})
        filters->addButton(b);
    CharNameButton->setChecked(true);
    ChListBox = p.place(Named(new ChooserListBox({QStringLiteral("Name"), QStringLiteral("Campaign"),
                                                  QStringLiteral("Type"), QStringLiteral("Game System")}),
                              "ChListBox"),
                        20, 131, 660, 391, LockAll);
    ChListBox->setFont(arial);
    ChListBox->setUserSortable(true);

    // Page "Search by Campaign".
    Label2 = p.place(Named(new QLabel(QStringLiteral("Select Campaign:")), "Label2"), 20, 84, 122, 20);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CampaignPopup = p.place(Named(new QComboBox, "CampaignPopup"), 154, 83, 246, 20);
    CampListbox = p.place(Named(new ChooserListBox({QStringLiteral("Name"), QStringLiteral("Type"),
                                                    QStringLiteral("Game System")}),
                                "CampListbox"),
                          20, 115, 660, 407, LockAll);
    CampListbox->setFont(arial);

    // The core data form keeps its distance to the bottom edge.
    GroupBox1 = p.place(Named(new QGroupBox(QStringLiteral("Key Fields")), "GroupBox1"), 40, 568, 138, 80,
                        LockLeft | LockBottom);
    GroupBox1->setToolTip(QStringLiteral("The combination of Name and Campaign must be unique"));
    const struct {
        const char *caption;
        int left, top;
    } labels[] = {{"Name", 43, 591}, {"Campaign", 43, 622}, {"Type", 40, 652}, {"Game System", 40, 685}};
    for (int i = 0; i < 4; ++i) {
        auto *label = p.place(Named(new QLabel(QString::fromLatin1(labels[i].caption)), "Label1"),
                              labels[i].left, labels[i].top, 130, 20, LockLeft | LockBottom);
        label->setProperty("index", i);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Label1.append(label);
    }
    const Locks field = LockLeft | LockRight | LockBottom;
    CNameField = p.place(Named(new QLineEdit, "CNameField"), 182, 587, 221, 22, field);
    CampaignField = p.place(Named(new QLineEdit, "CampaignField"), 182, 618, 221, 22, field);
    CTypeField = p.place(Named(new QLineEdit, "CTypeField"), 182, 651, 221, 22, field);
    // Line fields cut their text at 32,767 characters by default: a stored
    // name is shown, and saved again, whole.
    for (QLineEdit *whole : {CNameField, CampaignField, CTypeField})
        whole->setMaxLength(std::numeric_limits<int>::max());
    SystemField = p.place(Named(new QComboBox, "SystemField"), 182, 684, 221, 20, field);
    SystemField->setEditable(true);
    SystemField->setCompleter(nullptr);
    SystemField->setInsertPolicy(QComboBox::NoInsert);
    QFont italicArial = arial;
    italicArial.setItalic(true);
    DateCreated = p.place(Named(new QLabel(QStringLiteral("Date Created")), "DateCreated"), 445, 587, 224, 20,
                          LockRight | LockBottom);
    DateModified = p.place(Named(new QLabel(QStringLiteral("Date Modified")), "DateModified"), 445, 620, 224,
                           20, LockRight | LockBottom);
    for (QLabel *date : {DateCreated, DateModified}) {
        date->setFont(italicArial);
        date->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // A long date in the user's language takes the room up to the fields
    // (their right edge at 182 + 221), then toward the window's edge, 8
    // pixels clear of each; both labels keep one left edge.
    const int roomLeft = 182 + 221 + 8;
    const QRect dateRoom(roomLeft, 0, 700 - 8 - roomLeft, 725);
    const int dateWidth = widestDateLabel(DateModified);
    for (QLabel *date : {DateCreated, DateModified})
        p.growWithin(date, QSize(dateWidth, date->height()), dateRoom, Qt::AlignRight | Qt::AlignBottom);

    // Toolbar: locked left and top, so the right-hand group stays put.
    const struct {
        QPushButton *ChooserWindow::*member;
        const char *name;
        QImage (*picture)();
        int left;
        const char *tag;
        void (ChooserWindow::*action)();
    } tools[] = {
        {&ChooserWindow::NewButton, "NewButton", Pictures::user_add, 20, "New Entry",
         &ChooserWindow::NewButton_Action},
        {&ChooserWindow::SaveButton, "SaveButton", Pictures::user_edit, 62, "Save Changes",
         &ChooserWindow::SaveButton_Action},
        {&ChooserWindow::DeleteButton, "DeleteButton", Pictures::user_delete, 104, "Delete Entry",
         &ChooserWindow::DeleteButton_Action},
        {&ChooserWindow::DuplicateButton, "DuplicateButton", Pictures::group_add, 146, "Duplicate Entry",
         &ChooserWindow::DuplicateButton_Action},
        {&ChooserWindow::EnterDataButton, "EnterDataButton", Pictures::pencil, 514, "Enter Data",
         &ChooserWindow::EnterDataButton_Action},
        {&ChooserWindow::JournalsButton, "JournalsButton", Pictures::book, 556, "Journals",
         &ChooserWindow::JournalsButton_Action},
        {&ChooserWindow::ImagesButton, "ImagesButton", Pictures::pictures, 598, "Images",
         &ChooserWindow::ImagesButton_Action},
        {&ChooserWindow::ViewButton, "ViewButton", Pictures::eye, 640, "View Entry",
         &ChooserWindow::ViewButton_Action},
    };
    for (const auto &t : tools) {
        auto *button = p.place(Named(new QPushButton, t.name), t.left, 5, 40, 23);
        button->setIcon(IconOf(t.picture()));
        button->setToolTip(QString::fromLatin1(t.tag));
        connect(button, &QPushButton::clicked, this, t.action);
        this->*t.member = button;
    }

    m_searchAllPage = {SearchField,    FilterGroup,      CharNameButton, CampaignButton,
                       CharTypeButton, GameSystemButton, ChListBox};
    m_campaignPage = {Label2, CampaignPopup, CampListbox};
    showSearchAllPage(true);

    QWidget *order[] = {TabPanel1,        SearchField,     CharNameButton,  CampaignButton, CharTypeButton,
                        GameSystemButton, ChListBox,       CampaignPopup,   CampListbox,    CNameField,
                        CampaignField,    CTypeField,      SystemField,     NewButton,      SaveButton,
                        DeleteButton,     DuplicateButton, EnterDataButton, JournalsButton, ImagesButton,
                        ViewButton};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(TabPanel1, &QTabWidget::currentChanged, this, &ChooserWindow::TabPanel1_Change);
    connect(SearchField, &QLineEdit::textChanged, this, &ChooserWindow::SearchField_TextChange);
    for (QRadioButton *b : {CharNameButton, CampaignButton, CharTypeButton, GameSystemButton})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                SearchData();
        });
    for (QLineEdit *key : {CNameField, CampaignField})
        connect(key, &QLineEdit::textEdited, this, &ChooserWindow::dropSelectionOffForm);
    connect(ChListBox, &ChooserListBox::selectedRowChanged, this, &ChooserWindow::ChListBox_Change);
    connect(ChListBox, &QAbstractItemView::doubleClicked, this, &ChooserWindow::ChListBox_DoubleClick);
    connect(ChListBox, &ChooserListBox::keyTyped, this, &ChooserWindow::ChListBox_KeyDown);
    connect(CampaignPopup, &QComboBox::currentIndexChanged, this, &ChooserWindow::CampaignPopup_Change);
    connect(CampListbox, &ChooserListBox::selectedRowChanged, this, &ChooserWindow::CampListbox_Change);
    connect(CampListbox, &QAbstractItemView::doubleClicked, this, &ChooserWindow::CampListbox_DoubleClick);
    connect(CampListbox, &ChooserListBox::keyTyped, this, &ChooserWindow::CampListbox_KeyDown);
}

void ChooserWindow::showSearchAllPage(bool shown) {
    for (QWidget *w : std::as_const(m_searchAllPage))
        w->setVisible(shown);
    for (QWidget *w : std::as_const(m_campaignPage))
        w->setVisible(!shown);
}

// ------------------------------------------------------ window events

void ChooserWindow::Event_Open() {
    FilterTheListbox();
}

void ChooserWindow::Event_Close() {
    QuitApplication();
}

void ChooserWindow::closeEvent(QCloseEvent *event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Event_Close();
}

// ------------------------------------------------------------ the list

void ChooserWindow::FilterTheListbox() {
    if (const StoreStatus listed = refillListBox(); !listed)
        tellListRefused(listed.error());
}

StoreStatus ChooserWindow::refillListBox() {
    const QString text = SearchField->text();
    CoreDataStore::Column column = CoreDataStore::Column::Name;
    if (CampaignButton->isChecked())
        column = CoreDataStore::Column::Campaign;
    else if (CharTypeButton->isChecked())
        column = CoreDataStore::Column::Type;
    else if (GameSystemButton->isChecked())
        column = CoreDataStore::Column::GameSystem;
    ChooserRows rows(4);
    const StoreStatus listed =
        CoreDataStore().list([&](const CharacterListRow &row) { appendListRow(rows, row); }, column, text);
    if (!listed)
        return listed;
    // An empty search over an empty table leaves the list as it is.
    if (text.isEmpty() && rows.rowCount() == 0)
        return {};
    PopulateListBox(ChListBox, std::move(rows));
    return {};
}

void ChooserWindow::SearchData() {
    FilterTheListbox();
}

void ChooserWindow::PopulateListBox(ChooserListBox *list, ChooserRows rows) {
    const int position = list->scrollPosition();
    list->setRows(std::move(rows));
    SelectAndScrollListBox(list, position);
    list->setToolTip(QStringLiteral("Number of Entries Shown: ") + QString::number(list->rowCount()));
}

void ChooserWindow::SelectAndScrollListBox(ChooserListBox *list, int scrollPosition) {
    selectAndScroll(list, formRow(list), scrollPosition);
}

void ChooserWindow::selectAndScroll(ChooserListBox *list, int row, int scrollPosition) {
    // A row left selected that is not the form's character would be the one
    // Delete removes while the form, and every other command, has another.
    list->setSelectedRow(row);
    list->setScrollPosition(row < 0 ? 0 : scrollPosition);
}

CharacterKey ChooserWindow::rowKey(const ChooserListBox *list, int row) const {
    if (list == CampListbox)
        return {.name = list->cell(row, 0), .campaign = m_listedCampaign.value_or(QString())};
    return {.name = list->cell(row, 0), .campaign = list->cell(row, 1)};
}

int ChooserWindow::formRow(const ChooserListBox *list) const {
    if (list != CampListbox)
        return list->findRow(CNameField->text(), 1, CampaignField->text());
    return m_listedCampaign == CampaignField->text() ? list->findRow(CNameField->text()) : -1;
}

void ChooserWindow::PopulateCampaignPopup() {
    // Read before the pop-up is emptied: a refused read leaves it on the
    // campaign whose characters CampListbox still lists.
    const Result<QStringList> campaigns = CoreDataStore().campaigns();
    if (!campaigns) {
        tellReadRefused(QStringLiteral("Could not list the campaigns."), campaigns.error());
        selectFormRowQuietly(CampListbox);
        return;
    }
    {
        const QSignalBlocker quiet(CampaignPopup);
        CampaignPopup->clear();
        CampaignPopup->addItems(*campaigns);
        CampaignPopup->setCurrentIndex(-1);
    }
    // Selecting the form's campaign runs the change handler, which fills the lists.
    const QString campaign = CampaignField->text();
    for (int i = 0; i < CampaignPopup->count(); ++i)
        if (CampaignPopup->itemText(i) == campaign)
            CampaignPopup->setCurrentIndex(i);
    // No campaign chosen, none listed: rows under an empty pop-up would be
    // of a campaign the page no longer names.
    if (CampaignPopup->currentIndex() < 0) {
        CampListbox->setRows(ChooserRows(3));
        m_listedCampaign.reset();
    }
    SelectAndScrollCampaignListBox(CampListbox, CampListbox->scrollPosition());
}

void ChooserWindow::PopulateCampaignListbox() {
    // One read fills both lists: CampListbox (name, type, game system) and
    // ChListBox (name, campaign, type, game system).
    const QString campaign = CampaignPopup->currentText();
    ChooserRows campaignRows(3), allRows(4);
    const StoreStatus read = CoreDataStore().listCampaign(campaign, [&](const CharacterListRow &row) {
        campaignRows.append({row.name, row.type, row.gameSystem});
        appendListRow(allRows, row);
    });
    if (!read) {
        keepPopupOnListedCampaign();
        tellReadRefused(QStringLiteral("Could not list the characters of the campaign ") + campaign +
                            QLatin1Char('.'),
                        read.error());
        return;
    }
    // A campaign whose characters are all gone lists none under its name;
    // ChListBox keeps its rows.
    m_listedCampaign = campaign;
    CampListbox->setRows(std::move(campaignRows));
    if (allRows.rowCount() > 0)
        PopulateListBox(ChListBox, std::move(allRows));
}

void ChooserWindow::keepPopupOnListedCampaign() {
    const int listed = m_listedCampaign ? CampaignPopup->findText(*m_listedCampaign) : -1;
    {
        const QSignalBlocker quiet(CampaignPopup);
        CampaignPopup->setCurrentIndex(listed);
    }
    // Its campaign no longer offered: its rows go too.
    if (listed < 0) {
        CampListbox->setRows(ChooserRows(3));
        m_listedCampaign.reset();
    }
}

void ChooserWindow::SelectAndScrollCampaignListBox(ChooserListBox *list, int scrollPosition) {
    selectAndScroll(list, formRow(list), scrollPosition);
}

// ------------------------------------------------------- the core data form

bool ChooserWindow::PopulateCoreDataFields(const QString &campaign, const QString &name) {
    const CharacterKey who{.name = name, .campaign = campaign};
    const Result<bool> shown = fillForm(who);
    if (!shown)
        tellUnread(who, shown.error());
    return shown && *shown;
}

void ChooserWindow::tellUnread(const CharacterKey &who, const DatabaseError &error) {
    QString text =
        QStringLiteral("Could not read the ") + shownKey(who) + QStringLiteral(" record in CoreData.");
    const CharacterKey form{.name = CNameField->text(), .campaign = CampaignField->text()};
    if (!form.name.isEmpty() && (form.name != who.name || form.campaign != who.campaign))
        text += QStringLiteral(" The form still shows ") + shownKey(form) + QLatin1Char('.');
    tellReadRefused(text, error);
}

Result<bool> ChooserWindow::fillForm(const CharacterKey &who) {
    const Result<std::optional<CoreDataRow>> stored = CoreDataStore().find(who);
    if (!stored)
        return stored.error();
    if (!*stored)
        return false;
    const CoreDataRow &row = **stored;
    CampaignField->setText(row.campaign);
    CNameField->setText(row.name);
    SystemField->setEditText(row.gameSystem.value_or(QString()));
    CTypeField->setText(row.type.value_or(QString()));
    DateModified->setText(QStringLiteral("Modified ") + longDate(row.modified));
    DateCreated->setText(QStringLiteral("Created ") + longDate(row.created));
    return true;
}

bool ChooserWindow::SaveCoreData() {
    if (CNameField->text().isEmpty()) {
        ShowMessage(QStringLiteral("You must supply at least a character name."), this);
        return false;
    }
    // A stored character keeps its creation date and preferred sheet.
    const QString now = DateToText(QDateTime::currentDateTime());
    const PutStatus written = StoreCoreData({.name = CNameField->text(),
                                             .campaign = CampaignField->text(),
                                             .gameSystem = SystemField->currentText(),
                                             .type = CTypeField->text(),
                                             .created = now,
                                             .modified = now});
    // A refused look-up, write or commit is rolled back and reported, never shown as saved.
    if (!written) {
        ReportDatabaseError(written);
        return false;
    }
    FilterTheListbox();
    return true;
}

void ChooserWindow::PopulateSystemField() {
    const Result<QStringList> systems = GameSystemStore().names();
    if (!systems) {
        ReportDatabaseError(systems);
        return;
    }
    // Refilling the rows must not change the text the form shows.
    const QString shown = SystemField->currentText();
    SystemField->clear();
    SystemField->addItems(*systems);
    SystemField->setEditText(shown);
}

void ChooserWindow::DeleteConfirm() {
    const QString answer = Dialogs::confirm(
        this, QStringLiteral("Are you sure you want to delete this character?"),
        QStringLiteral("Deleting the character will also delete any associated journals and images."),
        {QStringLiteral("Yes"), QStringLiteral("No")}, Dialogs::Icon::Question);
    if (answer == QStringLiteral("Yes"))
        DeleteCharacter();
}

namespace {
// Removes a character's core data, document, pictures and journals as one
// transaction; a failure is rolled back, then reported.
bool DeleteCharacterRows(const CharacterKey &who, QWidget *window) {
    const CharacterDeletion deleted = DeleteStoredCharacter(who);
    if (deleted.status)
        return true;
    ReportDatabaseError(deleted.status);
    if (!deleted.status.undone() && !deleted.table.isEmpty())
        ShowMessage(QStringLiteral("Error deleting record from %1 and rollback failed.").arg(deleted.table),
                    window);
    return false;
}

} // namespace

void ChooserWindow::DeleteCharacter() {
    // The character is the one selected on the page shown.
    const bool campaignPage = TabPanel1->currentIndex() == 1;
    ChooserListBox *list = campaignPage ? CampListbox : ChListBox;
    const int row = list->selectedRow();
    if (row < 0) {
        ShowMessage(QStringLiteral("Nothing was selected. No character was deleted."), this);
        return;
    }
    const CharacterKey who = rowKey(list, row);
    if (!DeleteCharacterRows(who, this))
        return;
    // The user has just agreed that everything of the character goes.
    CharacterWindow::closeWindowsOf(who);
    // The other list drops its row of the pair too, so neither shows a deleted
    // character; no row stays selected, so a second Delete removes nothing.
    const bool campaignListed = m_listedCampaign == who.campaign;
    ChListBox->removeRow(campaignPage ? ChListBox->findRow(who.name, 1, who.campaign) : row);
    CampListbox->removeRow(campaignPage ? row : campaignListed ? CampListbox->findRow(who.name) : -1);
}

// ------------------------------------------------------ control handlers

void ChooserWindow::SystemField_Open() {
    PopulateSystemField();
}

void ChooserWindow::NewButton_Action() {
    NewEntry();
}

void ChooserWindow::SaveButton_Action() {
    SaveCoreData();
}

void ChooserWindow::DeleteButton_Action() {
    DeleteConfirm();
}

void ChooserWindow::DuplicateButton_Action() {
    DuplicateCharacter();
}

void ChooserWindow::EnterDataButton_Action() {
    EnterData();
}

void ChooserWindow::JournalsButton_Action() {
    OpenJournals();
}

void ChooserWindow::ImagesButton_Action() {
    OpenImages();
}

void ChooserWindow::ViewButton_Action() {
    ShowCharacterSheet();
}

void ChooserWindow::TabPanel1_Change() {
    const bool campaignPage = TabPanel1->currentIndex() == 1;
    showSearchAllPage(!campaignPage);
    if (campaignPage)
        PopulateCampaignPopup();
    else
        SelectAndScrollListBox(ChListBox, ChListBox->scrollPosition());
}

void ChooserWindow::SearchField_TextChange() {
    SearchData();
}

void ChooserWindow::ChListBox_Change() {
    showSelectedRow(ChListBox);
}

void ChooserWindow::CampListbox_Change() {
    showSelectedRow(CampListbox);
}

void ChooserWindow::showSelectedRow(ChooserListBox *list) {
    const int row = list->selectedRow();
    if (row < 0)
        return;
    const CharacterKey who = rowKey(list, row);
    const Result<bool> shown = fillForm(who);
    if (shown && *shown)
        return;
    // The form keeps its character (the row's could not be read, or is
    // gone), so the list goes back to it before anything is told; every
    // command then acts on the character the list shows chosen.
    selectFormRowQuietly(list);
    if (!shown)
        tellUnread(who, shown.error());
}

void ChooserWindow::selectFormRowQuietly(ChooserListBox *list) {
    const QSignalBlocker quiet(list);
    list->setSelectedRow(formRow(list));
}

void ChooserWindow::dropSelectionOffForm() {
    const CharacterKey form{.name = CNameField->text(), .campaign = CampaignField->text()};
    for (ChooserListBox *list : {ChListBox, CampListbox}) {
        const int row = list->selectedRow();
        if (row < 0)
            continue;
        const CharacterKey selected = rowKey(list, row);
        if (selected.name != form.name || selected.campaign != form.campaign)
            list->setSelectedRow(-1);
    }
}

void ChooserWindow::ChListBox_DoubleClick() {
    EnterData();
}

void ChooserWindow::CampListbox_DoubleClick() {
    EnterData();
}

void ChooserWindow::ChListBox_KeyDown(const QString &key) {
    if (key == QStringLiteral("1"))
        EnterData();
    else if (key == QStringLiteral("2"))
        OpenJournals();
    else if (key == QStringLiteral("3"))
        OpenImages();
    else if (key == QStringLiteral("4") || key == QStringLiteral(" "))
        ShowCharacterSheet();
}

void ChooserWindow::CampListbox_KeyDown(const QString &key) {
    ChListBox_KeyDown(key);
}

void ChooserWindow::CampaignPopup_Change() {
    PopulateCampaignListbox();
}

// ------------------------------------------- opening character windows

// Read at the moment of use: an opener that saves first reads the form as
// the save's refill left it.
CharacterIdentity ChooserWindow::formIdentity() const {
    return {.chname = CNameField->text(),
            .campaign = CampaignField->text(),
            .chtype = CTypeField->text(),
            .gamesystem = SystemField->currentText()};
}

// The form's character is stored before the window opens, so the window
// finds its CoreData row; how the save went does not stop the opening,
// unless the database answers neither the save nor the list's read: then
// the window could read nothing either, and the save's message has told why.
bool ChooserWindow::saveBeforeOpening() {
    if (CNameField->text().isEmpty())
        return false;
    const bool saved = SaveCoreData();
    if (const StoreStatus listed = refillListBox(); !listed) {
        if (!saved)
            return false;
        tellListRefused(listed.error());
    }
    return true;
}

void ChooserWindow::EnterData() {
    if (!saveBeforeOpening())
        return;
    // The fallback to the generic definition reaches the form, not the
    // stored row: only a later save keeps it.
    if (CharacterWindows::OpenDataEntry(this, formIdentity()))
        SystemField->setCurrentText(GenericGameSystem);
}

void ChooserWindow::OpenJournals() {
    if (saveBeforeOpening())
        CharacterWindows::OpenJournals(formIdentity());
}

void ChooserWindow::OpenImages() {
    if (CNameField->text().isEmpty()) {
        ShowMessage(QStringLiteral("You need to at least have a name for the character first."), this);
        return;
    }
    CharacterWindows::OpenImages(formIdentity());
}

void ChooserWindow::ShowCharacterSheet() {
    if (saveBeforeOpening())
        CharacterWindows::OpenCharacterSheet(this, formIdentity());
}
