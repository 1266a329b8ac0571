#include "sheet/ChSheetWindow.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/HtmlView.h"
#include "core/Paths.h"
#include "core/Pictures.h"
#include "core/Placement.h"
#include "core/ReportedDocument.h"
#include "model/document/DocumentSave.h"
#include "model/sheet/PageFile.h"
#include "model/sheet/SheetRender.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/CoreDataStore.h"
#include "model/store/LibraryStores.h"
#include "model/store/WriteTransaction.h"
#include "model/xml/Xslt.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <cmath>
#include <limits>

namespace {

QString counted(qsizetype n) {
    return QLocale(QLocale::English).toString(n);
}

// What makes `page` too costly for the view to show, as the middle of a
// sentence ("of 1.1 MB, more than the 1 MB"); empty when the view takes it.
// Its size and shape are those of its text, whatever its encoding.
QString tooHardToShow(const SheetPage &page) {
    if (page.size > ChSheetWindow::ShownPageLimit) {
        // Rounded up, so that it never reads as the limit itself.
        const QString megabytes = QString::number(std::ceil(double(page.size) / 100'000) / 10, 'f', 1);
        return QStringLiteral("of ") + megabytes + QStringLiteral(" MB, more than the ") +
               QString::number(ChSheetWindow::ShownPageLimit / 1'000'000) + QStringLiteral(" MB");
    }
    // A text page is shown as one text, however it reads as markup.
    if (page.method == OutputMethod::Text)
        return {};
    const PageShape shape = ShapeOfPage(page.text);
    if (shape.elements > ChSheetWindow::ShownElementLimit)
        return QStringLiteral("of ") + counted(shape.elements) + QStringLiteral(" elements, more than the ") +
               counted(ChSheetWindow::ShownElementLimit);
    if (shape.widest > ChSheetWindow::ShownWidthLimit)
        return QStringLiteral("with ") + counted(shape.widest) +
               QStringLiteral(" elements side by side in one, more than the ") +
               counted(ChSheetWindow::ShownWidthLimit);
    if (shape.depth > ChSheetWindow::ShownDepthLimit)
        return QStringLiteral("of elements nested ") + counted(shape.depth) +
               QStringLiteral(" deep, deeper than the ") + counted(ChSheetWindow::ShownDepthLimit);
    return {};
}

QString xmlErrorText(const XmlError &error) {
    return QStringLiteral("XML error ") + error.shortText();
}

int &budgetMs() {
    static int budget = ChSheetWindow::RenderBudgetMs;
    return budget;
}

class RealClock : public ChSheetWindow::RenderClock {
public:
    void after(int ms, QObject *context, std::function<void()> then) override {
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(then));
    }
};

ChSheetWindow::RenderClock &realClock() {
    static RealClock real;
    return real;
}

ChSheetWindow::RenderClock *&clockInUse() {
    static ChSheetWindow::RenderClock *clock = &realClock();
    return clock;
}

// Why a page's process made no page, in the user's words; the sheet is not
// to blame.
QString troubleText(const QString &sheet, const SheetPage &page) {
    const QString notMade = QStringLiteral("The page could not be made: the program that makes sheet pages");
    switch (page.trouble) {
    case SheetTrouble::None:
        break;
    case SheetTrouble::OutOfMemory:
        return QStringLiteral("The style sheet ") + sheet + QStringLiteral(" needed more memory than the ") +
               QString::number(TransformMemoryLimit / (1024 * 1024)) +
               QStringLiteral(" MB a page may use, and was stopped.");
    case SheetTrouble::ProgramEnded:
        return notMade + QStringLiteral(" stopped unexpectedly, perhaps because the computer ran short of "
                                        "memory. Try again.");
    case SheetTrouble::ProgramMissing:
        return notMade + QStringLiteral(" is missing: it is not at ") + page.troubleDetail +
               QStringLiteral(". The installation of Quillmoor is incomplete: reinstall Quillmoor.");
    case SheetTrouble::ProgramNotStarted:
        return notMade + QStringLiteral(" could not be started (") + page.troubleDetail +
               QStringLiteral("). The installation of Quillmoor may be damaged: reinstall Quillmoor.");
    }
    return {};
}

} // namespace

ChSheetWindow *ChSheetWindow::OpenForCharacter(QWidget *caller, const CharacterIdentity &who) {
    const Result<std::optional<StoredDocument>> document = CharacterDataStore().read(who.key());
    if (!document) {
        // What failed and why, in words: another program holding the file, say.
        ShowMessage(WithDatabaseCause(QStringLiteral("Could not read the selected character.") + LineEnd +
                                          LineEnd + DatabaseErrorText(document.error()),
                                      document.error()),
                    caller);
        return nullptr;
    }
    const QString stored = document->has_value() ? (*document)->xml : QString();
    if (stored.isEmpty()) {
        ShowMessage(QStringLiteral("Character data has not yet been entered for this character. Cannot "
                                   "display a character sheet."),
                    caller);
        return nullptr;
    }

    auto *window = new ChSheetWindow;
    // The rest of the identity only once the document is read: a window
    // left open by a document that cannot be read names no character.
    window->setIdentity({.gamesystem = who.gamesystem});
    try {
        window->character = XmlDocument::parse(stored, XmlDocument::DropBlankText);
    } catch (const XmlException &e) {
        ShowMessage(xmlErrorText(e.error()), caller);
        return window;
    }
    window->setIdentity(who);
    window->readRevision((*document)->version());
    window->showCharacterTitle();
    window->SetUpToolBar();

    window->fillQuickEditPopup();

    // A preference that cannot be read leaves the view empty until a sheet is chosen.
    const Result<std::optional<CoreDataRow>> core = CoreDataStore().find(window->key());
    if (core && core->has_value())
        window->sheetname = (*core)->preferredSheet.value_or(QString());

    window->ViewChAsHTML();
    return window;
}

void OpenCharacterSheet(QWidget *caller, const CharacterIdentity &who) {
    ChSheetWindow::OpenForCharacter(caller, who);
}

namespace {

// The sheet windows open now: the portrait beside their pages is theirs.
int openSheetWindows = 0;

} // namespace

ChSheetWindow::ChSheetWindow()
    : CharacterWindow(Kind::Sheet) {
    ++openSheetWindows;
    setObjectName(QStringLiteral("ChSheetWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
    // A page still being made when the program quits is stopped, not
    // waited for (see StartSheetPage).
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ChSheetWindow::abandonRender);
    show();
}

ChSheetWindow::~ChSheetWindow() {
    abandonRender();
    // The view removes its page; the portrait goes with the last window.
    if (const QString folder = TemporaryFolder(); --openSheetWindows == 0 && !folder.isEmpty())
        QFile::remove(QDir(folder).filePath(PortraitFileName));
}

void ChSheetWindow::Layout() {
    LayOutContent("ChSheetContent", QSize(700, 600), QSize(360, 100));
}

void ChSheetWindow::CreateControls() {
    _CreateControls0();
}

void ChSheetWindow::_CreateControls0() {
    ControlPlacer &p = *m_placer;

    m_viewer = p.place(Named(new HtmlView, "CharHTMLViewer"), 0, 37, 700, 564, LockAll);
    m_viewer->AddEditHandlers(*this, true);
    // Over the view's top, while the page asked for waits its turn.
    m_waitingNote = p.place(
        Named(new QLabel(QStringLiteral("Waiting for other sheets to be made first…")), "WaitingNote"), 8, 45,
        330, 24);
    m_waitingNote->setStyleSheet(
        QStringLiteral("background: #fff8d0; color: black; border: 1px solid #c8b860; padding: 2px 6px;"));
    p.growTo(m_waitingNote, m_waitingNote->sizeHint());
    m_waitingNote->hide();
    connect(m_viewer, &HtmlView::pageLoaded, this,
            [this](const QUrl &url) { CharHTMLViewer_DocumentComplete(url); });
    connect(m_viewer, &HtmlView::printed, this, [this](bool ok) {
        const bool toFile = m_printer && !m_printer->outputFileName().isEmpty();
        m_printer.reset();
        if (!ok && toFile)
            ShowMessage(QStringLiteral("Could not write to file."), this);
    });

    QFont small = font();
    small.setPointSize(10);
    m_quickEditPopup = p.place(Named(new QComboBox, "QuickEditPopup"), 306, 5, 125, 20);
    m_quickEditPopup->setFont(small);
    connect(m_quickEditPopup, &QComboBox::activated, this, [this](int) { QuickEditPopup_Change(); });

    m_label2 = p.place(Named(new QLabel(QStringLiteral("Quick Edit:")), "Label2"), 237, 6, 57, 20);
    m_label2->setFont(small);
    m_label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The caption reads whole with any font: it widens into the room on its
    // left and stays against the pop-up it names.
    p.growTo(m_label2, m_label2->sizeHint(), Qt::AlignRight | Qt::AlignTop);

    m_qeField = p.place(Named(new QLineEdit, "QEField"), 443, 5, 175, 22, LockLeft | LockTop | LockRight);
    // A line field cuts what it is given at 32,767 characters by default; a
    // stored value is shown, and saved again, whole.
    m_qeField->setMaxLength(std::numeric_limits<int>::max());
    // Return in the field presses the window's default button.
    connect(m_qeField, &QLineEdit::returnPressed, this, [this] { m_saveButton->click(); });

    m_saveButton = p.place(Named(new QPushButton(QStringLiteral("Save")), "SaveButton"), 630, 6, 50, 20,
                           LockTop | LockRight);
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &ChSheetWindow::SaveButton_Action);

    const auto bevel = [&](const char *name, int left, const char *tag, const QImage &icon) {
        auto *button = p.place(Named(new QPushButton, name), left, 5, 40, 23);
        button->setToolTip(QString::fromLatin1(tag));
        button->setIcon(IconOf(icon));
        return button;
    };
    m_styleSheetButton = bevel("StyleSheetButton", 20, "Select a Style Sheet", Pictures::script());
    auto *sheets = new QMenu(m_styleSheetButton);
    m_styleSheetButton->setMenu(sheets);
    connect(sheets, &QMenu::triggered, this,
            [this](QAction *row) { StyleSheetButton_Action(row->data().toString()); });

    m_journalsToggleButton = bevel("JournalsToggleButton", 62, "Show Journals", Pictures::book());
    m_journalsToggleButton->setCheckable(true);
    connect(m_journalsToggleButton, &QPushButton::clicked, this, &ChSheetWindow::JournalsToggleButton_Action);

    m_printItButton = bevel("PrintItButton", 136, "Print This", Pictures::printer());
    connect(m_printItButton, &QPushButton::clicked, this, &ChSheetWindow::PrintItButton_Action);

    m_exportHTMLButton = bevel("ExportHTMLButton", 178, "Export to HTML", Pictures::page_world());
    connect(m_exportHTMLButton, &QPushButton::clicked, this, &ChSheetWindow::ExportHTMLButton_Action);

    QWidget *order[] = {m_viewer,           m_quickEditPopup,       m_qeField,       m_saveButton,
                        m_styleSheetButton, m_journalsToggleButton, m_printItButton, m_exportHTMLButton};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

int ChSheetWindow::renderBudget() {
    return budgetMs();
}

void ChSheetWindow::setRenderBudget(int ms) {
    budgetMs() = ms;
}

void ChSheetWindow::setRenderClock(RenderClock *clock) {
    clockInUse() = clock ? clock : &realClock();
}

bool ChSheetWindow::isWaitingForOtherSheets() const {
    return m_waitingNote && !m_waitingNote->isHidden();
}

QStringList ChSheetWindow::styleSheetRows() const {
    QStringList rows;
    for (const QAction *row : m_styleSheetButton->menu()->actions())
        rows.append(row->data().toString());
    return rows;
}

void ChSheetWindow::CharHTMLViewer_DocumentComplete(const QUrl &) {
    // The view tells the end of the page asked for last alone. That page is
    // loaded once more as soon as it has loaded, as the program always did:
    // "portrait.png" keeps its name from one rendering to the next, and the
    // second load reads it as it is now, not as a view that kept an earlier
    // page's copy would show it. (Each load here has an address of its own,
    // which is fresh already; the second load stays what windows and tests
    // see.)
    if (m_shownPage.isEmpty())
        return;
    if (reloadviewer) {
        reloadviewer = false;
        m_viewer->reloadPage();
        return;
    }
    tellIfSettled();
}

bool ChSheetWindow::isPageSettled() const {
    return !rendering() && !reloadviewer && m_viewer->isPageLoaded();
}

void ChSheetWindow::tellIfSettled() {
    if (isPageSettled())
        emit pageSettled();
}

void ChSheetWindow::fillQuickEditPopup(const QString &name, int instance) {
    m_quickEditPopup->clear();
    int chosen = -1;
    // Entries marked for quick edit, tagged with their data block; each row
    // names its instance as the entries of its name are counted in the
    // data blocks, marked or not.
    QHash<QString, int> counted;
    for (const XmlNode &block : character.root().childElements(QStringLiteral("datablock"))) {
        for (const XmlNode &entry : block.childElements()) {
            const QString entryName = entry.attribute(QStringLiteral("name"));
            const int index = counted[entryName]++;
            if (entry.attribute(QStringLiteral("quickedit"))
                    .compare(QLatin1String("y"), Qt::CaseInsensitive) != 0)
                continue;
            if (entryName == name && index == instance)
                chosen = m_quickEditPopup->count();
            m_quickEditPopup->addItem(entryName, block.attribute(QStringLiteral("name")));
            m_quickEditPopup->setItemData(m_quickEditPopup->count() - 1, index, InstanceRole);
        }
    }
    m_quickEditPopup->setCurrentIndex(chosen);
}

void ChSheetWindow::QuickEditPopup_Change() {
    const int row = m_quickEditPopup->currentIndex();
    if (row < 0)
        return;
    // The instance a save writes.
    const QList<XmlNode> found = DatablockEntries(character, m_quickEditPopup->itemText(row));
    const int instance = m_quickEditPopup->itemData(row, InstanceRole).toInt();
    const XmlNode entry = instance < found.size() ? found.at(instance) : XmlNode();
    const XmlNode text = entry.isNull() ? XmlNode() : entry.firstChild();
    if (text.isNull()) {
        m_qeField->setText(QString());
        return;
    }
    const QString symbol = entry.attribute(QStringLiteral("symbol"));
    m_qeField->setText(symbol.isEmpty() ? text.value() : QString::number(TallyCount(text.value(), symbol)));
}

void ChSheetWindow::readRevision(const DocumentVersion &version) {
    m_read = version;
    m_hold = RevisionHold(characterDB(), key(), version);
}

void ChSheetWindow::SaveButton_Action() {
    SaveQuickEdit();
}

void ChSheetWindow::SaveQuickEdit() {
    const int row = m_quickEditPopup->currentIndex();
    if (row < 0)
        return;
    const QString name = m_quickEditPopup->itemText(row);
    const QString typed = m_qeField->text();
    const ValueSave saved =
        SaveEntryValue({.who = key(),
                        .read = m_read,
                        .unstored = m_unstoredChange,
                        .name = name,
                        .value = typed,
                        .instance = m_quickEditPopup->itemData(row, InstanceRole).toInt()},
                       character);
    const QString notStored = QStringLiteral("Could not update the database.");
    using Outcome = ValueSave::Outcome;
    // Anything but these may leave the change in `character` alone.
    m_unstoredChange = saved.outcome != Outcome::Stored && saved.outcome != Outcome::Merged &&
                       saved.outcome != Outcome::NotPlaced;
    switch (saved.outcome) {
    case Outcome::NotSet:
        ReportValueUpdate(saved.update, name, typed);
        ShowMessage(QStringLiteral("Could not update the XML data for ") + chname() + QStringLiteral("."),
                    this);
        return;
    case Outcome::Stored:
        readRevision(saved.version);
        ViewChAsHTML();
        return;
    case Outcome::Merged:
        // What other windows saved meanwhile shows too, and the row names
        // the instance where the saves between took it.
        character = saved.document;
        readRevision(saved.version);
        fillQuickEditPopup(name, saved.instance);
        // A value saved as it was read shows as it is stored now.
        if (saved.unchanged)
            QuickEditPopup_Change();
        ViewChAsHTML();
        return;
    case Outcome::NotPlaced:
        character = saved.document;
        readRevision(saved.version);
        // No row is chosen: the field shows no stored instance's value, so
        // Save again writes nowhere until one is.
        fillQuickEditPopup();
        ShowMessage(
            QStringLiteral("Your change to ") + name + QStringLiteral(" was not saved: ") +
                NotPlacedCause(*saved.refused, saved.unrecorded, name) +
                QStringLiteral(" The sheet now shows the character as it is stored, and what you typed is "
                               "still in the field."),
            this);
        ViewChAsHTML();
        return;
    case Outcome::CharacterGone:
        tellCharacterGone();
        return;
    case Outcome::Unreadable:
        ShowMessage(xmlErrorText(*saved.error), this);
        break;
    case Outcome::NoDocument:
        ReportDocumentNotSaved(chname(), campaign(), false);
        break;
    case Outcome::Failed:
        ReportDocumentNotSaved(chname(), campaign(), true, saved.status);
        break;
    }
    ShowMessage(notStored, this);
}

void ChSheetWindow::StyleSheetButton_Action(const QString &chosenSheet) {
    sheetname = chosenSheet;
    ViewChAsHTML();
}

void ChSheetWindow::JournalsToggleButton_Action() {
    includejournals = m_journalsToggleButton->isChecked();
    ViewChAsHTML();
}

void ChSheetWindow::PrintItButton_Action() {
    if (m_printer)
        return; // the page is still being printed
    auto printer = std::make_unique<QPrinter>(QPrinter::PrinterResolution);
    printer->setResolution(HtmlView::PrintResolution);
    if (!Dialogs::choosePrinter(this, *printer))
        return;
    m_printer = std::move(printer);
    m_viewer->printPage(m_printer.get());
}

void ChSheetWindow::ExportHTMLButton_Action() {
    ExportHTML();
}

void ChSheetWindow::AddMenuHandlers() {
    CharacterWindow::AddMenuHandlers();
    AddMenuHandler(QStringLiteral("FileSave"), [this] { return _FileSave_Action(); });
    AddMenuHandler(QStringLiteral("FilePrint"), [this] { return _FilePrint_Action(); });
}

void ChSheetWindow::Event_EnableMenuItems() {
    CharacterWindow::Event_EnableMenuItems();
    EnableMenuItem(QStringLiteral("FileSave"));
    EnableMenuItem(QStringLiteral("FilePrint"));
    m_viewer->EnableEditItems();
}

bool ChSheetWindow::_FileSave_Action() {
    SaveQuickEdit();
    return true;
}

bool ChSheetWindow::_FilePrint_Action() {
    PrintItButton_Action();
    return true;
}

// A page being made: what it was asked for, its stop and its deadline.
class ChSheetWindow::Render : public QObject {
public:
    Render(ChSheetWindow *window, Purpose why, const QString &sheetName, QList<SheetGap> gaps)
        : QObject(window)
        , purpose(why)
        , sheet(sheetName)
        , leftOut(std::move(gaps)) {}

    const Purpose purpose;
    const QString sheet;
    const QList<SheetGap> leftOut; // what the page is made without so far
    const std::shared_ptr<XslStop> stop = std::make_shared<XslStop>();
    QFutureWatcher<SheetPage> watcher;
    int reached = -1; // the SheetPageProgress it has told
};

void ChSheetWindow::ViewChAsHTML() {
    startRender(Purpose::View);
}

void ChSheetWindow::ExportHTML() {
    startRender(Purpose::Export);
}

void ChSheetWindow::startRender(Purpose purpose) {
    if (sheetname.isEmpty())
        return;
    abandonRender();
    // Everything from the database is read here, where its connection lives.
    std::optional<Result<SheetSource>> source;
    QList<SheetGap> leftOut;
    try {
        source = ReadSheetSource(key(), character, sheetname, includejournals, &leftOut);
    } catch (const XmlException &e) {
        endRender(purpose, sheetname, SheetPage{.error = e.error()});
        return;
    }
    if (!*source) {
        endRender(purpose, sheetname, SheetPage{}, source->error());
        return;
    }
    // A page too large to show is told by its size, and not copied here.
    if (purpose == Purpose::View)
        source->value().largestPage = ShownPageLimit;

    auto *render = new Render(this, purpose, sheetname, std::move(leftOut));
    m_render = render;
    // Each ends only the render it was made for, not a later one.
    connect(&render->watcher, &QFutureWatcherBase::finished, this, [this, render] {
        if (m_render != render)
            return;
        const SheetPage page =
            render->watcher.future().resultCount() > 0
                ? render->watcher.result()
                : SheetPage{.error =
                                XmlError{.number = 1, .message = QStringLiteral("The page was not made.")}};
        const Purpose why = render->purpose;
        const QString sheet = render->sheet;
        const QList<SheetGap> gaps = render->leftOut;
        showWaiting(false);
        m_render = nullptr;
        render->deleteLater();
        endRender(why, sheet, page, std::nullopt, gaps);
    });
    // Told on the page's thread; taken here, for as long as the render lives.
    const QPointer<Render> guard(render);
    const SheetPageSteps steps = [this, guard](SheetPageProgress now) {
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [this, guard, now] {
                    if (guard)
                        renderProgressed(guard.data(), now);
                },
                Qt::QueuedConnection);
    };
    render->watcher.setFuture(StartSheetPage(std::move(source->value()), render->stop, steps));
}

void ChSheetWindow::renderProgressed(Render *render, int progress) {
    if (m_render != render || progress <= render->reached)
        return;
    const int before = render->reached;
    render->reached = progress;
    if (progress == PageWaiting) {
        showWaiting(true);
        return;
    }
    showWaiting(false);
    // The program that makes the page has the program's budget to begin
    // it, and the sheet the budget for its own work, however long the page
    // waited.
    if (before < PageBeingMade)
        clockInUse()->after(RenderBudgetMs, render, [this, render] { renderOverdue(render, false); });
    if (progress == PageAtWork)
        clockInUse()->after(renderBudget(), render, [this, render] { renderOverdue(render, true); });
}

void ChSheetWindow::renderOverdue(Render *render, bool atWork) {
    if (m_render != render)
        return;
    // Begun meanwhile: the sheet's own deadline is to come.
    if (!atWork && (render->reached >= PageAtWork || render->stop->transforming()))
        return;
    const QString sheet = render->sheet;
    const Purpose why = render->purpose;
    abandonRender();
    if (atWork) {
        endRender(why, sheet, SheetPage{.stopped = true});
        return;
    }
    ShowMessage(QStringLiteral("The page could not be made: the program that makes sheet pages did not "
                               "answer, and was stopped. Try again. If this happens again, reinstall "
                               "Quillmoor."),
                this);
    tellIfSettled();
}

void ChSheetWindow::showWaiting(bool waiting) {
    if (isWaitingForOtherSheets() == waiting)
        return;
    m_waitingNote->setVisible(waiting);
    if (waiting)
        m_waitingNote->raise();
    emit waitingForOtherSheetsChanged(waiting);
}

void ChSheetWindow::abandonRender() {
    if (!m_render)
        return;
    showWaiting(false);
    m_render->stop->request();
    // Its thread ends on its own and keeps its own copies; nothing of it is used.
    m_render->watcher.disconnect(this);
    m_render->deleteLater();
    m_render = nullptr;
}

void ChSheetWindow::endRender(Purpose purpose, const QString &sheet, const SheetPage &page,
                              const std::optional<DatabaseError> &unread, QList<SheetGap> leftOut) {
    // A render that shows no page leaves the window settled on the page before.
    const auto settled = qScopeGuard([this] { tellIfSettled(); });
    if (page.stopped) {
        ShowMessage(QStringLiteral("The style sheet ") + sheet +
                        QStringLiteral(" took too long and was stopped."),
                    this);
        return;
    }
    if (page.trouble != SheetTrouble::None) {
        ShowMessage(troubleText(sheet, page), this);
        return;
    }
    if (!storePreferredSheet(sheet))
        return;
    if (unread) {
        ShowMessage(WithDatabaseCause(QStringLiteral("Could not retrieve the ") + sheet +
                                          QStringLiteral(" xsl sheet."),
                                      *unread),
                    this);
        return;
    }
    if (page.error) {
        // Often the sheet's own messages, many lines that the box's details
        // show apart from this window: the box says whose they are.
        Dialogs::messageSheet(this, xmlErrorText(*page.error), QStringLiteral("Okay"),
                              QStringLiteral("From the style sheet ") + sheet + QLatin1Char('.'));
        return;
    }
    const bool made = purpose == Purpose::View ? showPage(sheet, page, leftOut) : savePage(page, leftOut);
    if (made)
        tellLeftOut(leftOut);
}

void ChSheetWindow::tellLeftOut(const QList<SheetGap> &leftOut) {
    if (leftOut.isEmpty())
        return;
    QStringList parts;
    for (const SheetGap &gap : leftOut) {
        switch (gap.part) {
        case SheetGap::Part::Journals:
            parts << QStringLiteral("the journals, which could not be read (") + gap.cause + QLatin1Char(')');
            break;
        case SheetGap::Part::Journal:
            parts << QStringLiteral("the journal \"") + gap.title +
                         QStringLiteral("\", which could not be made part of it (") + gap.cause +
                         QLatin1Char(')');
            break;
        case SheetGap::Part::Portrait:
            parts << QStringLiteral("the portrait, which could not be read (") + gap.cause + QLatin1Char(')');
            break;
        }
    }
    const QString last = parts.takeLast();
    const QString list =
        parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    ShowMessage(QStringLiteral("The sheet leaves out ") + list + QLatin1Char('.'), this);
}

bool ChSheetWindow::storePreferredSheet(const QString &sheet) {
    CoreDataStore core;
    const QString who = chname() + QStringLiteral(", ") + campaign();
    const Result<bool> located = core.exists(key());
    if (!located) {
        // A read that failed says nothing of whether the record is there:
        // where its cause is known, that is told instead.
        const QString cause = DatabaseCauseText(located.error());
        ShowMessage(cause.isEmpty() ? QStringLiteral("Cannot locate character in CoreData table.")
                                    : QStringLiteral("Could not read the ") + who +
                                          QStringLiteral(" record in CoreData.") + LineEnd + LineEnd + cause,
                    this);
        return true;
    }
    if (!*located)
        return true;
    // Taking the write lock first is the edit step: a database that
    // another writer holds is reported before anything is changed.
    const WriteStatus stored = WriteWhole([&] { return core.setPreferredSheet(key(), sheet); },
                                          core.database(), WriteTransaction::Lock::Now);
    if (stored)
        return true;
    const QString what = stored.failedStep() == WriteStatus::Step::Begin
                             ? QStringLiteral("Cannot edit the ")
                             : QStringLiteral("Cannot update the ");
    ShowMessage(WithDatabaseCause(what + who + QStringLiteral(" record in CoreData."), stored.error()), this);
    return false;
}

QImage ChSheetWindow::readPortrait(QList<SheetGap> &leftOut) const {
    return ScaledPortrait(ReadCharacterPortrait(key(), &leftOut));
}

bool ChSheetWindow::WritePortrait(const QImage &portrait) {
    const QString folder = TemporaryFolder();
    if (folder.isEmpty() || !WritePngWhole(QDir(folder).filePath(PortraitFileName), portrait)) {
        ShowMessage(QStringLiteral("Could not create a temporary image file in Application Data/Support."),
                    this);
        return false;
    }
    return true;
}

bool ChSheetWindow::showPage(const QString &sheet, const SheetPage &page, QList<SheetGap> &leftOut) {
    if (const QString tooHard = tooHardToShow(page); !tooHard.isEmpty()) {
        ShowMessage(QStringLiteral("The style sheet ") + sheet + QStringLiteral(" made a page ") + tooHard +
                        QStringLiteral(" this window shows. Export to HTML saves it as a file, which a web "
                                       "browser can open."),
                    this);
        return false;
    }
    const QString path = NewTemporaryFile(QStringLiteral(".html"));
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("Could not create a temporary file in Application Data/Support."), this);
        return false;
    }
    // The view is given the page's UTF-8 text and told so, whatever the
    // encoding the page declares: it reads every page alike, also one
    // that names no charset, or one a browser cannot read.
    auto unused = qScopeGuard([&path] { QFile::remove(path); });
    if (!WriteBytesWhole(path, page.text)) {
        ShowMessage(QStringLiteral("Could not write to file in Application Data/Support."), this);
        return false;
    }
    if (!WritePortrait(readPortrait(leftOut)))
        return false;
    unused.dismiss();
    m_shownPage = path;
    // The view removes the file once it shows another page.
    m_viewer->loadOwnFile(path, page.method == OutputMethod::Text
                                    ? QByteArrayLiteral("text/plain;charset=utf-8")
                                    : QByteArrayLiteral("text/html;charset=utf-8"));
    reloadviewer = true;
    return true;
}

bool ChSheetWindow::savePage(const SheetPage &page, QList<SheetGap> &leftOut) {
    const QString path = Dialogs::saveFile(this, QStringLiteral("text/html"), chname());
    if (path.isEmpty())
        return false;
    // The page carries its portrait: one beside it could overwrite a file
    // of the user's, and the temporary one is gone when the program ends.
    const QImage portrait = readPortrait(leftOut);
    if (!WritePageFile(path, page, portrait)) {
        ShowMessage(QStringLiteral("Could not write to file."), this);
        return false;
    }
    WritePortrait(portrait);
    return true;
}

void ChSheetWindow::SetUpToolBar() {
    // Compared exactly, as the database compares: any other spelling also
    // gets the "Generic" sheets, and "Generic" itself lists them once.
    const bool generic = gamesystem() == GenericGameSystem;
    const Result<QStringList> names = StyleSheetStore().namesFor(gamesystem(), !generic, false);
    if (!names) {
        ShowMessage(QStringLiteral("Could not select a list of possible character sheets."), this);
        return;
    }
    QMenu *menu = m_styleSheetButton->menu();
    for (const QString &name : *names) {
        QAction *row = menu->addAction(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")));
        row->setData(name);
    }
}
