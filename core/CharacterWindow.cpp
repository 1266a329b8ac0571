#include "core/CharacterWindow.h"

#include "core/Helpers.h"
#include "core/Placement.h"
#include "model/CoreDataStore.h"

#include <QApplication>
#include <QPointer>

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
    SetContentSize(this, content, size, minimum, QSize(32000, 32000));
}

void CharacterWindow::AddOpenWindowHandlers() {
    if (m_kind != Kind::DataEntry)
        AddMenuHandler(QStringLiteral("FileEnterData"), [this] { return _FileEnterData_Action(); });
    if (m_kind != Kind::Journals)
        AddMenuHandler(QStringLiteral("FileJournal"), [this] { return _FileJournal_Action(); });
    if (m_kind != Kind::Images)
        AddMenuHandler(QStringLiteral("FileImages"), [this] { return _FileImages_Action(); });
    if (m_kind != Kind::Sheet)
        AddMenuHandler(QStringLiteral("FileCharacterSheet"), [this] { return _FileCharacterSheet_Action(); });
}

bool CharacterWindow::_FileEnterData_Action() {
    if (CharacterWindows::OpenDataEntry(this, identity()))
        gamesystem = QStringLiteral("Generic");
    return true;
}

bool CharacterWindow::_FileJournal_Action() {
    CharacterWindows::OpenJournals(identity());
    return true;
}

bool CharacterWindow::_FileImages_Action() {
    CharacterWindows::OpenImages(identity());
    return true;
}

bool CharacterWindow::_FileCharacterSheet_Action() {
    CharacterWindows::OpenCharacterSheet(this, identity());
    return true;
}

bool CharacterWindow::characterStillStored() {
    const Result<bool> stored = CoreDataStore().exists({chname, campaign});
    if (!stored) {
        ReportDatabaseError(stored);
        return false;
    }
    if (*stored)
        return true;
    ShowMessage(chname + QStringLiteral(", ") + campaign +
                    QStringLiteral(" no longer exists. Nothing was saved."),
                this);
    return false;
}

void CharacterWindow::closeWindowsOf(const QString &name, const QString &campaign) {
    QList<QPointer<CharacterWindow>> open;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<CharacterWindow *>(widget))
            if (window->chname == name && window->campaign == campaign)
                open.append(window);
    // None of them saves on closing.
    for (const QPointer<CharacterWindow> &window : open)
        if (window)
            window->close();
}
