#include "core/CharacterWindows.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/HtmlView.h"
#include "core/MenuBar.h"
#include "core/Paths.h"
#include "entry/CharacterEntry.h"
#include "entry/EntryListBox.h"
#include "model/sheet/SheetWorker.h"
#include "model/store/CharacterDB.h"
#include "sheet/ChSheetWindow.h"
#include "support/PageProcesses.h"
#include "support/TestMain.h"

#include <memory>
#include <optional>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <algorithm>
#include <csignal>
#include <functional>

namespace {

// Lists each entry and article, and points at the portrait beside the page.
QString sheetText(const QString &marker) {
    return QStringLiteral(R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/"><html><head><title>%1</title></head><body><img src="portrait.png"/>
<xsl:for-each select="/character/datablock/data"><p><xsl:value-of select="@name"/>=<xsl:value-of select="."/></p></xsl:for-each>
<xsl:for-each select="/character/article"><h2><xsl:value-of select="@title"/></h2></xsl:for-each>
</body></html></xsl:template></xsl:stylesheet>)")
        .arg(marker);
}

// The name as a heading, each entry as "name: value" and each article's
// text, on pages with margins of their own (30 mm at the top, 25 mm at the
// sides: the later rule's sides win).
QString printedSheetText() {
    return QStringLiteral(R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/"><html><head><style>@page { margin: 30mm 9mm } body { margin: 0 } @page { margin-left: 25mm; margin-right: 25mm }</style></head><body><h1><xsl:value-of select="//data[@name='Name']"/></h1>
<img src="portrait.png"/>
<xsl:for-each select="//data"><p><xsl:value-of select="@name"/>: <xsl:value-of select="."/></p></xsl:for-each>
<xsl:for-each select="/character/article"><h2><xsl:value-of select="@title"/></h2><p><xsl:value-of select="."/></p></xsl:for-each>
</body></html></xsl:template></xsl:stylesheet>)");
}

// A page that keeps loading until the file "go.txt" appears beside it (a
// minute at most): its script holds the page's end back, and says so by
// its title.
QString heldSheetText() {
    return QStringLiteral(R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/"><html><head><title>loading</title></head><body><p>held page</p><script>
document.title = 'held';
var end = Date.now() + 60000;
while (Date.now() &lt; end) {
  var r = new XMLHttpRequest();
  r.open('GET', 'go.txt', false);
  try { r.send(); if (r.responseText) break; } catch (e) {}
  var next = Date.now() + 20;
  while (Date.now() &lt; next) {}
}
</script></body></html></xsl:template></xsl:stylesheet>)");
}

bool writeGate(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("go") == 2;
}

const char *const kCharacter =
    "<character><datablock name=\"Stats\">"
    "<data name=\"Strength\" quickedit=\"y\">12</data>"
    "<data name=\"Wounds\" symbol=\"|\" quickedit=\"y\">|||</data>"
    "<data name=\"Debt\" symbol=\"|\" quickedit=\"Y\">-||</data>"
    "<data name=\"Empty Tally\" symbol=\"|\" quickedit=\"y\"/>"
    "<data name=\"Notes\" quickedit=\"y\"/>"
    "<data name=\"Hidden\">x</data></datablock>"
    "<datablock name=\"Gear\"><data name=\"It's &quot;odd&quot;\" quickedit=\"y\">rope</data>"
    "<data name=\"Sword\" renamed=\"Blade\" quickedit=\"y\">sharp</data></datablock>"
    "<other><data name=\"Outside\" quickedit=\"y\">no</data></other></character>";

void run(const QString &sql, const QVariantList &params = {}) {
    QmTest::run(sql, params);
}

QString value(const QString &sql, const QVariantList &params = {}) {
    auto rs = characterDB().select(sql, params);
    return rs && !rs->eof() ? rs->field(rs->columns().first()).toString() : QStringLiteral("<none>");
}

const CharacterIdentity kAnn{.chname = QStringLiteral("Ann"),
                             .campaign = QStringLiteral("North"),
                             .chtype = QStringLiteral("Pilot"),
                             .gamesystem = QStringLiteral("Fantasy")};

void addCharacter(const CharacterIdentity &who, const QVariant &document, const QString &preferred = {},
                  bool coreData = true) {
    if (coreData)
        run(QStringLiteral(
                "INSERT INTO CoreData (CharacterName, Campaign, GameSystem, CharacterType, PrefChSheet, "
                "CreationDate, ModifiedDate) VALUES (?1, ?2, ?3, ?4, ?5, 'c', 'm')"),
            {who.chname, who.campaign, who.gamesystem, who.chtype, preferred});
    if (document.isValid())
        run(QStringLiteral(
                "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
            {who.chname, who.campaign, document});
}

void addSheet(const QString &name, const QString &system, const QString &marker) {
    run(QStringLiteral("INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES (?1, ?2, ?3)"),
        {name, system, sheetText(marker)});
}

QByteArray png(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A picture of Ann's marked as the portrait.
void addPortrait(const QString &title, QSize size) {
    run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES "
                       "('Ann', 'North', ?1, 1, ?2)"),
        {title, png(size)});
}

QString readFile(const QString &path, const QByteArray &encoding = "UTF-8") {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A byte-order mark names the encoding, and is no part of the text.
    QStringDecoder decode(encoding.constData());
    const QString text = decode(file.readAll());
    return decode.hasError() ? QStringLiteral("<not %1>").arg(QLatin1String(encoding)) : text;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QString portraitPath() {
    return QDir(TemporaryFolder()).filePath(QStringLiteral("portrait.png"));
}

QStringList popupRows(const QComboBox *popup, bool tags = false) {
    QStringList rows;
    for (int i = 0; i < popup->count(); ++i)
        rows << (tags ? popup->itemData(i).toString() : popup->itemText(i));
    return rows;
}

// What `script` gives on the page a view shows; invalid when it never came.
QVariant pageValue(QWebEngineView *view, const QString &script) {
    // Shared, as the answer may come after this has given up waiting.
    const auto value = std::make_shared<QVariant>();
    // Sheets run no scripts; the test's own world runs regardless.
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                [value](const QVariant &v) { *value = v; });
    if (!QTest::qWaitFor([&] { return value->isValid(); }, QmTest::HangGuardMs))
        return {};
    return *value;
}

// The text of the page the view shows now; empty while it can't be asked.
QString shownText(QWebEngineView *view) {
    const QVariant text = pageValue(view, QStringLiteral("document.body ? document.body.innerText : ''"));
    if (!text.isValid())
        QTest::qFail("the page's text never came", __FILE__, __LINE__);
    return text.toString();
}

// Whether the view shows the page file at `path` (at an address of its own).
bool showsFile(const HtmlView *view, const QString &path) {
    return view->url().fileName() == QFileInfo(path).fileName();
}

// Pages are made on a thread of their own and then loaded and reloaded by
// the view; the window says when it is done with the page asked for last.
void settle(ChSheetWindow *w) {
    QTRY_VERIFY_WITH_TIMEOUT(w->isPageSettled(), QmTest::HangGuardMs);
}

// Chooses a sheet and leaves its page being made.
void startSheet(ChSheetWindow *w, const QString &name) {
    for (QAction *row : w->StyleSheetButton()->menu()->actions())
        if (row->data().toString() == name) {
            row->trigger();
            return;
        }
    QFAIL("no such sheet row");
}

void chooseSheet(ChSheetWindow *w, const QString &name) {
    startSheet(w, name);
    settle(w);
}

// Exports the window's page as `name` in the test's home, with what else it
// tells cleared before; the file's path.
QString exportPage(ChSheetWindow *w, Dialogs::ScriptedDialogs &dialogs, const QString &name) {
    dialogs.clear();
    const QString path = QDir(QmTest::homeFolder()).filePath(name);
    dialogs.queue(path);
    w->ExportHTML();
    settle(w);
    return path;
}

// A sheet whose work doubles with each step: 2^40 calls.
const char *const kExponentialSheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><out><xsl:call-template name=\"f\">"
    "<xsl:with-param name=\"n\" select=\"40\"/></xsl:call-template></out></xsl:template>"
    "<xsl:template name=\"f\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\">"
    "<xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
    "<xsl:call-template name=\"f\"><xsl:with-param name=\"n\" select=\"$n - 1\"/></xsl:call-template>"
    "</xsl:if></xsl:template></xsl:stylesheet>";

// What the tests that stop sheets give a page, instead of the program's ten
// seconds: plenty for the windows, far too little for "Forever".
constexpr int ShortBudgetMs = 300;

QStringList temporaryFiles() {
    return QDir(TemporaryFolder()).entryList(QDir::Files, QDir::Name);
}

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The popup's rows of the entry `name`.
QList<int> rowsOf(const QComboBox *popup, const QString &name) {
    QList<int> rows;
    for (int i = 0; i < popup->count(); ++i)
        if (popup->itemText(i) == name)
            rows << i;
    return rows;
}

// Chooses the `nth` row of the entry, as the user does.
void chooseEntry(ChSheetWindow *w, const QString &name, int nth = 0) {
    const QList<int> rows = rowsOf(w->QuickEditPopup(), name);
    QVERIFY(nth < rows.size());
    w->QuickEditPopup()->setCurrentIndex(rows[nth]);
    emit w->QuickEditPopup()->activated(rows[nth]);
}

// Which of the entry's rows is chosen; -1 when none of them.
int chosenRowOf(const ChSheetWindow *w, const QString &name) {
    return int(rowsOf(w->QuickEditPopup(), name).indexOf(w->QuickEditPopup()->currentIndex()));
}

// A definition with a repeatable Weapon, for the data entry windows.
const char *const kWeaponDefinition =
    "<gsystem name=\"Fantasy\"><datablock name=\"Gear\"><data name=\"Weapon\" renamable=\"y\" "
    "repeatable=\"y\" quickedit=\"y\"/></datablock></gsystem>";

// Instances of Weapon with these values, told apart by labels that the
// sheet never shows: A, B, C, ...
QString weapons(const QStringList &values) {
    QString xml = QStringLiteral("<character><datablock name=\"Gear\">");
    for (qsizetype i = 0; i < values.size(); ++i)
        xml += QStringLiteral("<data name=\"Weapon\" renamed=\"%1\" renamable=\"y\" repeatable=\"y\" "
                              "quickedit=\"y\">%2</data>")
                   .arg(QChar(char16_t(u'A' + i)))
                   .arg(values[i]);
    return xml + QStringLiteral("</datablock></character>");
}

// The instances of Weapon in a document, as "label=value".
QStringList weaponsIn(const QString &document) {
    QStringList out;
    for (const XmlNode &entry : XmlDocument::parse(document).xpath(QStringLiteral("//data[@name='Weapon']")))
        out << entry.attribute(QStringLiteral("renamed")) + QLatin1Char('=') + entry.textContent();
    return out;
}

// Rows of aPageTooCostlyToShowIsRefused for pages in `encoding`.
void addCostlyPageRows(const QByteArray &encoding) {
    const QString output = QStringLiteral("<xsl:output method=\"%2\" encoding=\"") +
                           QString::fromLatin1(encoding) + QStringLiteral("\"/>");
    // The page's markup written as it is.
    const auto textSheet = [output](const QString &page) {
        return QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                              "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">") +
               output.arg(QStringLiteral("html")) +
               QStringLiteral("<xsl:template match=\"/\"><xsl:text disable-output-escaping=\"yes\">") +
               page.toHtmlEscaped() + QStringLiteral("</xsl:text></xsl:template></xsl:stylesheet>");
    };
    const auto newRow = [&encoding](const char *name) -> QTestData & {
        return QTest::newRow(qPrintable(
                   QStringLiteral("%1, %2").arg(QLatin1String(name), QString::fromLatin1(encoding))))
               << encoding;
    };
    const auto nested = [&textSheet](qsizetype depth) {
        return textSheet(QStringLiteral("<html><body>") + QStringLiteral("<b>").repeated(depth - 2) +
                         QStringLiteral("x") + QStringLiteral("</b>").repeated(depth - 2) +
                         QStringLiteral("</body></html>"));
    };
    const auto told = [](const QString &what) {
        return QStringLiteral("The style sheet Costly made a page ") + what +
               QStringLiteral(" this window shows. Export to HTML saves it as a file, which a web browser "
                              "can open.");
    };
    // Paragraphs of 1,050,000 characters in all.
    const QString paragraph = QStringLiteral("<p><xsl:value-of select=\"str:padding(%1, 'x')\"/></p>");
    newRow("bytes") << QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                                      "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                                      "xmlns:str=\"http://exslt.org/strings\">") +
                           output.arg(QStringLiteral("html")) +
                           QStringLiteral("<xsl:template match=\"/\"><html><body>") +
                           paragraph.arg(100000).repeated(10) + paragraph.arg(50000) +
                           QStringLiteral("</body></html></xsl:template></xsl:stylesheet>")
                    << told(QStringLiteral("of 1.1 MB, more than the 1 MB"));
    const qsizetype depth = ChSheetWindow::ShownDepthLimit;
    newRow("nesting") << nested(depth + 1)
                      << told(QStringLiteral("of elements nested %1 deep, deeper than the %2")
                                  .arg(QLocale(QLocale::English).toString(depth + 1),
                                       QLocale(QLocale::English).toString(depth)));
    newRow("nesting at the limit") << nested(depth) << QString();
    const qsizetype width = ChSheetWindow::ShownWidthLimit;
    newRow("side by side") << textSheet(QStringLiteral("<html><body>") +
                                        QStringLiteral("<i></i>").repeated(width + 1) +
                                        QStringLiteral("</body></html>"))
                           << told(QStringLiteral("with %1 elements side by side in one, more than the %2")
                                       .arg(QLocale(QLocale::English).toString(width + 1),
                                            QLocale(QLocale::English).toString(width)));
    // In blocks of as many as may stand side by side, and the rest.
    const qsizetype elements = ChSheetWindow::ShownElementLimit;
    const qsizetype blocks = elements / width;
    newRow("elements") << textSheet(QStringLiteral("<html><body>") +
                                    (QStringLiteral("<p>") + QStringLiteral("<i></i>").repeated(width - 1) +
                                     QStringLiteral("</p>"))
                                        .repeated(blocks) +
                                    QStringLiteral("<i></i>").repeated(elements + 1 - 2 - blocks * width) +
                                    QStringLiteral("</body></html>"))
                       << told(QStringLiteral("of %1 elements, more than the %2")
                                   .arg(QLocale(QLocale::English).toString(elements + 1),
                                        QLocale(QLocale::English).toString(elements)));
}

