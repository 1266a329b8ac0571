/*
 * Drives the data-entry window for one character: a list of label and value rows, taken from the
 * character's stored document or, when none is stored, from its game system definition, plus
 * fields to edit the chosen row, a reference page, an options popup and a calculator.
 * OpenForCharacter reads everything first and builds the window only afterwards. Each edit, move,
 * add or delete changes the list first; SaveXMLData then passes the lists before and after to
 * SaveEntryChange and acts on the outcome it returns, reshowing stored rows or keeping typed text
 * in the fields. selectedrow, m_filled, m_typedLabel, m_typedValue and m_keepTypedFields carry the
 * fields' state between these calls.
 */
#include "entry/CharacterEntry.h"

#include "core/CancelButton.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/HtmlView.h"
#include "core/LongLines.h"
#include "core/Paths.h"
#include "core/Placement.h"
#include "core/ReportedDocument.h"
#include "core/SpellCheck.h"
#include "entry/EntryListBox.h"
#include "entry/ReferencePage.h"
#include "model/document/WriteOperations.h"
#include "model/store/LibraryStores.h"
#include "model/text/Text.h"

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
#include <QScrollBar>

namespace {

// Menus show "&" as a mnemonic unless it is doubled.
QString menuCaption(QString text) {
    // E.g. "Salt & Pepper" becomes "Salt && Pepper", which the menu shows as "Salt & Pepper".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Whether the user takes the "Generic" definition for a game system without one.
bool useGeneric(QWidget *caller, const QString &gameSystem) {
    // True only when the user picks "Yes"; any other answer counts as no.
    return Dialogs::confirm(caller,
                            QStringLiteral("There is no game system information for ") + gameSystem +
                                QLatin1Char('.'),
                            QStringLiteral("Do you want to use a Generic system template?"),
                            {QStringLiteral("Yes"), QStringLiteral("No")},
                            Dialogs::Icon::Question) == QLatin1String("Yes");
}

// An entry's value as the value field shows it: a tally as its count.
QString fieldValue(const EntryRow &entry) {
    // A row without a symbol shows its value as is; a tally row with an empty value shows an empty
    // field rather than "0".
    if (entry.symbol.isEmpty())
        return entry.value;
    return entry.value.isEmpty() ? QString() : QString::number(TallyCount(entry.value, entry.symbol));
}

} // namespace

// ------------------------------------------------------------ opening

bool OpenDataEntry(QWidget *caller, const CharacterIdentity &who) {
    return CharacterEntry::OpenForCharacter(caller, who);
}

// Returns true only when the window opened with the Generic definition in place of the character's
// own system; every failure, a refusal and a normal opening give false.
bool CharacterEntry::OpenForCharacter(QWidget *caller, const CharacterIdentity &who) {
    // The stored rows first; the question and the window after.
    EntrySources sources;
    QString gameSystem = who.gamesystem;
    bool titled = false; // only a window with a definition is titled
    bool switched = false;
    try {
        // A read that fails is reported and no window opens.
        Result<EntrySources> read = ReadEntrySources(who.key(), who.gamesystem);
        if (!read) {
            ReportDatabaseError(read);
            return false;
        }
        sources = std::move(read.value());
        // A stored definition titles the window only when it has a root element.
        if (sources.definitionStored) {
            titled = sources.definition.hasRoot();
        } else {
            if (!useGeneric(caller, who.gamesystem))
                return false;
            if (const StoreStatus definition = ReadDefinition(sources, GenericGameSystem); !definition) {
                ReportDatabaseError(definition);
                return false;
            }
            // When Generic is not stored either, the window still opens, untitled and under the
            // character's own game system.
            if (sources.definitionStored) {
                gameSystem = GenericGameSystem;
                switched = true;
                titled = true;
            }
        }
    } catch (const XmlException &e) {
        ShowMessage(e.error().longText(), caller);
        return false;
    }

    // The window stays hidden while it is filled and is shown only at the end.
    auto *w = new CharacterEntry;
    w->hide();
    CharacterIdentity opened = who;
    opened.gamesystem = gameSystem;
    w->setIdentity(opened);
    // The document is marked stored, with its version, only when a character document was read;
    // otherwise it counts as not yet stored.
    w->ch_data = SavedDocument::ofRows(sources.character, sources.entries, sources.everyData, w->heading());
    if (sources.characterStored)
        w->ch_data.setStored(sources.version);
    // Called after setStored, so the hold is taken on the version just read.
    w->holdRevision();
    w->gs_data = sources.definition;
    w->m_characterStored = sources.characterStored;
    if (titled)
        w->showCharacterTitle();
    // Runs after m_characterStored is set, which decides between the stored rows and the
    // definition.
    w->PopulateDataList(sources.entries);
    w->PopulateAddEntryList();
    w->show();
    return switched;
}

// ------------------------------------------------------------ window

CharacterEntry::CharacterEntry()
    : CharacterWindow(Kind::DataEntry) {
    setObjectName(QStringLiteral("CharacterEntry"));
    // The window frees itself on close; the new in OpenForCharacter keeps no other owner.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    // Runs after CreateControls, because it hands RefHTMLViewer the Edit menu items.
    AddMenuHandlers();
}

CharacterEntry::~CharacterEntry() = default;

void CharacterEntry::Layout() {
    LayOutContent("CharacterEntryContent", QSize(640, 500), QSize(64, 64), false);
}

void CharacterEntry::CreateControls() {
    ControlPlacer &p = *m_placer;
    const Locks bottomLeft = LockLeft | LockBottom;
    const Locks bottomWide = LockLeft | LockRight | LockBottom;

    DataEntryList =
        p.place(Named(new EntryListBox({QStringLiteral("Entry"), QStringLiteral("Data")}), "DataEntryList"),
                0, 0, 640, 223, LockAll);
    QFont arial = DataEntryList->font();
    arial.setFamily(QStringLiteral("Arial"));
    DataEntryList->setFont(arial);
    SaveDataButton = p.place(Named(new QPushButton(QStringLiteral("Save")), "SaveDataButton"), 10, 460, 80,
                             20, bottomLeft);
    AddEntryButton = p.place(Named(new QPushButton(QStringLiteral("Add Entry")), "AddEntryButton"), 10, 235,
                             95, 22, bottomLeft);
    // The menu is filled by PopulateAddEntryList, and the button stays disabled until that finds a
    // repeatable entry.
    AddEntryButton->setMenu(new QMenu(AddEntryButton));
    AddEntryButton->setFocusPolicy(Qt::NoFocus);
    AddEntryButton->setEnabled(false);
    DeleteButton = p.place(Named(new QPushButton(QStringLiteral("Delete")), "DeleteButton"), 117, 235, 94, 20,
                           bottomLeft);
    DeleteButton->setFocusPolicy(Qt::ClickFocus);
    DeleteButton->setEnabled(false);
    RefHTMLViewer = p.place(Named(new HtmlView, "RefHTMLViewer"), 394, 235, 226, 245, LockRight | LockBottom);
    MathButton =
        p.place(Named(new QPushButton(QStringLiteral("Math")), "MathButton"), 208, 460, 80, 20, bottomLeft);
    MathButton->setEnabled(false);
    GroupBox1 = p.place(Named(new QGroupBox(QStringLiteral("Navigation")), "GroupBox1"), 10, 269, 156, 65,
                        bottomLeft);
    GroupBox2 =
        p.place(Named(new QGroupBox(QStringLiteral("Entry")), "GroupBox2"), 178, 269, 204, 65, bottomWide);
    GroupBox3 =
        p.place(Named(new QGroupBox(QStringLiteral("Data")), "GroupBox3"), 10, 340, 372, 100, bottomWide);
    DataEntryArea = p.place(Named(new QPlainTextEdit, "DataEntryArea"), 20, 366, 351, 66, bottomWide);
    // Tab moves focus on instead of being typed into the value.
    DataEntryArea->setTabChangesFocus(true);
    EnableSpellChecking(DataEntryArea);
    KeepLongLinesQuick(DataEntryArea);
    DataEntryArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DataEntryArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DataField = p.place(Named(new QLineEdit, "DataField"), 187, 300, 184, 22, bottomWide);
    DataField->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter passes Enter events to DataField_MouseEnter for the tooltip.
    DataField->installEventFilter(this);
    OptionsPopup = p.place(Named(new QComboBox, "OptionsPopup"), 20, 300, 136, 20, bottomLeft);
    OptionsPopup->setFocusPolicy(Qt::ClickFocus);
    CloseButton =
        p.place(Named(new QPushButton(QStringLiteral("Close")), "CloseButton"), 302, 460, 80, 20, bottomLeft);

    QWidget *order[] = {DataEntryList,  RefHTMLViewer, DataField,  DataEntryArea,
                        SaveDataButton, MathButton,    CloseButton};
    // Chains each control to the next, from the list down to the Close button.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    SetCancelButton(this, CloseButton);

    connect(DataEntryList, &EntryListBox::sortColumnRequested, this,
            &CharacterEntry::DataEntryList_SortColumn);
    connect(DataEntryList, &EntryListBox::selectedRowChanged, this, &CharacterEntry::DataEntryList_Change);
    // These hooks return a value that EntryListBox acts on, so they are plain callbacks rather
    // than signal connections.
    DataEntryList->dragReorderRows = [this](int newPosition, int parentRow) {
        return DataEntryList_DragReorderRows(newPosition, parentRow);
    };
    DataEntryList->rowDragged = [this](int from, int to) { DataEntryList_RowDragged(from, to); };
    connect(DataEntryList, &QAbstractItemView::doubleClicked, this,
            &CharacterEntry::DataEntryList_DoubleClick);
    DataEntryList->cellBackgroundPaint = [this](QPainter *g, const QRect &area, int row, int column) {
        return DataEntryList_CellBackgroundPaint(g, area, row, column);
    };
    connect(SaveDataButton, &QPushButton::clicked, this, &CharacterEntry::SaveDataButton_Action);
    connect(AddEntryButton->menu(), &QMenu::triggered, this,
            [this](QAction *row) { AddEntryButton_Action(row->data().toString()); });
    connect(DeleteButton, &QPushButton::clicked, this, &CharacterEntry::DeleteButton_Action);
    connect(RefHTMLViewer, &HtmlView::pageLoaded, this, &CharacterEntry::RefHTMLViewer_DocumentComplete);
    connect(MathButton, &QPushButton::clicked, this, &CharacterEntry::MathButton_Action);
    connect(DataField, &QLineEdit::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(DataField);
        // No menu is shown when the builder refuses or offers nothing.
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
    // The event is never consumed here; the base class always sees it too.
    if (watched == DataField && event->type() == QEvent::Enter)
        DataField_MouseEnter();
    return CharacterWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------ filling

void CharacterEntry::PopulateDataList(const EntryList &stored) {
    // A stored document, even an empty one, is the list; else the definition.
    if (m_characterStored)
        DataEntryList->setEntries(stored);
    else
        PopulateDataFromGameSystem();
}

void CharacterEntry::PopulateDataFromGameSystem() {
    try {
        // A definition that fails to read leaves the list empty and shows why.
        DataEntryList->setEntries(EntryList::fromDefinition(gs_data));
    } catch (const XmlException &e) {
        DataEntryList->setEntries({});
        ShowMessage(e.error().longText(), this);
    }
}

// Actions are appended without clearing the menu, so a second call would list every entry twice.
// An XML error leaves no names and the button disabled.
void CharacterEntry::PopulateAddEntryList() {
    QMenu *menu = AddEntryButton->menu();
    QStringList repeatable;
    try {
        repeatable = RepeatableEntries(gs_data);
    } catch (const XmlException &e) {
        ShowMessage(e.error().longText(), this);
    }
    for (const QString &name : std::as_const(repeatable))
        menu->addAction(menuCaption(name))->setData(name);
    AddEntryButton->setEnabled(!repeatable.isEmpty());
}

// ------------------------------------------------------------ the list

bool CharacterEntry::DataEntryList_SortColumn(int) {
    return true;
}

void CharacterEntry::DataEntryList_Change() {
    EntryListBox &list = *DataEntryList;
    const int row = list.selectedRow();
    // With nothing chosen, selectedrow is -1, which SaveEntry and DeleteButton_Action treat as
    // nothing to do.
    if (row < 0) {
        selectedrow = -1;
        DeleteButton->setEnabled(false);
        return;
    }
    const EntryRow &entry = list.entries().at(row);
    // A row that is not an entry cannot stay chosen; the selection is cleared.
    if (!entry.isEntry()) {
        selectedrow = -1;
        DeleteButton->setEnabled(false);
        list.deselectAll();
        return;
    }
    selectedrow = row;
    DataField->setEnabled(entry.renamable);
    // m_keepFields is set by showStored while it chooses a row again, so the fields keep what the
    // save left in them.
    if (!m_keepFields)
        fillFields(entry);
    // Set once: turned off and on again, the button and the window behind
    // it would be painted anew for nothing.
    bool deletable = false;
    if (entry.repeatable) {
        // Counted in the saved document: an instance not yet saved cannot
        // be the one that makes another deletable.
        try {
            // E.g. two saved instances of "Weapon" make either one deletable, one instance does
            // not; if the count fails to read, the message shows and deletable stays false.
            deletable = ch_data.instances(entry.name) > 1;
        } catch (const XmlException &e) {
            DeleteButton->setEnabled(false);
            ShowMessage(e.error().shortText(), this);
        }
    }
    DeleteButton->setEnabled(deletable);
}

// Recording what filling put in the fields is what lets fillFields tell later typing apart from
// filled text.
void CharacterEntry::noteFilled() {
    // As the fields hold it: an area keeps a text's line breaks its own way.
    m_filled = {.label = DataField->text(), .value = DataEntryArea->toPlainText()};
}

// Normally the fields simply take the entry. After a refused save they keep what was typed: e.g.
// "Sword" typed over entry A's label and refused; choosing entry B, the field differs from
// m_filled, so m_typedLabel becomes "Sword" and shows if B is renamable, otherwise B's label shows
// and "Sword" waits.
void CharacterEntry::fillFields(const EntryRow &entry) {
    if (!m_keepTypedFields) {
        DataField->setText(entry.label);
        SetPlainTextQuickly(DataEntryArea, fieldValue(entry));
        noteFilled();
        return;
    }
    // Only what the user typed goes on to the next entry: a label left as
    // the refused entry had it would rename this one. A label stays aside
    // while an entry that takes none is shown.
    if (DataField->text() != m_filled.label)
        m_typedLabel = DataField->text();
    if (DataEntryArea->toPlainText() != m_filled.value)
        m_typedValue = DataEntryArea->toPlainText();
    const QString label = entry.renamable && m_typedLabel ? *m_typedLabel : entry.label;
    if (DataField->text() != label)
        DataField->setText(label);
    // A typed value stays in the area for any entry chosen.
    if (!m_typedValue)
        SetPlainTextQuickly(DataEntryArea, fieldValue(entry));
    noteFilled();
}

const ReferenceIndex &CharacterEntry::references() {
    // The index is rebuilt only when gs_data holds a different tree, compared by raw pointer; a
    // change made inside the same tree does not rebuild it.
    if (m_indexedDefinition.raw() != gs_data.raw()) {
        m_references = ReferenceIndex(gs_data);
        m_indexedDefinition = gs_data;
    }
    return m_references;
}

void CharacterEntry::DataEntryList_DoubleClick() {
    if (DataField->isEnabled())
        DataField->setFocus();
    else
        DataEntryArea->setFocus();
}

// The second argument is not used; the result is the opposite of canMove for the selected row at
// the new position.
bool CharacterEntry::DataEntryList_DragReorderRows(int newPosition, int) {
    // The entry is saved once the list has moved it, with its new place.
    return !DataEntryList->entries().canMove(DataEntryList->selectedRow(), newPosition);
}

void CharacterEntry::DataEntryList_RowDragged(int from, int to) {
    // The list has already moved the row, so moving it back from to to from rebuilds the list as
    // it was, e.g. a drag from 2 to 5 is undone by move(5, 2).
    EntryList before = DataEntryList->entries();
    before.move(to, from);
    // A value that is refused leaves the entry as it was; the move is saved all the same.
    const EntryRow &row = DataEntryList->entries().at(to);
    std::pair<QString, QString> held{row.label, row.value};
    // When the dragged row is the one being edited, the fields' text is saved with the move; a
    // tally that does not convert falls back to the row's own label and value.
    const bool editing = selectedrow == from;
    std::optional<std::pair<QString, QString>> typed;
    if (editing)
        typed = FieldsForRow(to);
    const auto [label, value] = typed.value_or(held);
    DataEntryList->setEntry(to, label, value);
    SaveXMLData(before,
                {.kind = EntryChange::Kind::Move, .row = from, .to = to, .label = label, .value = value},
                editing && typed);
    // The fields keep what was typed, as after any refused save.
    if (editing && !typed)
        m_keepTypedFields = true;
}

bool CharacterEntry::DataEntryList_CellBackgroundPaint(QPainter *g, const QRect &area, int row, int) {
    // Even rows, 0, 2, 4 and so on, get a light tint behind their cells.
    if (row % 2 == 0)
        g->fillRect(area, QColor(0xF3, 0xF6, 0xFA));
    return false;
}

void CharacterEntry::AddEntryButton_Action(const QString &chosen) {
    // The list is copied before addInstance changes it, so the save can compare the two.
    const EntryList before = DataEntryList->entries();
    // A negative index means no entry of that name is in the list.
    if (DataEntryList->addInstance(chosen) < 0) {
        ShowMessage(QStringLiteral("The ") + chosen + QStringLiteral(" entry was not found in the listbox."),
                    this);
        return;
    }
    SaveXMLData(before, {.kind = EntryChange::Kind::Add, .name = chosen});
    DataEntryList->selectNothing();
    selectedrow = -1;
    // The new instance is the last of its name, also in a list a save took in.
    if (const int added = DataEntryList->entries().lastInstance(chosen); added >= 0)
        DataEntryList->scrollTo(DataEntryList->model()->index(added, 0));
}

// The row leaves the list before the save, which sees the list without it as the list after.
void CharacterEntry::DeleteButton_Action() {
    if (selectedrow == -1)
        return;
    const EntryList before = DataEntryList->entries();
    const int row = selectedrow;
    DataEntryList->removeEntry(row);
    selectedrow = -1;
    SaveXMLData(before, {.kind = EntryChange::Kind::Remove, .row = row});
}

// ------------------------------------------------------------ saving

void CharacterEntry::SaveDataButton_Action() {
    SaveEntry();
}

void CharacterEntry::SaveEntry() {
    // Nothing is saved unless an entry row is chosen.
    if (selectedrow == -1)
        return;
    const std::optional<std::pair<QString, QString>> fields = FieldsForRow(selectedrow);
    if (!fields)
        return; // refused and reported; the row stays as it was
    const auto &[label, value] = *fields;
    const EntryList before = DataEntryList->entries();
    DataEntryList->setEntry(selectedrow, label, value);
    SaveXMLData(before, {.kind = EntryChange::Kind::Edit, .row = selectedrow, .label = label, .value = value},
                true);
}

// For a tally row the typed whole number becomes tally text with the row's symbol, and that text
// is what gets stored; a number TallyText refuses gives nullopt.
std::optional<std::pair<QString, QString>> CharacterEntry::FieldsForRow(int row) {
    const QString symbol = DataEntryList->entries().at(row).symbol;
    QString value = DataEntryArea->toPlainText();
    if (!symbol.isEmpty()) {
        bool ok = true;
        value = TallyText(TypedWholeNumberOf(value), symbol, &ok);
        if (!ok)
            return std::nullopt;
    }
    return std::pair(DataField->text(), value);
}

void CharacterEntry::holdRevision() {
    // Without a saved version the hold is empty; every change to ch_data is followed by this call.
    m_hold = ch_data.version() ? RevisionHold(characterDB(), key(), *ch_data.version()) : RevisionHold();
}

CharacterHeading CharacterEntry::heading() const {
    return {.name = chname(), .gameSystem = gamesystem(), .type = chtype(), .campaign = campaign()};
}

// ch_data takes the returned document whatever the outcome. typed says the change came from the
// fields: a NotPlaced outcome keeps their text for the next save, any other outcome except Failed
// drops it, and Failed changes nothing.
bool CharacterEntry::SaveXMLData(const EntryList &before, const EntryChange &change, bool typed) {
    const EntrySave saved = SaveEntryChange({.heading = heading(),
                                             .saved = ch_data,
                                             .before = before,
                                             .after = DataEntryList->entries(),
                                             .change = change});
    ch_data = saved.saved;
    holdRevision();
    using Outcome = EntrySave::Outcome;
    // Typing the save refused stays in the fields until a save stores it.
    if (typed && saved.outcome != Outcome::Failed) {
        m_keepTypedFields = saved.outcome == Outcome::NotPlaced;
        if (!m_keepTypedFields) {
            m_typedLabel.reset();
            m_typedValue.reset();
        }
    }
    // Only an edit or a move has a row to choose again after a merge; an add or delete chooses
    // none.
    const bool keepsEntry = change.kind == EntryChange::Kind::Edit || change.kind == EntryChange::Kind::Move;
    switch (saved.outcome) {
    case Outcome::Stored:
        // The fields now hold the entry as stored.
        if (typed)
            noteFilled();
        return true;
    case Outcome::Merged:
        // What other windows saved meanwhile shows too.
        showStored(saved.entries, keepsEntry ? saved.row : -1, change);
        if (typed)
            noteFilled();
        return true;
    case Outcome::NotPlaced:
        showStored(saved.entries, -1, change);
        ShowMessage(notPlacedText(before, change, *saved.refused, saved.unrecorded), this);
        return false;
    case Outcome::Unreadable:
        ShowMessage(QStringLiteral("Gadzooks! There is an XML error.") + LineEnd + saved.error->longText(),
                    this);
        return false;
    case Outcome::CharacterGone:
        tellCharacterGone();
        return false;
    case Outcome::NotSet:     // a quick edit's alone
    case Outcome::NoDocument: // the first document is inserted
    case Outcome::Failed:
        break;
    }
    // A commit that fails stored nothing; it must not pass for a save.
    if (saved.status.failedStep() == WriteStatus::Step::Write && saved.inserting)
        ShowMessage(saved.status.undone()
                        ? QStringLiteral("Character record was not added; the rollback operation worked.")
                        : QStringLiteral("Character record was not added, nor did rollback operation work."),
                    this);
    else
        ReportDatabaseError(saved.status);
    return false;
}

void CharacterEntry::showStored(const EntryList &entries, int row, const EntryChange &change) {
    // The scroll position is kept so reshowing the list does not jump.
    const int scrolled = DataEntryList->verticalScrollBar()->value();
    // The list tells the view only the rows that differ. The row is chosen
    // again as in a list shown anew; one the view kept chosen is told as if.
    DataEntryList->setEntries(entries);
    // The row counts as kept only when it is both the selected and the current one.
    const bool kept =
        row >= 0 && DataEntryList->selectedRow() == row && DataEntryList->currentIndex().row() == row;
    if (!kept)
        DataEntryList->selectNothing();
    DataEntryList->verticalScrollBar()->setValue(scrolled);
    selectedrow = -1;
    if (row < 0) {
        DeleteButton->setEnabled(false);
        return;
    }
    // The row chosen again sets the Delete button.
    m_keepFields = true;
    if (kept) {
        DataEntryList_Change();
        if (DataEntryList->hasAutoScroll())
            DataEntryList->scrollTo(DataEntryList->currentIndex());
    } else {
        DataEntryList->setSelectedRow(row);
    }
    m_keepFields = false;
    // What the save left as stored shows as stored, so that a second save
    // does not take the fields' older text for a change.
    const EntryRow &stored = entries.at(row);
    // Only a label or value that was stored differently from what was sent is written back, e.g. a
    // label merged from another window.
    if (stored.label != change.label)
        DataField->setText(stored.label);
    if (stored.value != change.value)
        SetPlainTextQuickly(DataEntryArea, fieldValue(stored));
}

// An add has no row in the list before, so it names change.name; the others read the entry from
// before at change.row, which for a move is the row it came from. Only edits and moves say the
// typed text is still in the fields.
QString CharacterEntry::notPlacedText(const EntryList &before, const EntryChange &change, ChangeRefusal why,
                                      bool unrecorded) const {
    const QString shown = QStringLiteral(" The list now shows the character as it is stored");
    const QString typed = QStringLiteral(", and what you typed is still in the fields.");
    if (change.kind == EntryChange::Kind::Add)
        return QStringLiteral("No ") + change.name + QStringLiteral(" entry was added: ") +
               NotPlacedCause(why, unrecorded, change.name) + shown + QLatin1Char('.');
    // The entry as the user knew it.
    const EntryRow &entry = before.at(change.row);
    switch (change.kind) {
    case EntryChange::Kind::Edit:
        return QStringLiteral("Your change to ") + entry.label + QStringLiteral(" was not saved: ") +
               NotPlacedCause(why, unrecorded, entry.name) + shown + typed;
    case EntryChange::Kind::Move:
        return entry.label + QStringLiteral(" was not moved: ") +
               NotPlacedCause(why, unrecorded, entry.name, true) + shown + typed;
    default:
        break;
    }
    return entry.label + QStringLiteral(" was not deleted: ") + NotPlacedCause(why, unrecorded, entry.name) +
           shown + QLatin1Char('.');
}

// ------------------------------------------------------------ reference panel

void CharacterEntry::DataField_TextChange() {
    // Each label change writes a fresh HTML page for that label to a temporary file and loads it
    // into the reference view.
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
        page = ReferencePageHtml(references(), label, DataField->font().family());
    } catch (const XmlException &e) {
        ShowMessage(e.error().shortText(), this);
        return;
    }
    // A null page stops here, leaving the options and the Math button as they were.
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
    // Stays true until the view signals the page loaded.
    loadingreferencedata = true;
    // The view removes the page once it shows another.
    RefHTMLViewer->loadOwnFile(path);
    PopulateOptions();
    // Math is enabled only for a label whose material has a rule, and mathKey keeps that label for
    // MathButton_Action.
    const bool rule = references().material(label).hasRule;
    MathButton->setEnabled(rule);
    mathKey = rule ? label : QString();
}

void CharacterEntry::RefHTMLViewer_DocumentComplete() {
    loadingreferencedata = false;
}

void CharacterEntry::DataField_MouseEnter() {
    const QString label = DataField->text();
    // An unknown label leaves the tooltip as it was.
    if (references().contains(label))
        DataField->setToolTip(references().material(label).tooltip);
}

bool CharacterEntry::DataField_ConstructContextualMenu(QMenu *base, int, int) {
    // A "-" option becomes a separator; the result is always true, and the caller checks for an
    // empty menu itself.
    for (const QString &value : references().material(DataField->text()).options) {
        if (value == QLatin1String("-"))
            base->addSeparator();
        else
            base->addAction(menuCaption(value))->setData(value);
    }
    return true;
}

bool CharacterEntry::DataField_ContextualMenuAction(QAction *hitItem) {
    // Setting the text fires textChanged, so DataField_TextChange reloads the reference page for
    // the chosen value; the popup below works the same way.
    DataField->setText(hitItem->data().toString());
    return false;
}

void CharacterEntry::OptionsPopup_Change(int row) {
    DataField->setText(OptionsPopup->itemText(row));
}

void CharacterEntry::PopulateOptions() {
    OptionsPopup->clear();
    const QString label = DataField->text();
    const QStringList listing = references().listing(label);
    // The listing comes first, with a separator only when it has rows, then the label's options.
    OptionsPopup->addItems(listing);
    if (!listing.isEmpty())
        OptionsPopup->insertSeparator(OptionsPopup->count());
    OptionsPopup->addItems(references().material(label).options);
    // A refill offers rows; it chooses none of them.
    OptionsPopup->setCurrentIndex(-1);
}

// ------------------------------------------------------------ calculator

void CharacterEntry::MathButton_Action() {
    // Errors met inside the calculation go to the callback, thrown ones to the catch. A value
    // fills the area, a missing format is reported, and any other outcome changes nothing.
    try {
        const CalculationResult result =
            RunCalculation(gs_data, ch_data, mathKey, stack,
                           [this](const XmlException &e) { ShowMessage(e.error().shortText(), this); });
        if (result.outcome == CalculationResult::Value)
            SetPlainTextQuickly(DataEntryArea, result.text);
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
    // Each of these looks the action up by name in the shared menu bar on every call.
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
    // The base handlers are added first, then this window's FileSave.
    CharacterWindow::AddMenuHandlers();
    AddMenuHandler(QStringLiteral("FileSave"), [this] { return _FileSave_Action(); });
    // The reference view serves the Edit items while it has the focus.
    RefHTMLViewer->AddEditHandlers(*this, true);
}

void CharacterEntry::Event_EnableMenuItems() {
    CharacterWindow::Event_EnableMenuItems();
    EnableMenuItem(QStringLiteral("FileSave"));
    RefHTMLViewer->EnableEditItems();
}

bool CharacterEntry::_FileSave_Action() {
    // Returns true whatever SaveEntry did, including when nothing was chosen.
    SaveEntry();
    return true;
}
