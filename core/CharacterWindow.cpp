/*
 * Base of the character windows: it holds the character's identity, lays out the shared frame and
 * content area, and wires the File items that close the window or open the character in another
 * kind of window through CharacterWindows. OpeningItems ties each such item's name to the kind it
 * opens and the member that opens it. AddMenuHandlers and Event_EnableMenuItems both walk it and
 * skip the item of the window's own kind. characterStillStored and closeWindowsOf keep windows
 * from acting on a character whose core data is gone.
 */
#include "core/CharacterWindow.h"

#include "core/Helpers.h"
#include "core/Placement.h"
#include "model/store/CoreDataStore.h"
#include "model/store/LibraryStores.h"

#include <QApplication>
#include <QPointer>

namespace {

// The File item that opens each kind of character window.
struct OpeningItem {
    // The File menu item's name, as given to AddMenuHandler and EnableMenuItem.
    const char *name;
    CharacterWindow::Kind opens;
    // Called on the window that binds the item, through a pointer to member.
    bool (CharacterWindow::*action)();
};
constexpr OpeningItem OpeningItems[] = {
    {"FileEnterData", CharacterWindow::Kind::DataEntry, &CharacterWindow::_FileEnterData_Action},
    {"FileJournal", CharacterWindow::Kind::Journals, &CharacterWindow::_FileJournal_Action},
    {"FileImages", CharacterWindow::Kind::Images, &CharacterWindow::_FileImages_Action},
    {"FileCharacterSheet", CharacterWindow::Kind::Sheet, &CharacterWindow::_FileCharacterSheet_Action},
};

} // namespace

CharacterWindow::CharacterWindow(Kind kind, QWidget *parent)
    : QMainWindow(parent)
    , m_kind(kind) {}

void CharacterWindow::LayOutContent(const char *contentName, QSize size, QSize minimum, bool plainFrame) {
    ChooserMenuBar::instance()->installOn(this);
    setWindowTitle(QStringLiteral("Untitled"));
    // Every button named: Qt's default frame also asks for full screen.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
    if (!plainFrame)
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    auto *content = new QWidget(this);
    content->setObjectName(QString::fromLatin1(contentName));
    setCentralWidget(content);
    m_placer = new ControlPlacer(content, size);
    // 32000 by 32000 is passed as the content's largest size.
    SetContentSize(this, content, size, minimum, QSize(32000, 32000));
}

void CharacterWindow::showCharacterTitle() {
    // Picks the second part of the title: the game system for data entry, the campaign otherwise.
    const QString &second = m_kind == Kind::DataEntry ? gamesystem() : campaign();
    setWindowTitle(chname() + QStringLiteral(", ") + second);
}

void CharacterWindow::AddMenuHandlers() {
    AddMenuHandler(QStringLiteral("FileClose"), [this] { return _FileClose_Action(); });
    // A window does not open another of its own kind from the File menu.
    for (const OpeningItem &item : OpeningItems)
        if (item.opens != m_kind)
            AddMenuHandler(QString::fromLatin1(item.name),
                           [this, action = item.action] { return (this->*action)(); });
}

void CharacterWindow::Event_EnableMenuItems() {
    EnableMenuItem(QStringLiteral("FileClose"));
    for (const OpeningItem &item : OpeningItems)
        if (item.opens != m_kind)
            EnableMenuItem(QString::fromLatin1(item.name));
}

bool CharacterWindow::_FileClose_Action() {
    close();
    return true;
}

bool CharacterWindow::_FileEnterData_Action() {
    // When the opener reports a switch to Generic, this window's identity takes it too; the title
    // is not redrawn here.
    if (CharacterWindows::OpenDataEntry(this, m_identity))
        m_identity.gamesystem = GenericGameSystem;
    return true;
}

bool CharacterWindow::_FileJournal_Action() {
    CharacterWindows::OpenJournals(m_identity);
    return true;
}

bool CharacterWindow::_FileImages_Action() {
    CharacterWindows::OpenImages(m_identity);
    return true;
}

bool CharacterWindow::_FileCharacterSheet_Action() {
    CharacterWindows::OpenCharacterSheet(this, m_identity);
    return true;
}

// Three outcomes: a failed lookup is reported and gives false, a stored character gives true, and
// a missing one is told as gone and gives false.
bool CharacterWindow::characterStillStored() {
    const Result<bool> stored = CoreDataStore().exists(key());
    if (!stored) {
        ReportDatabaseError(stored);
        return false;
    }
    if (*stored)
        return true;
    tellCharacterGone();
    return false;
}

void CharacterWindow::tellCharacterGone() {
    ShowMessage(chname() + QStringLiteral(", ") + campaign() +
                    QStringLiteral(" no longer exists. Nothing was saved."),
                this);
}

void CharacterWindow::closeWindowsOf(const CharacterKey &who) {
    // Windows are gathered first and closed afterwards; a window deleted while an earlier one
    // closes turns its QPointer null and is skipped.
    QList<QPointer<CharacterWindow>> open;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<CharacterWindow *>(widget))
            if (window->chname() == who.name && window->campaign() == who.campaign)
                open.append(window);
    // None of them saves on closing.
    for (const QPointer<CharacterWindow> &window : open)
        if (window)
            window->close();
}