// A clock that moves only when the test moves it.
class FakeClock : public ChSheetWindow::RenderClock {
public:
    FakeClock() { ChSheetWindow::setRenderClock(this); }
    ~FakeClock() override { ChSheetWindow::setRenderClock(nullptr); }
    void after(int ms, QObject *context, std::function<void()> then) override {
        m_due.append({m_now + ms, context, std::move(then)});
    }
    void advance(qint64 ms) {
        m_now += ms;
        for (qsizetype i = 0; i < m_due.size();) {
            if (m_due[i].at > m_now) {
                ++i;
                continue;
            }
            const Due due = m_due.takeAt(i);
            if (due.context)
                due.then();
        }
    }
    // Deadlines still to come for what still lives.
    int pending() const {
        return int(
            std::count_if(m_due.begin(), m_due.end(), [](const Due &due) { return !due.context.isNull(); }));
    }

private:
    struct Due {
        qint64 at;
        QPointer<QObject> context;
        std::function<void()> then;
    };
    qint64 m_now = 0;
    QList<Due> m_due;
};

// The page processes of this test, ended as something outside would end
// them: the next page needs a new one.
void endPageProcesses() {
    for (const pid_t id : QmTest::pageProcesses())
        ::kill(id, SIGKILL);
}

// A program in the test's home that stands in for the one that makes pages.
QString standInProgram(const QString &name, const QByteArray &script, bool executable = true) {
    const QString path = QDir(QmTest::homeFolder()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size())
        return {};
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                        (executable ? QFileDevice::ExeOwner : QFileDevice::Permissions()));
    return path;
}

} // namespace

class TestSheetWindow : public QObject {
    Q_OBJECT
    QList<QPointer<ChSheetWindow>> m_windows;
    QList<QPointer<CharacterEntry>> m_entries;

    // Ann shown with "Plain", and the sheet "Forever" to choose.
    ChSheetWindow *openWithALongSheet() {
        run(QStringLiteral(
                "INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Forever', 'Generic', ?1)"),
            {QString::fromLatin1(kExponentialSheet)});
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        return open();
    }

    // The data entry window that the sheet's File > Enter Data... opens.
    CharacterEntry *enterData(ChSheetWindow *w) {
        CharacterWindows::setDataEntryOpener(::OpenDataEntry);
        if (!w->HandleMenuItem(QStringLiteral("FileEnterData")))
            return nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *entry = qobject_cast<CharacterEntry *>(top)) {
                m_entries << entry;
                return entry;
            }
        return nullptr;
    }

    // Saves a value in the data entry window beside the sheet; false when
    // none opened.
    bool saveInDataEntry(ChSheetWindow *w, const QString &label, const QString &typed) {
        CharacterEntry *entry = enterData(w);
        if (!entry)
            return false;
        EntryListBox *list = entry->DataEntryList;
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->cell(r, 0) == label)
                list->setSelectedRow(r);
        entry->DataEntryArea->setPlainText(typed);
        entry->SaveDataButton->click();
        return true;
    }

    ChSheetWindow *open(const CharacterIdentity &who = kAnn) {
        ChSheetWindow *w = ChSheetWindow::OpenForCharacter(nullptr, who);
        m_windows << w;
        if (w)
            settle(w);
        return w;
    }

