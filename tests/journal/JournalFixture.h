#pragma once

// A character with stored journals and a way to read them back, for the
// journal window's tests.

#include "journal/JournalWindow.h"
#include "journal/NewJournalWindow.h"

#include "core/StyledXML.h"
#include "model/store/CharacterDB.h"
#include "support/ModelTestMain.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTest>

namespace JournalFixture {

inline const QString Name = QStringLiteral("Ann");
inline const QString Campaign = QStringLiteral("North");

// One plain run of `text` in Arial 12.
inline QString journalXml(const QString &title, const QString &text) {
    styledXMLClass codec;
    if (!text.isEmpty()) {
        styledXMLRunClass run;
        run.Value = text;
        run.f = QStringLiteral("Arial");
        run.c = QStringLiteral("#000000");
        run.s = 12;
        codec.sr.append(run);
    }
    return codec.RetrieveSTasXML(title);
}

inline void storeRaw(const QString &title, const QString &xml, const QString &name = Name) {
    QmTest::run(QStringLiteral(
                    "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)"),
                {name, Campaign, title, xml});
}

inline void store(const QString &title, const QString &text) {
    storeRaw(title, journalXml(title, text));
}

// The stored XML of a title; a null string when there is no row.
inline QString storedXml(const QString &title) {
    auto rows = characterDB().select(
        QStringLiteral(
            "SELECT XMLData FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2 AND Title = ?3"),
        {Name, Campaign, title});
    return rows && !rows->eof() ? rows->text(QStringLiteral("XMLData")) : QString();
}

// The stored text of a title, runs joined.
inline QString storedText(const QString &title) {
    styledXMLClass codec;
    if (!codec.StoreXMLtoSR(storedXml(title), QString(), 0))
        return QStringLiteral("<unreadable>");
    QString text;
    for (const styledXMLRunClass &run : codec.sr)
        text += run.Value;
    return text;
}

inline QStringList storedTitles() {
    QStringList titles;
    auto rows = characterDB().select(QStringLiteral("SELECT Title FROM Journals ORDER BY Rowid"));
    for (; rows && !rows->eof(); rows->moveNext())
        titles.append(rows->text(QStringLiteral("Title")));
    return titles;
}

inline QStringList menuTitles(const JournalWindow *w) {
    QStringList titles;
    for (int i = 0; i < w->JournalPopup->count(); ++i)
        titles.append(w->JournalPopup->itemText(i));
    return titles;
}

inline JournalWindow *open() {
    return JournalWindow::OpenForCharacter({.chname = Name,
                                            .campaign = Campaign,
                                            .chtype = QStringLiteral("Fighter"),
                                            .gamesystem = QStringLiteral("Runes")});
}

// Makes a journal through the New button's dialog, as a user would.
inline void makeJournal(JournalWindow *w, const QString &title) {
    w->NewBevel->click();
    NewJournalWindow *dialog = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<NewJournalWindow *>(top); d && d->jw == w && d->isVisible())
            dialog = d;
    QVERIFY(dialog);
    dialog->NameField->setText(title);
    dialog->EnterButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Types at the end of the text area as a user would.
inline void type(JournalWindow *w, const QString &text) {
    w->JournalArea->moveCursor(QTextCursor::End);
    w->JournalArea->insertPlainText(text);
}

} // namespace JournalFixture