private slots:
    void init() {
        QmTest::useFreshDatabase();
        addSheet(QStringLiteral("Plain"), QStringLiteral("Generic"), QStringLiteral("generic plain"));
        addSheet(QStringLiteral("Compact"), QStringLiteral("Generic"), QStringLiteral("generic compact"));
        QFile::remove(portraitPath());
    }
    void cleanup() {
        for (const QPointer<ChSheetWindow> &w : std::as_const(m_windows))
            delete w.data();
        m_windows.clear();
        for (const QPointer<CharacterEntry> &w : std::as_const(m_entries))
            delete w.data();
        m_entries.clear();
        ChooserMenuBar::instance()->pinFrontWindow(nullptr);
        ChSheetWindow::setRenderBudget(ChSheetWindow::RenderBudgetMs);
        CharacterWindows::setDataEntryOpener({});
        CharacterWindows::setJournalOpener({});
        CharacterWindows::setImageOpener({});
    }

    void openingRefusedWithoutADocument_data() {
        QTest::addColumn<QVariant>("document");
        QTest::addColumn<bool>("dropTable");
        QTest::addColumn<QString>("message");
        const QString none = QStringLiteral(
            "Character data has not yet been entered for this character. Cannot display a character sheet.");
        QTest::newRow("no row") << QVariant() << false << none;
        QTest::newRow("empty document") << QVariant(QString()) << false << none;
        QTest::newRow("null document") << QVariant(QMetaType::fromType<QString>()) << false << none;
        QTest::newRow("select fails")
            << QVariant() << true
            << QStringLiteral("Could not read the selected character.\n\nDatabase Error: 1\n\nno such table: "
                              "CharacterData\n\n<lacks>");
    }
    void openingRefusedWithoutADocument() {
        QFETCH(QVariant, document);
        QFETCH(bool, dropTable);
        QFETCH(QString, message);
        addCharacter(kAnn, document);
        if (dropTable)
            run(QStringLiteral("DROP TABLE CharacterData"));
        message.replace(QStringLiteral("<lacks>"), QmTest::lacksLayoutCause());
        Dialogs::ScriptedScope dialogs;
        QWidget caller;
        QVERIFY(!ChSheetWindow::OpenForCharacter(&caller, kAnn));
        QCOMPARE(dialogs->texts(), QStringList{message});
        QCOMPARE(dialogs->requests().first().parent.data(), &caller);
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<ChSheetWindow *>(top));
    }

    void unreadableDocumentLeavesAnEmptyWindow() {
        addCharacter(kAnn, QStringLiteral("<character><datablock>"), QStringLiteral("Plain"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QVERIFY(w);
        QCOMPARE(dialogs->texts().size(), 1);
        QVERIFY(dialogs->texts().first().startsWith(QStringLiteral("XML error ")));
        QCOMPARE(w->windowTitle(), QStringLiteral("Untitled"));
        QCOMPARE(w->QuickEditPopup()->count(), 0);
        QVERIFY(w->styleSheetRows().isEmpty());
        QVERIFY(w->shownPageFile().isEmpty());
    }

    void openingSetsUpTheWindow() {
        addSheet(QStringLiteral("Mine"), QStringLiteral("Fantasy"), QStringLiteral("fantasy"));
        addCharacter(kAnn, QString::fromLatin1(kCharacter));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QVERIFY(w && w->isVisible());
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(w->objectName(), QStringLiteral("ChSheetWindow"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Ann, North"));
        QCOMPARE((QStringList{w->chname(), w->campaign(), w->chtype(), w->gamesystem()}),
                 (QStringList{"Ann", "North", "Pilot", "Fantasy"}));
        QVERIFY(w->sheetname.isEmpty());
        QVERIFY(!w->includesJournals() && !w->reloadPending());
        QCOMPARE(popupRows(w->QuickEditPopup()), (QStringList{"Strength", "Wounds", "Debt", "Empty Tally",
                                                              "Notes", "It's \"odd\"", "Sword"}));
        QCOMPARE(popupRows(w->QuickEditPopup(), true),
                 (QStringList{"Stats", "Stats", "Stats", "Stats", "Stats", "Gear", "Gear"}));
        QCOMPARE(w->QuickEditPopup()->currentIndex(), -1);
        QVERIFY(w->QEField()->text().isEmpty());
        QCOMPARE(sorted(w->styleSheetRows()), (QStringList{"Compact", "Mine", "Plain"}));
        // No preferred sheet: nothing rendered, nothing written.
        QVERIFY(w->shownPageFile().isEmpty());
        QVERIFY(!QFile::exists(portraitPath()));

        // A second opening is a window of its own.
        ChSheetWindow *second = open();
        QVERIFY(second && second != w);
    }

    void layoutFollowsTheWindow() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter));
        ChSheetWindow *w = open();
        QCOMPARE(w->centralWidget()->size(), QSize(700, 600));
        QCOMPARE(w->Label2()->text(), QStringLiteral("Quick Edit:"));
        // The caption widens to its left only, clear of the buttons there.
        const QRect caption = w->Label2()->geometry();
        QCOMPARE(caption.right(), 237 + 57 - 1);
        QVERIFY(caption.width() >= w->Label2()->sizeHint().width());
        QVERIFY(caption.left() > w->ExportHTMLButton()->geometry().right());
        QCOMPARE(w->StyleSheetButton()->toolTip(), QStringLiteral("Select a Style Sheet"));
        QCOMPARE(w->JournalsToggleButton()->toolTip(), QStringLiteral("Show Journals"));
        QCOMPARE(w->PrintItButton()->toolTip(), QStringLiteral("Print This"));
        QCOMPARE(w->ExportHTMLButton()->toolTip(), QStringLiteral("Export to HTML"));
        QVERIFY(w->JournalsToggleButton()->isCheckable() && !w->JournalsToggleButton()->isChecked());
        QVERIFY(w->SaveButton()->isDefault());
        QCOMPARE(w->CharHTMLViewer()->objectName(), QStringLiteral("CharHTMLViewer"));
        QCOMPARE(w->CharHTMLViewer()->geometry(), QRect(0, 37, 700, 564));
        w->centralWidget()->resize(900, 700);
        QCOMPARE(w->CharHTMLViewer()->geometry(), QRect(0, 37, 900, 664));
        QCOMPARE(w->QEField()->geometry(), QRect(443, 5, 375, 22));
        QCOMPARE(w->SaveButton()->geometry(), QRect(830, 6, 50, 20));
        QCOMPARE(w->ExportHTMLButton()->geometry(), QRect(178, 5, 40, 23));
    }

    void styleSheetMenuRows_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("generic once") << QStringLiteral("Generic") << QStringList{"Plain", "Compact"};
        QTest::newRow("own and generic")
            << QStringLiteral("Fantasy") << QStringList{"Plain", "Compact", "Plain"};
        QTest::newRow("no own sheets") << QStringLiteral("Space") << QStringList{"Plain", "Compact"};
        QTest::newRow("other spelling") << QStringLiteral("generic") << QStringList{"Plain", "Compact"};
    }
    void styleSheetMenuRows() {
        QFETCH(QString, system);
        QFETCH(QStringList, rows);
        addSheet(QStringLiteral("Plain"), QStringLiteral("Fantasy"), QStringLiteral("fantasy plain"));
        CharacterIdentity who = kAnn;
        who.gamesystem = system;
        addCharacter(who, QString::fromLatin1(kCharacter));
        ChSheetWindow *w = open(who);
        // The rows come in the order the database returns them.
        QCOMPARE(sorted(w->styleSheetRows()), sorted(rows));
    }

    void renderingStoresThePreferenceAndWritesTheFiles() {
        addSheet(QStringLiteral("Plain"), QStringLiteral("Fantasy"), QStringLiteral("fantasy plain"));
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Compact"));
        addPortrait(QStringLiteral("big"), QSize(600, 400));
        addPortrait(QStringLiteral("other"), QSize(10, 10));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(w->sheetname, QStringLiteral("Compact"));
        const QString first = w->shownPageFile();
        QVERIFY(showsFile(w->CharHTMLViewer(), first));
        QCOMPARE(QFileInfo(first).absolutePath(), QFileInfo(portraitPath()).absolutePath());
        const QString page = readFile(first);
        QVERIFY(page.contains(QStringLiteral("generic compact")));
        QVERIFY(page.contains(QStringLiteral("Wounds=|||")));
        QVERIFY(page.contains(QStringLiteral("It's \"odd\"=rope")));
        QCOMPARE(QImage(portraitPath()).size(), QSize(300, 200));

        // A chosen sheet is stored and rendered into a new file; of two
        // sheets of one name the first the database returns is used.
        chooseSheet(w, QStringLiteral("Plain"));
        QCOMPARE(value(QStringLiteral("SELECT PrefChSheet FROM CoreData WHERE CharacterName = 'Ann'")),
                 QStringLiteral("Plain"));
        QCOMPARE(value(QStringLiteral("SELECT CreationDate || ModifiedDate FROM CoreData")),
                 QStringLiteral("cm"));
        QVERIFY(w->shownPageFile() != first);
        const QString firstPlain =
            value(QStringLiteral("SELECT XSLData FROM ExportXSL WHERE SheetName = 'Plain'"))
                    .contains(QStringLiteral("fantasy plain"))
                ? QStringLiteral("fantasy plain")
                : QStringLiteral("generic plain");
        QVERIFY(readFile(w->shownPageFile()).contains(firstPlain));
        // The page before goes once another is shown.
        QVERIFY(!QFile::exists(first));
        QCOMPARE(dialogs->requests().size(), 0);
    }

    // The temporary folder keeps only what the pages on show need: each
    // window's page until it shows another or closes, and the portrait
    // while a sheet window is open.
    void shownPagesDoNotPileUp() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        Dialogs::ScriptedScope dialogs;
        const QStringList before = temporaryFiles();
        const auto with = [&before](const QList<ChSheetWindow *> &windows) {
            QStringList files = before;
            for (const ChSheetWindow *w : windows)
                files << QFileInfo(w->shownPageFile()).fileName();
            if (!windows.isEmpty())
                files << PortraitFileName;
            return sorted(files);
        };
        ChSheetWindow *a = open();
        ChSheetWindow *b = open();
        for (int i = 0; i < 6; ++i) {
            chooseSheet(a, i % 2 ? QStringLiteral("Plain") : QStringLiteral("Compact"));
            b->JournalsToggleButton()->click();
            settle(b);
        }
        exportPage(a, *dialogs, QStringLiteral("kept.html"));
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(sorted(temporaryFiles()), with({a, b}));
        QPointer<ChSheetWindow> closing(a);
        a->close();
        QTRY_VERIFY_WITH_TIMEOUT(closing.isNull(), QmTest::HangGuardMs);
        QCOMPARE(sorted(temporaryFiles()), with({b}));
        closing = b;
        b->close();
        QTRY_VERIFY_WITH_TIMEOUT(closing.isNull(), QmTest::HangGuardMs);
        QCOMPARE(sorted(temporaryFiles()), with({}));
    }

    void characterWithoutCoreDataRenders() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), {}, false);
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        chooseSheet(w, QStringLiteral("Plain"));
        QCOMPARE(dialogs->requests().size(), 0);
        QVERIFY(readFile(w->shownPageFile()).contains(QStringLiteral("Strength=12")));
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM CoreData")), QStringLiteral("0"));
        QCOMPARE(QImage(portraitPath()).size(), QSize(1, 1));
    }

    void coreDataFailures() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        const QString shown = w->shownPageFile();

        // Another writer holds the database: nothing is changed or shown,
        // and the user reads why.
        const QString inUse = QStringLiteral("\n\n") + QmTest::InUseCause;
        QmTest::OtherConnection other(characterDB().databaseFile(), QStringLiteral("BEGIN IMMEDIATE;"));
        QVERIFY2(other.ok(), qPrintable(other.error()));
        chooseSheet(w, QStringLiteral("Compact"));
        QCOMPARE(dialogs->texts(), QStringList{"Cannot edit the Ann, North record in CoreData." + inUse});
        QCOMPARE(w->shownPageFile(), shown);
        other.end();
        QCOMPARE(value(QStringLiteral("SELECT PrefChSheet FROM CoreData")), QStringLiteral("Plain"));

        // Another program holds it so that nothing can be read: each failed
        // read says why, and neither that the record or the sheet is missing.
        dialogs->clear();
        {
            QmTest::OtherConnection reader(characterDB().databaseFile(), QStringLiteral("BEGIN EXCLUSIVE;"));
            QVERIFY2(reader.ok(), qPrintable(reader.error()));
            chooseSheet(w, QStringLiteral("Compact"));
        }
        QCOMPARE(dialogs->texts(), (QStringList{"Could not read the Ann, North record in CoreData." + inUse,
                                                "Could not retrieve the Compact xsl sheet." + inUse}));
        QCOMPARE(w->shownPageFile(), shown);
        QCOMPARE(value(QStringLiteral("SELECT PrefChSheet FROM CoreData")), QStringLiteral("Plain"));

        // The select fails for a table the file lacks: reported, and the
        // page is still made.
        dialogs->clear();
        run(QStringLiteral("DROP TABLE CoreData"));
        chooseSheet(w, QStringLiteral("Compact"));
        QCOMPARE(dialogs->texts(), QStringList{"Could not read the Ann, North record in CoreData.\n\n" +
                                               QmTest::lacksLayoutCause()});
        QVERIFY(readFile(w->shownPageFile()).contains(QStringLiteral("generic compact")));
    }

    // What a page is made without is told once, with its cause, and the
    // page is shown, or saved, all the same.
    void whatThePageLeavesOutIsTold() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        for (const char *title : {"Diary", "Notes"})
            run(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES "
                               "('Ann', 'North', ?1, '<journal><sr>hello</sr></journal>')"),
                {QString::fromLatin1(title)});
        addPortrait(QStringLiteral("face"), QSize(60, 40));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(QImage(portraitPath()).size(), QSize(60, 40));

        // Another program takes the database while the page is made.
        const QString before = w->shownPageFile();
        startSheet(w, QStringLiteral("Compact"));
        QVERIFY(w->rendering());
        {
            QmTest::OtherConnection other(characterDB().databaseFile(), QStringLiteral("BEGIN EXCLUSIVE;"));
            QVERIFY2(other.ok(), qPrintable(other.error()));
            settle(w);
        }
        QCOMPARE(dialogs->texts(),
                 (QStringList{
                     "Could not read the Ann, North record in CoreData.\n\n" + QmTest::InUseCause,
                     "The sheet leaves out the portrait, which could not be read (database is locked)."}));
        QCOMPARE(dialogs->requests().last().parent.data(), w);
        QVERIFY(w->shownPageFile() != before);
        QCOMPARE(w->CharHTMLViewer()->title(), QStringLiteral("generic compact"));
        QCOMPARE(QImage(portraitPath()).size(), QSize(1, 1));

        // Tables that cannot be read: one message for both.
        dialogs->clear();
        run(QStringLiteral("DROP TABLE Journals"));
        run(QStringLiteral("DROP TABLE Images"));
        w->JournalsToggleButton()->click();
        settle(w);
        QCOMPARE(dialogs->texts(),
                 QStringList{"The sheet leaves out the journals, which could not be read (no such table: "
                             "Journals) and the portrait, which could not be read (no such table: Images)."});
        QVERIFY(readFile(w->shownPageFile()).contains(QStringLiteral("Strength=12")));
        QCOMPARE(w->CharHTMLViewer()->title(), QStringLiteral("generic compact"));

        // An exported page says so too, once the file is written.
        const QString saved = exportPage(w, *dialogs, QStringLiteral("left-out.html"));
        QVERIFY(readFile(saved).contains(QStringLiteral("Strength=12")));
        QCOMPARE(dialogs->texts().size(), 2); // the save dialog's and this
        QVERIFY(dialogs->texts().last().startsWith(QStringLiteral("The sheet leaves out the journals")));
    }

    void noSheetMeansNothingHappens() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        w->ExportHTMLButton()->click();
        settle(w);
        w->JournalsToggleButton()->click();
        settle(w);
        w->ViewChAsHTML();
        settle(w);
        QVERIFY(w->includesJournals());
        QCOMPARE(dialogs->requests().size(), 0);
        QVERIFY(w->shownPageFile().isEmpty());
        QVERIFY(!QFile::exists(portraitPath()));
    }

    void aRemovedPreferredSheetIsAnXmlError() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Gone"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QCOMPARE(dialogs->texts().size(), 1);
        QVERIFY(dialogs->texts().first().startsWith(QStringLiteral("XML error ")));
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::MessageSheet);
        QCOMPARE(dialogs->requests().first().parent.data(), w);
        // Its messages, read in the box's details, say whose they are.
        QCOMPARE(dialogs->requests().first().explanation, QStringLiteral("From the style sheet Gone."));
        QVERIFY(w->shownPageFile().isEmpty());
        QVERIFY(!w->reloadPending());
    }

    // A sheet that runs too long is stopped at its deadline and stores
    // nothing; the window is usable afterwards.
    void aSheetThatRunsTooLongIsStopped() {
        QCOMPARE(ChSheetWindow::renderBudget(), 10000);
        ChSheetWindow *w = openWithALongSheet();
        Dialogs::ScriptedScope dialogs;
        const QString shown = w->shownPageFile();
        QFile::remove(portraitPath());
        const QStringList files = temporaryFiles();

        ChSheetWindow::setRenderBudget(ShortBudgetMs);
        startSheet(w, QStringLiteral("Forever"));
        QVERIFY(w->rendering());
        settle(w);
        QCOMPARE(dialogs->texts(), QStringList{"The style sheet Forever took too long and was stopped."});
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::MessageSheet);
        QCOMPARE(dialogs->requests().first().parent.data(), w);
        QCOMPARE(value(QStringLiteral("SELECT PrefChSheet FROM CoreData")), QStringLiteral("Plain"));
        QCOMPARE(w->shownPageFile(), shown);
        QCOMPARE(temporaryFiles(), files);
        QVERIFY(!QFile::exists(portraitPath()));
        // Its thread has ended too.
        QVERIFY(WaitForSheetPages(60000));

        dialogs->clear();
        ChSheetWindow::setRenderBudget(ChSheetWindow::RenderBudgetMs);
        chooseSheet(w, QStringLiteral("Compact"));
        QCOMPARE(dialogs->requests().size(), 0);
        QVERIFY(readFile(w->shownPageFile()).contains(QStringLiteral("generic compact")));
        QCOMPARE(value(QStringLiteral("SELECT PrefChSheet FROM CoreData")), QStringLiteral("Compact"));
    }

    // A page still being made leaves the window usable, and is stopped when
    // another is asked for or the window closes; nothing of it is stored or
    // told, then or later.
    void replacingOrClosingStopsARender() {
        ChSheetWindow *w = openWithALongSheet();
        Dialogs::ScriptedScope dialogs;
        startSheet(w, QStringLiteral("Forever"));
        QVERIFY(w->rendering());
        PaintCounter paints(w->centralWidget());
        w->centralWidget()->update();
        QTRY_VERIFY_WITH_TIMEOUT(paints.count > 0, QmTest::HangGuardMs);
        QVERIFY(w->rendering());
        chooseSheet(w, QStringLiteral("Compact"));
        QVERIFY(readFile(w->shownPageFile()).contains(QStringLiteral("generic compact")));
        QVERIFY(WaitForSheetPages(60000));

        // A page replaced before its deadline: a later one of the same
        // budget, stopped at its own deadline, is the only one told.
        ChSheetWindow::setRenderBudget(ShortBudgetMs);
        startSheet(w, QStringLiteral("Forever"));
        startSheet(w, QStringLiteral("Forever"));
        settle(w);
        QCOMPARE(dialogs->texts(), QStringList{"The style sheet Forever took too long and was stopped."});

        dialogs->clear();
        // What the window showed goes with it, and nothing is added.
        QStringList files = temporaryFiles();
        files.removeAll(QFileInfo(w->shownPageFile()).fileName());
        files.removeAll(PortraitFileName);
        startSheet(w, QStringLiteral("Forever"));
        QPointer<ChSheetWindow> guard(w);
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), QmTest::HangGuardMs);
        QVERIFY(WaitForSheetPages(60000));
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(value(QStringLiteral("SELECT PrefChSheet FROM CoreData")), QStringLiteral("Compact"));
        QCOMPARE(temporaryFiles(), files);
    }

    // A page too large or too hard for the view is not shown: what it holds
    // and the limit are told, and nothing of it is written. Exported, it is
    // saved whole. A page at the limits is shown. So in any encoding: a page
    // of UTF-16 counts as its text, as one of UTF-8 does.
    void aPageTooCostlyToShowIsRefused_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QString>("xsl");
        QTest::addColumn<QString>("message"); // empty: shown
        for (const QByteArray &encoding : {QByteArray("UTF-8"), QByteArray("UTF-16")})
            addCostlyPageRows(encoding);
    }
    void aPageTooCostlyToShowIsRefused() {
        QFETCH(QString, xsl);
        QFETCH(QString, message);
        QFETCH(QByteArray, encoding);
        run(QStringLiteral(
                "INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Costly', 'Generic', ?1)"),
            {xsl});
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        const QString shown = w->shownPageFile();
        const QStringList files = temporaryFiles();

        chooseSheet(w, QStringLiteral("Costly"));
        if (message.isEmpty()) {
            QCOMPARE(dialogs->requests().size(), 0);
            QVERIFY(w->shownPageFile() != shown);
            QVERIFY(showsFile(w->CharHTMLViewer(), w->shownPageFile()));
            QVERIFY(readFile(w->shownPageFile()).startsWith(QStringLiteral("<html><body><b>")));
            return;
        }
        QCOMPARE(dialogs->texts(), QStringList{message});
        QCOMPARE(dialogs->requests().first().parent.data(), w);
        QCOMPARE(w->shownPageFile(), shown);
        QCOMPARE(temporaryFiles(), files);
        QCOMPARE(w->CharHTMLViewer()->title(), QStringLiteral("generic plain"));

        const QString target = exportPage(w, *dialogs, QStringLiteral("costly.html"));
        QCOMPARE(dialogs->requests().size(), 1); // the save dialog alone
        const QString saved = readFile(target, encoding);
        QVERIFY(saved.size() > 50'000);
        QVERIFY(saved.trimmed().endsWith(QStringLiteral("</body></html>")));
    }

    // Why a page's process made no page is told in the user's words, with
    // what to do: not as an XML error, not by a signal's number, and never
    // blamed on the sheet when the program does not answer.
    void pageProcessTroublesAreToldInWords_data() {
        QTest::addColumn<QByteArray>("script"); // empty: no program at all
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("answers"); // ends by itself, without the window's deadline
        QTest::addColumn<QString>("message");
        const QString notMade =
            QStringLiteral("The page could not be made: the program that makes sheet pages");
        QTest::newRow("missing") << QByteArray() << true << true
                                 << notMade +
                                        QStringLiteral(" is missing: it is not at %1. The installation "
                                                       "of Quillmoor is incomplete: reinstall Quillmoor.");
        QTest::newRow("killed") << QByteArray("#!/bin/sh\nkill -9 $$\n") << true << true
                                << notMade +
                                       QStringLiteral(" stopped unexpectedly, perhaps because the computer "
                                                      "ran short of memory. Try again.");
        QTest::newRow("out of memory where it could not answer")
            << QByteArray("#!/bin/sh\nexit 3\n") << true << true
            << QStringLiteral(
                   "The style sheet Compact needed more memory than the 512 MB a page may use, and "
                   "was stopped.");
        QTest::newRow("silent") << QByteArray("#!/bin/sh\nexec sleep 600\n") << true << false
                                << notMade +
                                       QStringLiteral(" did not answer, and was stopped. Try again. If this "
                                                      "happens again, reinstall Quillmoor.");
        QTest::newRow("cannot be started")
            << QByteArray("#!/bin/sh\n") << false << true
            << notMade + QStringLiteral(" could not be started (%1: Permission denied). The installation of "
                                        "Quillmoor may be damaged: reinstall Quillmoor.");
    }
    void pageProcessTroublesAreToldInWords() {
        QFETCH(QByteArray, script);
        QFETCH(bool, executable);
        QFETCH(bool, answers);
        QFETCH(QString, message);
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        ChSheetWindow *w = open();
        const QString shown = w->shownPageFile();
        FakeClock clock;
        Dialogs::ScriptedScope dialogs;
        const QString program = SheetWorkerProgram();
        const auto restore = qScopeGuard([program] { SetSheetWorkerProgram(program); });
        const QString standIn =
            script.isEmpty() ? QDir(QmTest::homeFolder()).filePath(QStringLiteral("gone/quillmoor-sheet"))
                             : standInProgram(QStringLiteral("stand-in"), script, executable);
        QVERIFY(!standIn.isEmpty());
        SetSheetWorkerProgram(standIn);
        endPageProcesses();

        startSheet(w, QStringLiteral("Compact"));
        // A program that does not answer is given the window's budget.
        if (!answers) {
            QTRY_COMPARE_WITH_TIMEOUT(clock.pending(), 1, QmTest::HangGuardMs);
            clock.advance(ChSheetWindow::RenderBudgetMs);
        }
        settle(w);
        QCOMPARE(dialogs->texts(),
                 QStringList{message.contains(QLatin1String("%1")) ? message.arg(standIn) : message});
        QCOMPARE(dialogs->requests().first().parent.data(), w);
        QCOMPARE(w->shownPageFile(), shown);

        // With the program back, the window makes its pages again.
        SetSheetWorkerProgram(program);
        dialogs->clear();
        chooseSheet(w, QStringLiteral("Compact"));
        QCOMPARE(dialogs->requests().size(), 0);
        QVERIFY(readFile(w->shownPageFile()).contains(QStringLiteral("generic compact")));
    }

    // Pages wait while SheetWorkersAtOnce others are made; a page's budget
    // counts its own work, not that wait, however long, and the window says
    // that it waits. Ten windows wait far past the budget behind two pages
    // that hold both processes, and then are all shown; a page's own work
    // is still bounded.
    void pagesWaitingForOtherSheetsAreNotBlamed() {
        QCOMPARE(SheetWorkersAtOnce, 2);
        run(QStringLiteral(
                "INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Forever', 'Generic', ?1)"),
            {QString::fromLatin1(kExponentialSheet)});
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        FakeClock clock;
        Dialogs::ScriptedScope dialogs;
        QList<std::shared_ptr<XslStop>> holding;
        QList<QFuture<SheetPage>> held;
        for (int i = 0; i < SheetWorkersAtOnce; ++i) {
            holding << std::make_shared<XslStop>();
            held << StartSheetPage(
                {QString::fromLatin1(kExponentialSheet), XmlDocument::parse(QStringLiteral("<c/>"))},
                holding.last());
        }
        const auto release = qScopeGuard([&holding] {
            for (const auto &stop : holding)
                stop->request();
        });
        for (const auto &stop : holding)
            QTRY_VERIFY_WITH_TIMEOUT(stop->transforming(), QmTest::HangGuardMs);

        QList<ChSheetWindow *> windows;
        for (int i = 0; i < 10; ++i) {
            windows << ChSheetWindow::OpenForCharacter(nullptr, kAnn);
            m_windows << windows.last();
        }
        for (ChSheetWindow *w : windows) {
            QTRY_VERIFY_WITH_TIMEOUT(w->isWaitingForOtherSheets(), QmTest::HangGuardMs);
            const auto *note = w->findChild<QLabel *>(QStringLiteral("WaitingNote"));
            QVERIFY(note && note->isVisible());
            QCOMPARE(note->text(), QStringLiteral("Waiting for other sheets to be made first…"));
        }
        // No budget runs while they wait, however long.
        QCOMPARE(clock.pending(), 0);
        clock.advance(3 * ChSheetWindow::RenderBudgetMs);
        for (const auto &stop : holding)
            stop->request();
        for (QFuture<SheetPage> &page : held) {
            page.waitForFinished();
            QVERIFY(page.result().stopped);
        }
        for (ChSheetWindow *w : windows) {
            settle(w);
            QVERIFY(!w->isWaitingForOtherSheets());
            QVERIFY(readFile(w->shownPageFile()).contains(QStringLiteral("generic plain")));
        }
        QCOMPARE(dialogs->requests().size(), 0);

        // The budget counts from the page's own work on: the deadline to
        // begin it, then the sheet's own.
        clock.advance(ChSheetWindow::RenderBudgetMs); // what is left of the pages above
        QCOMPARE(clock.pending(), 0);
        ChSheetWindow *w = windows.first();
        startSheet(w, QStringLiteral("Forever"));
        QTRY_COMPARE_WITH_TIMEOUT(clock.pending(), 2, QmTest::HangGuardMs);
        QVERIFY(!w->isWaitingForOtherSheets());
        clock.advance(ChSheetWindow::RenderBudgetMs - 1);
        QVERIFY(w->rendering());
        clock.advance(1);
        settle(w);
        QCOMPARE(dialogs->texts(), QStringList{"The style sheet Forever took too long and was stopped."});
    }

    // Every page reads in the window as its sheet wrote it, and so does its
    // exported file in a browser (the view's own engine, given the file as
    // a browser opens one: HTML that says its charset itself): its text,
    // and its portrait where it shows one. Generated over encodings a
    // browser reads and those it cannot, stateful ones and a name no one
    // knows, each output method, with a head and without. The exported file
    // is in the sheet's encoding where browsers read it, else in UTF-8.
    void everyPageReadsAsItsSheetWroteIt() {
        struct Encoding {
            QByteArray name;
            QByteArray file; // the exported file's encoding
        };
        const QList<Encoding> encodings{{"UTF-8", "UTF-8"},
                                        {"", "UTF-8"},
                                        {"no-such-encoding", "UTF-8"},
                                        {"UTF-16LE", "UTF-16LE"},
                                        {"UTF-16BE", "UTF-16BE"},
                                        {"UTF-32", "UTF-8"},
                                        {"IBM037", "UTF-8"},
                                        {"UTF-7", "UTF-8"},
                                        {"HZ-GB-2312", "UTF-8"},
                                        {"Shift_JIS", "Shift_JIS"},
                                        {"ISO-2022-JP", "ISO-2022-JP"}};
        // A text in Latin letters alone is what a browser left to guess its
        // encoding takes most often for another.
        const QString mixed = QStringLiteral("Caf\u00e9 \u65e5\u672c \u00fc 1 < 2 & 3");
        const QString latin = QStringLiteral("Caf\u00e9 \u00fc 1 < 2 & 3");
        struct Case {
            QString sheet;
            QString text;
            QString row;
            QByteArray file;
            bool pictured;
        };
        QList<Case> cases;
        for (const Encoding &encoding : encodings)
            for (const char *name : {"html", "xml", "text"})
                for (const bool head : {true, false}) {
                    const QString method = QString::fromLatin1(name);
                    const bool markup = method != QLatin1String("text");
                    if (!markup && !head)
                        continue; // a text page has no markup
                    const QString &text = head && markup ? mixed : latin;
                    const QString output = encoding.name.isEmpty()
                                               ? QStringLiteral("<xsl:output method=\"%1\"/>").arg(method)
                                               : QStringLiteral("<xsl:output method=\"%1\" encoding=\"%2\"/>")
                                                     .arg(method, QString::fromLatin1(encoding.name));
                    const QString page =
                        markup ? QStringLiteral("<html>") +
                                     (head ? QStringLiteral("<head><title>t</title></head>") : QString()) +
                                     QStringLiteral("<body><p>") + text.toHtmlEscaped() +
                                     QStringLiteral("</p><img src=\"portrait.png\"/></body></html>")
                               : QStringLiteral("<xsl:text>") + text.toHtmlEscaped() +
                                     QStringLiteral("</xsl:text>");
                    const Case made{.sheet = QStringLiteral("Case %1").arg(cases.size()),
                                    .text = text,
                                    .row =
                                        QStringLiteral("%1, %2, %3")
                                            .arg(QString::fromLatin1(encoding.name), method,
                                                 head ? QStringLiteral("head") : QStringLiteral("no head")),
                                    .file = encoding.file,
                                    .pictured = markup};
                    run(QStringLiteral("INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES (?1, "
                                       "'Generic', ?2)"),
                        {made.sheet, QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                                                    "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">") +
                                         output + QStringLiteral("<xsl:template match=\"/\">") + page +
                                         QStringLiteral("</xsl:template></xsl:stylesheet>")});
                    cases.append(made);
                }
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        addPortrait(QStringLiteral("face"), QSize(60, 40));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        HtmlView browser;
        browser.resize(400, 300);
        browser.show();
        QSignalSpy opened(&browser, &HtmlView::pageLoaded);
        // The text a view shows and the width of its first picture (-1: none).
        const auto seen = [](QWebEngineView *view) {
            const QVariantList both =
                pageValue(view,
                          QStringLiteral("[document.body ? document.body.innerText : '',"
                                         " document.images.length ? document.images[0].naturalWidth : -1]"))
                    .toList();
            return both.value(0).toString().trimmed() + QStringLiteral(" | ") + both.value(1).toString();
        };
        for (const Case &one : std::as_const(cases)) {
            const QString expected = one.text + QStringLiteral(" | ") +
                                     (one.pictured ? QStringLiteral("60") : QStringLiteral("-1"));
            dialogs->clear();
            w->StyleSheetButton_Action(one.sheet);
            settle(w);
            QVERIFY2(dialogs->requests().isEmpty(),
                     qPrintable(one.row + QStringLiteral(": ") + dialogs->texts().join(QLatin1Char('\n'))));
            QVERIFY2(seen(w->CharHTMLViewer()) == expected,
                     qPrintable(one.row + QStringLiteral(": ") + seen(w->CharHTMLViewer())));

            const QString saved = exportPage(w, *dialogs, QStringLiteral("case.html"));
            QVERIFY2(dialogs->requests().size() == 1, qPrintable(one.row));
            const int before = int(opened.count());
            browser.loadFile(saved);
            QTRY_VERIFY_WITH_TIMEOUT(opened.count() > before, QmTest::HangGuardMs);
            QVERIFY2(seen(&browser) == expected, qPrintable(one.row + QStringLiteral(": ") + seen(&browser)));
            // In the encoding expected, which says so at once.
            QFile file(saved);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QStringDecoder decode(one.file.constData());
            const QString read = decode(bytes);
            QVERIFY2(!decode.hasError() && read.contains(QStringLiteral("Caf")), qPrintable(one.row));
            if (one.file.startsWith("UTF"))
                QVERIFY2(bytes.startsWith(QByteArray(QStringEncoder(one.file.constData())(u"\ufeff"))),
                         qPrintable(one.row));
        }
    }

    // A page in any encoding is shown and exported as it declares, its
    // portrait carried inside the export, and each picture of the portrait
    // exported at the size the window shows it, also one given a width
    // alone.
    void pagesExportWithTheirPortraitAsShown_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("UTF-8") << QByteArray("UTF-8");
        QTest::newRow("UTF-16") << QByteArray("UTF-16");
    }
    void pagesExportWithTheirPortraitAsShown() {
        QFETCH(QByteArray, encoding);
        run(QStringLiteral(
                "INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Pictured', 'Generic', ?1)"),
            {QStringLiteral(
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                 "<xsl:output method=\"html\" encoding=\"%1\"/><xsl:template match=\"/\"><html><head>"
                 "<title>pictured \u00e9</title></head><body><img src=\"portrait.png\" width=\"40\"/>"
                 "<p>caf\u00e9</p><img src=\"portrait.png\" height=\"60\"/><img src=\"portrait.png\"/>"
                 "</body></html></xsl:template></xsl:stylesheet>")
                 .arg(QString::fromLatin1(encoding))});
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Pictured"));
        addPortrait(QStringLiteral("face"), QSize(600, 450));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(w->CharHTMLViewer()->title(), QStringLiteral("pictured \u00e9"));
        const auto sizes = [](QWebEngineView *view) {
            return pageValue(view,
                             QStringLiteral("Array.from(document.images).map(function (i) {"
                                            " var r = i.getBoundingClientRect(); return r.width + 'x' + "
                                            "r.height; })"))
                .toStringList();
        };
        const QStringList shown = sizes(w->CharHTMLViewer());
        QCOMPARE(shown, (QStringList{"40x30", "80x60", "300x225"}));

        const QString saved = exportPage(w, *dialogs, QStringLiteral("pictured.html"));
        QCOMPARE(dialogs->requests().size(), 1); // the save dialog alone
        const QString text = readFile(saved, encoding);
        QVERIFY(text.contains(QStringLiteral("caf\u00e9")));
        QVERIFY(!text.contains(QStringLiteral("portrait.png")));
        QCOMPARE(text.count(QStringLiteral("data:image/png;base64,")), 1);
        QVERIFY(QFile::remove(portraitPath()));

        HtmlView view;
        view.resize(600, 500);
        view.show();
        QSignalSpy loaded(&view, &HtmlView::pageLoaded);
        view.loadFile(saved);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, QmTest::HangGuardMs);
        QCOMPARE(view.title(), QStringLiteral("pictured \u00e9"));
        QCOMPARE(sizes(&view), shown);
        // Each shows the portrait.
        QVariant painted;
        view.page()->runJavaScript(
            QStringLiteral("Array.from(document.images).map(function (i) {"
                           " return getComputedStyle(i).backgroundImage.substring(0, 27); })"),
            QWebEngineScript::ApplicationWorld, [&painted](const QVariant &v) { painted = v; });
        QTRY_VERIFY_WITH_TIMEOUT(painted.isValid(), QmTest::HangGuardMs);
        QCOMPARE(painted.toStringList(), QStringList(3, QStringLiteral("url(\"data:image/png;base64,")));
    }

    void journalsGoInAndOut() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        for (const char *title : {"Diary", "Notes & more"})
            run(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES "
                               "('Ann', 'North', ?1, "
                               "'<journal><sr s=\"12\" f=\"Arial\">hello</sr></journal>')"),
                {QString::fromLatin1(title)});
        run(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES ('Bob', "
                           "'North', 'Other', '<journal/>')"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QVERIFY(!readFile(w->shownPageFile()).contains(QStringLiteral("<h2>")));
        w->JournalsToggleButton()->click();
        settle(w);
        QVERIFY(w->includesJournals());
        const QString with = readFile(w->shownPageFile());
        QVERIFY(with.indexOf(QStringLiteral("<h2>Diary</h2>")) > with.lastIndexOf(QStringLiteral("Sword=")));
        QVERIFY(with.indexOf(QStringLiteral("<h2>Notes &amp; more</h2>")) >
                with.indexOf(QStringLiteral("<h2>Diary</h2>")));
        QVERIFY(!with.contains(QStringLiteral("Other")));
        w->JournalsToggleButton()->click();
        settle(w);
        QVERIFY(!w->includesJournals());
        QVERIFY(!readFile(w->shownPageFile()).contains(QStringLiteral("<h2>")));
        QCOMPARE(dialogs->requests().size(), 0);

        // A journal that cannot be read stops the rendering.
        run(QStringLiteral("INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES ('Ann', "
                           "'North', 'Bad', '<journal><sr>')"));
        const QString shown = w->shownPageFile();
        w->JournalsToggleButton()->click();
        settle(w);
        QCOMPARE(dialogs->texts().size(), 1);
        QVERIFY(dialogs->texts().first().startsWith(QStringLiteral("XML error ")));
        QCOMPARE(w->shownPageFile(), shown);
    }

    void exportWritesThePageWhereChosen() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        QDir desk(QmTest::homeFolder());
        const QString target = desk.filePath(QStringLiteral("ann.html"));
        QFile::remove(target);
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        const QString shown = w->shownPageFile();
        QFile::remove(portraitPath());
        run(QStringLiteral("UPDATE CoreData SET PrefChSheet = 'x'"));

        // Cancelled: the preference is stored, nothing else, no message.
        w->ExportHTMLButton()->click();
        settle(w);
        QCOMPARE(dialogs->requests().size(), 1);
        const Dialogs::Request ask = dialogs->requests().first();
        QCOMPARE(ask.kind, Dialogs::Request::SaveFile);
        QCOMPARE(ask.fileTypes, QStringLiteral("text/html"));
        QCOMPARE(ask.suggestedName, QStringLiteral("Ann"));
        QCOMPARE(value(QStringLiteral("SELECT PrefChSheet FROM CoreData")), QStringLiteral("Plain"));
        QVERIFY(!QFile::exists(portraitPath()));

        dialogs->clear();
        dialogs->queue(target);
        w->ExportHTMLButton()->click();
        settle(w);
        QCOMPARE(dialogs->requests().size(), 1);
        // The page as shown, carrying its portrait in the one place it names it.
        const QString exported = readFile(target);
        QCOMPARE(QString(exported).replace(
                     QRegularExpression(QStringLiteral("data:image/png;base64,[A-Za-z0-9+/=]+")),
                     QStringLiteral("portrait.png")),
                 readFile(shown));
        QVERIFY(exported.contains(QStringLiteral("<img src=\"data:image/png;base64,")));
        QVERIFY(!QFile::exists(desk.filePath(QStringLiteral("portrait.png"))));
        QVERIFY(QFile::exists(portraitPath()));
        QCOMPARE(w->shownPageFile(), shown);

        // A name typed without an extension gets the page's.
        dialogs->clear();
        dialogs->queue(desk.filePath(QStringLiteral("kerr")));
        w->ExportHTML();
        settle(w);
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(readFile(desk.filePath(QStringLiteral("kerr.html"))), exported);
        QVERIFY(!QFile::exists(desk.filePath(QStringLiteral("kerr"))));

        // A file that cannot be written is reported.
        dialogs->clear();
        dialogs->queue(desk.filePath(QStringLiteral("no/such/folder.html")));
        w->ExportHTML();
        settle(w);
        QCOMPARE(dialogs->texts().last(), QStringLiteral("Could not write to file."));
    }

    // The exported page shows its portrait wherever it is moved, also once
    // the temporary folder's copy is gone: as an image and as a background,
    // however often it refers to it, while the file carries it once.
    void exportedPageShowsItsPortraitAnywhere() {
        run(QStringLiteral(
                "INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Gallery', 'Generic', ?1)"),
            {QStringLiteral(
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                 "<xsl:output method=\"html\" encoding=\"UTF-8\"/><xsl:template match=\"/\"><html><head>"
                 "<title>gallery</title></head><body>") +
             QStringLiteral("<img src=\"portrait.png\"/>").repeated(1000) +
             QStringLiteral("<div style=\"background: url('portrait.png'); width: 30px; height: 40px\"/>")
                 .repeated(1000) +
             QStringLiteral("</body></html></xsl:template></xsl:stylesheet>")});
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Gallery"));
        run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES "
                           "('Ann', 'North', 'face', 1, ?1)"),
            {png(QSize(600, 400))});
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        const qint64 shown = QFileInfo(w->shownPageFile()).size();
        const qint64 portrait = QFileInfo(portraitPath()).size();
        QDir home(QmTest::homeFolder());
        const QString saved = exportPage(w, *dialogs, QStringLiteral("ann.html"));
        QCOMPARE(dialogs->requests().size(), 1); // the save dialog alone
        // A third larger as base64, and stand-ins of about a hundred bytes in
        // place of the name.
        QVERIFY2(QFileInfo(saved).size() < shown + portrait * 4 / 3 + 2000 * 112 + 1000,
                 qPrintable(QStringLiteral("%1 of a page of %2 and a portrait of %3")
                                .arg(QFileInfo(saved).size())
                                .arg(shown)
                                .arg(portrait)));
        QVERIFY(home.mkpath(QStringLiteral("elsewhere")));
        const QString moved = home.filePath(QStringLiteral("elsewhere/ann.html"));
        QFile::remove(moved);
        QVERIFY(QFile::rename(saved, moved));
        QVERIFY(QFile::remove(portraitPath()));

        HtmlView view;
        view.resize(400, 300);
        view.show();
        QSignalSpy loaded(&view, &HtmlView::pageLoaded);
        view.loadFile(moved);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, QmTest::HangGuardMs);
        QVERIFY(loaded.first().at(1).toBool());
        // The last image as laid out, at the portrait's size, and the last
        // background as the portrait's PNG.
        QVariant seen;
        view.page()->runJavaScript(
            QStringLiteral("var i = document.images[999].getBoundingClientRect();"
                           "var d = document.getElementsByTagName('div');"
                           "[i.width, i.height, d.length,"
                           " getComputedStyle(d[999]).backgroundImage.substring(0, 27)]"),
            QWebEngineScript::ApplicationWorld, [&seen](const QVariant &v) { seen = v; });
        QTRY_VERIFY_WITH_TIMEOUT(seen.isValid(), QmTest::HangGuardMs);
        QCOMPARE(seen.toList(),
                 QVariantList({300, 200, 1000, QStringLiteral("url(\"data:image/png;base64,")}));
    }

    void quickEditLoadsTheValue_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Strength") << QStringLiteral("12");
        QTest::newRow("tally") << QStringLiteral("Wounds") << QStringLiteral("3");
        QTest::newRow("negative tally") << QStringLiteral("Debt") << QStringLiteral("-2");
        QTest::newRow("empty tally") << QStringLiteral("Empty Tally") << QString();
        QTest::newRow("empty plain") << QStringLiteral("Notes") << QString();
        QTest::newRow("quotes") << QStringLiteral("It's \"odd\"") << QStringLiteral("rope");
        QTest::newRow("renamed") << QStringLiteral("Sword") << QStringLiteral("sharp");
    }
    void quickEditLoadsTheValue() {
        QFETCH(QString, entry);
        QFETCH(QString, shown);
        addCharacter(kAnn, QString::fromLatin1(kCharacter));
        ChSheetWindow *w = open();
        w->QEField()->setText(QStringLiteral("typed"));
        chooseEntry(w, entry);
        QCOMPARE(w->QEField()->text(), shown);
    }

    void quickEditSavesAndRenders_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("tally zero") << QStringLiteral("Wounds") << QStringLiteral("0") << QString();
        QTest::newRow("tally four") << QStringLiteral("Wounds") << QStringLiteral("4")
                                    << QStringLiteral("||||");
        QTest::newRow("tally negative")
            << QStringLiteral("Debt") << QStringLiteral("-2") << QStringLiteral("-||");
        QTest::newRow("plain into empty")
            << QStringLiteral("Notes") << QStringLiteral("a b") << QStringLiteral("a b");
        QTest::newRow("quotes") << QStringLiteral("It's \"odd\"") << QStringLiteral("<x>")
                                << QStringLiteral("<x>");
        // Longer than a line field takes unless told otherwise.
        QTest::newRow("40,000 characters") << QStringLiteral("Notes") << QString(40000, QLatin1Char('z'))
                                           << QString(40000, QLatin1Char('z'));
    }
    void quickEditSavesAndRenders() {
        QFETCH(QString, entry);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        const QString before = w->shownPageFile();
        chooseEntry(w, entry);
        w->QEField()->setText(typed);
        QTest::keyClick(w->QEField(), Qt::Key_Return); // presses Save
        settle(w);
        QCOMPARE(dialogs->requests().size(), 0);
        const XmlDocument saved = XmlDocument::parse(
            value(QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = 'Ann'")));
        const QList<XmlNode> data = saved.xpath(QStringLiteral("//data[@name=%1]").arg(XPathLiteral(entry)));
        QCOMPARE(data.size(), 1);
        QCOMPARE(data.first().textContent(), stored);
        QCOMPARE(w->QEField()->text(), typed);
        QVERIFY(w->shownPageFile() != before);
        QString line = entry + QLatin1Char('=') + stored;
        line.replace(QLatin1Char('<'), QStringLiteral("&lt;"))
            .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
        QVERIFY2(readFile(w->shownPageFile()).contains(line), qPrintable(line));
        // Other entries are stored as they were.
        QCOMPARE(saved.xpath(QStringLiteral("//data[@name='Strength']")).first().textContent(),
                 QStringLiteral("12"));
    }

    // A quick edit whose save failed at its commit, saved again with the
    // same value: the value is stored, though the window's document held
    // it already.
    void quickEditSavedAgainAfterAFailedSave() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        chooseEntry(w, QStringLiteral("Notes"));
        w->QEField()->setText(QStringLiteral("brave"));
        characterDB().setFaultPoint(QRegularExpression(QStringLiteral("^COMMIT")));
        w->SaveButton()->click();
        characterDB().setFaultPoint({});
        settle(w);
        QVERIFY(dialogs->texts().contains(QStringLiteral("Could not update the database.")));
        const QString stored = QStringLiteral("string(//data[@name='Notes'])");
        const auto storedNotes = [&] {
            return XmlDocument::parse(value(QStringLiteral("SELECT XMLData FROM CharacterData")))
                .xpathString(stored);
        };
        QCOMPARE(storedNotes(), QString());

        const qsizetype asked = dialogs->requests().size();
        w->SaveButton()->click();
        settle(w);
        QCOMPARE(dialogs->requests().size(), asked);
        QCOMPARE(storedNotes(), QStringLiteral("brave"));
    }

    // Of two entries of one name, the field shows the one a save writes.
    void quickEditAddressesTheFirstEntryOfAName() {
        addCharacter(kAnn, QStringLiteral("<character><datablock name=\"S\"><data name=\"Skill\" "
                                          "quickedit=\"y\"/><data name=\"Skill\" quickedit=\"y\">Sword</data>"
                                          "</datablock></character>"));
        ChSheetWindow *w = open();
        QCOMPARE(w->QuickEditPopup()->count(), 2);
        chooseEntry(w, QStringLiteral("Skill"));
        QCOMPARE(w->QEField()->text(), QString());
        w->QEField()->setText(QStringLiteral("Bow"));
        w->SaveButton()->click();
        settle(w);
        QStringList values;
        for (const XmlNode &entry : w->character.xpath(QStringLiteral("//data")))
            values << entry.textContent();
        QCOMPARE(values, (QStringList{"Bow", "Sword"}));
        chooseEntry(w, QStringLiteral("Skill"));
        QCOMPARE(w->QEField()->text(), QStringLiteral("Bow"));
    }

    // Two data blocks of one name: each entry is offered once and saved in
    // its own block; nothing else in the document changes.
    void quickEditInRepeatedBlocks() {
        const QString block =
            QStringLiteral("<datablock name=\"A\"><data name=\"%1\" quickedit=\"y\">%2</data>"
                           "</datablock>");
        const QString document = "<character>" + block.arg("x", "1") + block.arg("y", "2") + "</character>";
        addCharacter(kAnn, document);
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QCOMPARE(popupRows(w->QuickEditPopup()), (QStringList{"x", "y"}));
        chooseEntry(w, QStringLiteral("y"));
        QCOMPARE(w->QEField()->text(), QStringLiteral("2"));
        w->QEField()->setText(QStringLiteral("3"));
        w->SaveButton()->click();
        settle(w);
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(
            XmlDocument::parse(value(QStringLiteral("SELECT XMLData FROM CharacterData"))).root().toString(),
            "<character>" + block.arg("x", "1") + block.arg("y", "3") + "</character>");
    }

    void quickEditRefusals() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        const QString stored = value(QStringLiteral("SELECT XMLData FROM CharacterData"));

        // Nothing chosen: Save, Return and File > Save do nothing.
        w->QEField()->setText(QStringLiteral("5"));
        w->SaveButton()->click();
        settle(w);
        QVERIFY(w->_FileSave_Action());
        QCOMPARE(dialogs->requests().size(), 0);
        QCOMPARE(value(QStringLiteral("SELECT XMLData FROM CharacterData")), stored);

        // Saved with no sheet chosen: stored, nothing rendered.
        chooseEntry(w, QStringLiteral("Strength"));
        w->QEField()->setText(QStringLiteral("13"));
        w->SaveButton()->click();
        settle(w);
        QVERIFY(value(QStringLiteral("SELECT XMLData FROM CharacterData")).contains(QStringLiteral(">13<")));
        QVERIFY(w->shownPageFile().isEmpty());

        // No entry of that name left in the document.
        w->character.xpath(QStringLiteral("//data[@name='Strength']")).first().remove();
        w->SaveButton()->click();
        settle(w);
        QCOMPARE(dialogs->texts(), QStringList{"Could not update the XML data for Ann."});

        // Storing fails: the document keeps the change, the database does not.
        dialogs->clear();
        run(QStringLiteral("DELETE FROM CharacterData"));
        chooseEntry(w, QStringLiteral("Wounds"));
        w->QEField()->setText(QStringLiteral("1"));
        w->SaveButton()->click();
        settle(w);
        QCOMPARE(dialogs->texts(),
                 (QStringList{"No record for Ann, North was found!", "Could not update the database."}));
        QCOMPARE(w->character.xpath(QStringLiteral("//data[@name='Wounds']")).first().textContent(),
                 QStringLiteral("|"));
    }

    // A data entry window beside the sheet saves one entry, then the sheet
    // quick-edits another: both are stored, and the page shows both.
    void quickEditAfterADataEntrySave() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        run(QStringLiteral(
            "INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Fantasy', '<gsystem/>')"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QVERIFY(w);
        QVERIFY(saveInDataEntry(w, QStringLiteral("Strength"), QStringLiteral("30")));

        chooseEntry(w, QStringLiteral("Notes"));
        w->QEField()->setText(QStringLiteral("brave"));
        w->SaveButton()->click();
        settle(w);
        QCOMPARE(dialogs->requests().size(), 0);
        const XmlDocument stored =
            XmlDocument::parse(value(QStringLiteral("SELECT XMLData FROM CharacterData")));
        QCOMPARE(stored.xpathString(QStringLiteral("string(//data[@name='Strength'])")),
                 QStringLiteral("30"));
        QCOMPARE(stored.xpathString(QStringLiteral("string(//data[@name='Notes'])")),
                 QStringLiteral("brave"));
        const QString page = shownText(w->CharHTMLViewer());
        QVERIFY2(page.contains(QStringLiteral("Strength=30")) && page.contains(QStringLiteral("Notes=brave")),
                 qPrintable(page));
        // The field shows the value as now stored.
        chooseEntry(w, QStringLiteral("Strength"));
        QCOMPARE(w->QEField()->text(), QStringLiteral("30"));
    }

    // A quick edit saved as the field shows it, after a data entry window
    // stored a newer value: the newer value stays, and the field and the
    // page show it.
    void quickEditOfAnUntouchedValueKeepsANewerSave() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        run(QStringLiteral(
            "INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Fantasy', '<gsystem/>')"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        chooseEntry(w, QStringLiteral("Strength"));
        QCOMPARE(w->QEField()->text(), QStringLiteral("12"));
        QVERIFY(saveInDataEntry(w, QStringLiteral("Strength"), QStringLiteral("30")));
        const QString stored = value(QStringLiteral("SELECT XMLData FROM CharacterData"));

        for (int again = 0; again < 2; ++again) {
            w->SaveButton()->click();
            settle(w);
            QCOMPARE(value(QStringLiteral("SELECT XMLData FROM CharacterData")), stored);
            QCOMPARE(w->QEField()->text(), QStringLiteral("30"));
        }
        QCOMPARE(dialogs->requests().size(), 0);
        const QString page = shownText(w->CharHTMLViewer());
        QVERIFY2(page.contains(QStringLiteral("Strength=30")), qPrintable(page));
    }

    // A quick edit of an entry that another window deleted meanwhile, or
    // one of several of its name when another program wrote, is refused
    // with a word that says which; nothing is written, and the page
    // shows what is stored.
    void quickEditOfAnEntryDeletedElsewhere_data() {
        QTest::addColumn<bool>("untold"); // the other instance changed too
        QTest::addColumn<QString>("message");
        QTest::newRow("deleted")
            << false
            << "Your change to Skill was not saved: another window of Quillmoor has meanwhile deleted "
               "this entry. The sheet now shows the character as it is stored, and what "
               "you typed is still in the field.";
        QTest::newRow("cannot be placed by its name alone")
            << true
            << "Your change to Skill was not saved: another program, or an import, has meanwhile changed "
               "this character, and Quillmoor cannot tell by the name alone which of its Skill entries this "
               "one is. The sheet now shows the character as it is stored, and what you typed is still in "
               "the field.";
    }
    void quickEditOfAnEntryDeletedElsewhere() {
        QFETCH(bool, untold);
        QFETCH(QString, message);
        addCharacter(kAnn,
                     QStringLiteral("<character><datablock name=\"S\">"
                                    "<data name=\"Skill\" repeatable=\"y\" quickedit=\"y\">Sword</data>"
                                    "<data name=\"Skill\" repeatable=\"y\" quickedit=\"y\">Bow</data>"
                                    "</datablock></character>"),
                     QStringLiteral("Plain"));
        run(QStringLiteral(
            "INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Fantasy', '<gsystem/>')"));
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        CharacterEntry *entry = enterData(w);
        QVERIFY(entry);
        if (untold) {
            // Another program's write: no record tells which instance is which.
            run(QStringLiteral("UPDATE CharacterData SET XMLData = ?1, Revision = Revision + 1"),
                {QStringLiteral("<character><datablock name=\"S\"><data name=\"Skill\" repeatable=\"y\" "
                                "quickedit=\"y\">Lance</data></datablock></character>")});
        } else {
            entry->DataEntryList->setSelectedRow(1); // Sword
            QVERIFY(entry->DeleteButton->isEnabled());
            entry->DeleteButton->click();
        }
        const QString stored = value(QStringLiteral("SELECT XMLData FROM CharacterData"));

        chooseEntry(w, QStringLiteral("Skill"));
        QCOMPARE(w->QEField()->text(), QStringLiteral("Sword"));
        w->QEField()->setText(QStringLiteral("Axe"));
        w->SaveButton()->click();
        settle(w);
        QCOMPARE(dialogs->texts(), QStringList{message});
        QCOMPARE(value(QStringLiteral("SELECT XMLData FROM CharacterData")), stored);
        QCOMPARE(w->QEField()->text(), QStringLiteral("Axe"));
        const QString page = shownText(w->CharHTMLViewer());
        const QString kept = untold ? QStringLiteral("Skill=Lance") : QStringLiteral("Skill=Bow");
        QVERIFY2(page.contains(kept) && !page.contains(QStringLiteral("Sword")), qPrintable(page));
    }

    // The third of four equal instances chosen: its save lands on it past
    // another window's deletion of the first, and its row then names it
    // where it stands now. Once another window deletes it, the save is
    // refused, no row is chosen, and Save again writes nothing.
    void quickEditOfTheThirdOfFourEqualInstances() {
        run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Fantasy', ?1)"),
            {QString::fromLatin1(kWeaponDefinition)});
        addCharacter(kAnn, weapons({"Dagger", "Dagger", "Dagger", "Dagger"}));
        const auto stored = [] {
            return weaponsIn(value(QStringLiteral("SELECT XMLData FROM CharacterData")));
        };
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        QCOMPARE(rowsOf(w->QuickEditPopup(), QStringLiteral("Weapon")).size(), 4);
        chooseEntry(w, QStringLiteral("Weapon"), 2);
        QCOMPARE(w->QEField()->text(), QStringLiteral("Dagger"));
        CharacterEntry *entry = enterData(w);
        QVERIFY(entry);
        const auto deleteIn = [entry](const QString &label) {
            EntryListBox *list = entry->DataEntryList;
            for (int r = 0; r < list->rowCount(); ++r)
                if (list->cell(r, 0) == label)
                    list->setSelectedRow(r);
            QVERIFY(entry->DeleteButton->isEnabled());
            entry->DeleteButton->click();
        };
        deleteIn(QStringLiteral("A"));

        w->QEField()->setText(QStringLiteral("Rapier"));
        w->SaveButton()->click();
        QCOMPARE(stored(), (QStringList{"B=Dagger", "C=Rapier", "D=Dagger"}));
        QCOMPARE(chosenRowOf(w, QStringLiteral("Weapon")), 1);
        QCOMPARE(w->QEField()->text(), QStringLiteral("Rapier"));
        w->QEField()->setText(QStringLiteral("Sabre"));
        w->SaveButton()->click();
        QCOMPARE(stored(), (QStringList{"B=Dagger", "C=Sabre", "D=Dagger"}));
        QVERIFY(dialogs->requests().isEmpty());

        deleteIn(QStringLiteral("C"));
        const QStringList left{"B=Dagger", "D=Dagger"};
        QCOMPARE(stored(), left);
        w->QEField()->setText(QStringLiteral("Foil"));
        w->SaveButton()->click();
        QCOMPARE(
            dialogs->texts(),
            QStringList{"Your change to Weapon was not saved: another window of Quillmoor has meanwhile deleted this "
                        "entry. The sheet now shows the character as it is stored, and what you typed is "
                        "still in the field."});
        QCOMPARE(w->QuickEditPopup()->currentIndex(), -1);
        QCOMPARE(w->QEField()->text(), QStringLiteral("Foil"));
        w->SaveButton()->click();
        QTest::keyClick(w->QEField(), Qt::Key_Return);
        QCOMPARE(stored(), left);
        QCOMPARE(dialogs->texts().size(), 1);

        // The rows are the stored instances now; a chosen one shows its value.
        QCOMPARE(rowsOf(w->QuickEditPopup(), QStringLiteral("Weapon")).size(), 2);
        chooseEntry(w, QStringLiteral("Weapon"), 1);
        QCOMPARE(w->QEField()->text(), QStringLiteral("Dagger"));
        w->QEField()->setText(QStringLiteral("Epee"));
        w->SaveButton()->click();
        QCOMPARE(stored(), (QStringList{"B=Dagger", "D=Epee"}));
        QCOMPARE(dialogs->texts().size(), 1);
    }

    // Generated: between the sheet's quick edits, on rows chosen at random,
    // a data entry window deletes, adds, moves and sets instances of
    // Weapon, whose values often repeat. The labels, which the sheet never
    // sees, tell the instances apart: the field shows the value of the
    // instance its row names in the document the sheet holds, the save
    // lands on that instance or is refused once it is deleted, and a row
    // chosen after the save names it still.
    void quickEditRowsFollowTheirInstances_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }
    void quickEditRowsFollowTheirInstances() {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        run(QStringLiteral("INSERT INTO GSDefinition (GameSystem, XMLData) VALUES ('Fantasy', ?1)"),
            {QString::fromLatin1(kWeaponDefinition)});
        const QString weapon = QStringLiteral("Weapon");
        const QStringList values{"x", "y"};
        const auto anyOf = [&random](const QStringList &list) {
            return list[random.bounded(int(list.size()))];
        };
        const auto labelsIn = [](const QStringList &entries) {
            QStringList labels;
            for (const QString &entry : entries)
                labels << entry.section(QLatin1Char('='), 0, 0);
            return labels;
        };
        Dialogs::ScriptedScope dialogs;
        for (int character = 0; character < 6; ++character) {
            CharacterIdentity who = kAnn;
            who.chname = QStringLiteral("Ann %1").arg(character);
            QStringList start;
            for (int i = 1 + random.bounded(4); i > 0; --i)
                start << anyOf(values);
            addCharacter(who, weapons(start));
            const auto stored = [&who] {
                return value(QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = ?1"),
                             {who.chname});
            };
            ChSheetWindow *w = open(who);
            QVERIFY(w);
            CharacterEntry *entry = enterData(w);
            QVERIFY(entry);
            EntryListBox *list = entry->DataEntryList;
            const auto select = [list](const QString &label) {
                for (int r = 0; r < list->rowCount(); ++r)
                    if (list->cell(r, 0) == label)
                        list->setSelectedRow(r);
                return list->selectedRow();
            };
            char nextLabel = char('A' + start.size());
            QString held = stored(); // the document the sheet holds
            for (int step = 0; step < 5; ++step) {
                const QStringList heldWeapons = weaponsIn(held);
                QCOMPARE(rowsOf(w->QuickEditPopup(), weapon).size(), heldWeapons.size());
                const int nth = random.bounded(int(heldWeapons.size()));
                chooseEntry(w, weapon, nth);
                QCOMPARE(w->QEField()->text(), heldWeapons[nth].section(QLatin1Char('='), 1));
                const QString chosen = labelsIn(heldWeapons)[nth];

                // The other window's saves between.
                for (int saves = random.bounded(3); saves > 0; --saves) {
                    const QStringList labels = labelsIn(weaponsIn(stored()));
                    switch (random.bounded(4)) {
                    case 0: // delete, where another is left
                        select(anyOf(labels));
                        if (entry->DeleteButton->isEnabled())
                            entry->DeleteButton->click();
                        break;
                    case 1: // add, and label the new instance
                        entry->AddEntryButton->menu()->actions().first()->trigger();
                        QVERIFY(select(weapon) >= 0);
                        entry->DataField->setText(QString(QLatin1Char(nextLabel++)));
                        entry->SaveDataButton->click();
                        break;
                    case 2: { // move within the block
                        const int row = select(anyOf(labels));
                        QVERIFY(row >= 0);
                        list->dropSelectedRowAt(1 + random.bounded(list->rowCount() - 2));
                        break;
                    }
                    default: // set a value
                        select(anyOf(labels));
                        entry->DataEntryArea->setPlainText(anyOf(values));
                        entry->SaveDataButton->click();
                        break;
                    }
                }
                QVERIFY(dialogs->requests().isEmpty());

                QStringList expected = weaponsIn(stored());
                const qsizetype at = labelsIn(expected).indexOf(chosen);
                const QString typed = QStringLiteral("v%1").arg(step);
                w->QEField()->setText(typed);
                w->SaveButton()->click();
                held = stored();
                if (at >= 0) {
                    expected[at] = chosen + QLatin1Char('=') + typed;
                    QCOMPARE(weaponsIn(held), expected);
                    QVERIFY(dialogs->requests().isEmpty());
                    QCOMPARE(chosenRowOf(w, weapon), int(at));
                } else {
                    QCOMPARE(weaponsIn(held), expected);
                    QCOMPARE(dialogs->texts().size(), 1);
                    QCOMPARE(w->QuickEditPopup()->currentIndex(), -1);
                    w->SaveButton()->click();
                    QCOMPARE(stored(), held);
                    dialogs->clear();
                }
            }
            delete entry;
            delete w;
        }
    }

    void menuItemsServed() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter));
        ChSheetWindow *w = open();
        ChooserMenuBar *bar = ChooserMenuBar::instance();
        bar->pinFrontWindow(w);
        bar->updateEnabling();
        for (const char *item :
             {"FileClose", "FileSave", "FilePrint", "FileEnterData", "FileJournal", "FileImages"})
            QVERIFY2(bar->item(QString::fromLatin1(item))->isEnabled(), item);
        QVERIFY(!w->ServesMenuItem(QStringLiteral("FileCharacterSheet")));

        QList<CharacterIdentity> opened;
        QStringList kinds;
        CharacterWindows::setDataEntryOpener([&](QWidget *caller, const CharacterIdentity &who) {
            kinds << QStringLiteral("entry");
            opened << who;
            return caller == w;
        });
        CharacterWindows::setJournalOpener([&](const CharacterIdentity &who) {
            kinds << QStringLiteral("journal");
            opened << who;
        });
        CharacterWindows::setImageOpener([&](const CharacterIdentity &who) {
            kinds << QStringLiteral("images");
            opened << who;
        });
        QVERIFY(bar->dispatch(QStringLiteral("FileJournal")));
        QVERIFY(bar->dispatch(QStringLiteral("FileEnterData")));
        QVERIFY(bar->dispatch(QStringLiteral("FileImages")));
        QCOMPARE(kinds, (QStringList{"journal", "entry", "images"}));
        QCOMPARE(opened[0].gamesystem, QStringLiteral("Fantasy"));
        QCOMPARE(opened[1].chtype, QStringLiteral("Pilot"));
        // Data entry fell back to "Generic": later openings pass it on.
        QCOMPARE(w->gamesystem(), QStringLiteral("Generic"));
        QCOMPARE(opened[2].gamesystem, QStringLiteral("Generic"));
        QCOMPARE(opened[2].chname + opened[2].campaign, QStringLiteral("AnnNorth"));

        QPointer<ChSheetWindow> guard(w);
        QVERIFY(bar->dispatch(QStringLiteral("FileClose")));
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), QmTest::HangGuardMs);
    }

    void printingGoesThroughThePrintDialog() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        Dialogs::ScriptedScope dialogs;
        int resolution = 0;
        dialogs->onRequest = [&resolution](const Dialogs::Request &r) {
            if (r.printer)
                resolution = r.printer->resolution();
        };
        ChSheetWindow *w = open();
        w->PrintItButton()->click(); // cancelled
        QCOMPARE(dialogs->requests().size(), 1);
        QCOMPARE(dialogs->requests().first().kind, Dialogs::Request::Print);
        QCOMPARE(dialogs->requests().first().parent.data(), w);
        // A printer gets pictures of the pages: a high resolution costs
        // hundreds of megabytes a page.
        QCOMPARE(resolution, HtmlView::PrintResolution);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFileName(QString()); // a printer, not a file
        QSignalSpy ended(w->CharHTMLViewer(), &HtmlView::printed);
        w->CharHTMLViewer()->printPage(&printer);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, QmTest::HangGuardMs);
        QVERIFY(printer.resolution() <= HtmlView::PrintResolution);
    }

    // Before any sheet is shown the empty view prints all the same.
    void anEmptyViewPrints() {
        HtmlView view;
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = QDir(QmTest::homeFolder()).filePath(QStringLiteral("empty.pdf"));
        QFile::remove(pdf);
        printer.setOutputFileName(pdf);
        QSignalSpy ended(&view, &HtmlView::printed);
        view.printPage(&printer);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, QmTest::HangGuardMs);
        QVERIFY(ended.first().first().toBool());
        QVERIFY(QFileInfo(pdf).size() > 0);
    }

    // Printed into a PDF file, the sheet keeps its text: the name, a value
    // and a journal line can be found in it, and the file stays small.
    void printedSheetKeepsItsText() {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils) is needed: scripts/setup.sh installs it");
        run(QStringLiteral(
                "INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Printed', 'Generic', ?1)"),
            {printedSheetText()});
        addCharacter(
            kAnn,
            QStringLiteral("<character><datablock name=\"Who\"><data name=\"Name\">Annabel Kerrigan</data>"
                           "<data name=\"Strength\">17</data></datablock></character>"),
            QStringLiteral("Printed"));
        run(QStringLiteral(
            "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES ('Ann', 'North', 'Diary', "
            "'<journal><sr s=\"12\" f=\"Arial\">The ferry left at dawn.</sr></journal>')"));
        run(QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, ImageData) VALUES "
                           "('Ann', 'North', 'face', 1, ?1)"),
            {png(QSize(600, 800))});
        Dialogs::ScriptedScope dialogs;
        ChSheetWindow *w = open();
        // Asked for while the page before may still be loading: printed is
        // the page with the journals.
        w->JournalsToggleButton()->click();
        settle(w);
        QVERIFY(shownText(w->CharHTMLViewer()).contains(QStringLiteral("The ferry")));

        const QString pdf = QDir(QmTest::homeFolder()).filePath(QStringLiteral("sheet.pdf"));
        QFile::remove(pdf);
        dialogs->onRequest = [pdf](const Dialogs::Request &r) {
            if (r.printer) {
                r.printer->setOutputFormat(QPrinter::PdfFormat);
                r.printer->setOutputFileName(pdf);
            }
        };
        dialogs->queue(true);
        QSignalSpy printed(w->CharHTMLViewer(), &HtmlView::printed);
        QVERIFY(w->_FilePrint_Action());
        QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 1, QmTest::HangGuardMs);
        QVERIFY(printed.first().first().toBool());
        // The text and one small picture, not a picture of the page.
        QVERIFY2(QFileInfo(pdf).size() < 200 * 1024, qPrintable(QString::number(QFileInfo(pdf).size())));
        QProcess text;
        text.start(pdftotext, {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(QmTest::HangGuardMs));
        const QString found = QString::fromUtf8(text.readAllStandardOutput());
        for (const char *expected : {"Annabel Kerrigan", "Strength: 17", "The ferry left at dawn."})
            QVERIFY2(found.contains(QString::fromLatin1(expected)), qPrintable(found));
        // Within the page's own margins, not the dialog's.
        text.start(pdftotext, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(QmTest::HangGuardMs));
        const QString boxes = QString::fromUtf8(text.readAllStandardOutput());
        const qreal width = QRegularExpression(QStringLiteral("<page width=\"([0-9.]+)\""))
                                .match(boxes)
                                .captured(1)
                                .toDouble();
        QVERIFY(width > 500);
        const qreal side = 25 * 72 / 25.4, top = 30 * 72 / 25.4;
        int words = 0;
        auto word = QRegularExpression(
                        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\""))
                        .globalMatch(boxes);
        while (word.hasNext()) {
            const QRegularExpressionMatch m = word.next();
            ++words;
            QVERIFY2(m.captured(1).toDouble() >= side - 1 && m.captured(3).toDouble() <= width - side + 1 &&
                         m.captured(2).toDouble() >= top - 1,
                     qPrintable(m.captured(0)));
        }
        QVERIFY(words >= 8);

        // A file that cannot be written is reported.
        const QString nowhere =
            QDir(QmTest::homeFolder()).filePath(QStringLiteral("no/such/folder/sheet.pdf"));
        dialogs->onRequest = [nowhere](const Dialogs::Request &r) {
            if (r.printer) {
                r.printer->setOutputFormat(QPrinter::PdfFormat);
                r.printer->setOutputFileName(nowhere);
            }
        };
        dialogs->queue(true);
        QVERIFY(w->_FilePrint_Action());
        QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 2, QmTest::HangGuardMs);
        QVERIFY(!printed.last().first().toBool());
        QVERIFY(!QFile::exists(nowhere));
        QCOMPARE(dialogs->texts().last(), QStringLiteral("Could not write to file."));
    }

    // Every page shown is loaded, then reloaded once, and no more.
    void shownPageIsReloadedOnce() {
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        ChSheetWindow *w = ChSheetWindow::OpenForCharacter(nullptr, kAnn);
        m_windows << w;
        QVERIFY(w);
        QSignalSpy loads(w->CharHTMLViewer(), &HtmlView::pageLoaded);
        QSignalSpy settled(w, &ChSheetWindow::pageSettled);
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, QmTest::HangGuardMs);
        QCOMPARE(loads.count(), 2);
        // The page's file, each time at an address of its own.
        for (const QList<QVariant> &load : std::as_const(loads))
            QCOMPARE(load.first().toUrl().fileName(), QFileInfo(w->shownPageFile()).fileName());
        QVERIFY(loads.first().first().toUrl() != loads.last().first().toUrl());
        QCOMPARE(w->CharHTMLViewer()->url(), loads.last().first().toUrl());
        QVERIFY(!w->reloadPending());
        QCOMPARE(w->CharHTMLViewer()->title(), QStringLiteral("generic plain"));
        // A reload after the second load would have been asked for by now;
        // one round trip through the page lets its start show.
        bool answered = false;
        w->CharHTMLViewer()->page()->runJavaScript(QStringLiteral("1"), QWebEngineScript::ApplicationWorld,
                                                   [&](const QVariant &) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, QmTest::HangGuardMs);
        QVERIFY(!w->CharHTMLViewer()->page()->isLoading());
        QVERIFY(w->isPageSettled());
        QCOMPARE(loads.count(), 2);
    }

    // The page asked for last is the one shown and printed, however late
    // the page before reports its end: that end neither spends the reload
    // nor brings the earlier page back.
    void pageAskedForLastIsShown() {
        run(QStringLiteral(
                "INSERT INTO ExportXSL (SheetName, GameSystem, XSLData) VALUES ('Held', 'Generic', ?1)"),
            {heldSheetText()});
        addCharacter(kAnn, QString::fromLatin1(kCharacter), QStringLiteral("Plain"));
        ChSheetWindow *w = open();
        HtmlView *view = w->CharHTMLViewer();
        const QString gate = QDir(TemporaryFolder()).filePath(QStringLiteral("go.txt"));
        // The held page runs a script that keeps it loading until the gate
        // opens; scripts are on here for that alone.
        view->setJavaScriptEnabled(true);
        QObject scope;
        bool asked = false;
        QString held;
        connect(view, &QWebEngineView::titleChanged, &scope, [&](const QString &title) {
            if (title == QLatin1String("held") && !asked) {
                asked = true;
                held = w->shownPageFile();
                startSheet(w, QStringLiteral("Compact"));
            }
        });
        QStringList endsAfterAsking;
        connect(view->page(), &QWebEnginePage::loadingChanged, &scope,
                [&](const QWebEngineLoadingInfo &info) {
                    if (asked && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                        endsAfterAsking << info.url().fileName();
                });
        // Now and then the engine drops the held page without a word as the
        // next one comes; then it is tried again.
        for (int attempt = 0; attempt < 5 && !endsAfterAsking.contains(QFileInfo(held).fileName());
             ++attempt) {
            QFile::remove(gate);
            asked = false;
            endsAfterAsking.clear();
            startSheet(w, QStringLiteral("Held"));
            QTRY_VERIFY_WITH_TIMEOUT(asked, QmTest::HangGuardMs);
            QVERIFY(readFile(held).contains(QStringLiteral("held page")));
            // The second page is handed to the view while the first still loads.
            QTRY_VERIFY_WITH_TIMEOUT(w->shownPageFile() != held && !w->rendering(), QmTest::HangGuardMs);
            QVERIFY(!view->isPageLoaded());
            QVERIFY(writeGate(gate));
            settle(w);

            QCOMPARE(w->sheetname, QStringLiteral("Compact"));
            QVERIFY(showsFile(view, w->shownPageFile()));
            QCOMPARE(view->title(), QStringLiteral("generic compact"));
            const QString text = shownText(view);
            QVERIFY2(text.contains(QStringLiteral("Strength=12")), qPrintable(text + view->url().toString()));
        }
        QVERIFY2(endsAfterAsking.contains(QFileInfo(held).fileName()),
                 qPrintable(endsAfterAsking.join(u',')));
        QFile::remove(gate);
    }
};

QM_TEST_MAIN(TestSheetWindow)
#include "tst_sheetwindow.moc"
