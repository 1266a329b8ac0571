/*
 * Builds the Format menu's Fonts submenu and applies a chosen family to journal text.
 * RebuildFontMenu passes each installed family through FontFamilyName, keeps one per case-folded
 * name, sorts the names ignoring case, then swaps every old item for a new FontMenuItem bound to
 * the given window. Triggering an item first checks that the front window is a journal window,
 * then merges the family into the bound window's text area and counts that as an edit.
 */
#include "journal/FontMenuItem.h"

#include "journal/JournalWindow.h"

#include "core/Dialogs.h"
#include "core/MenuBar.h"
#include "model/document/StyledText.h"

#include <QFontDatabase>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTextEdit>
#include <algorithm>

FontMenuItem::FontMenuItem(const QString &fontName, QObject *parent)
    : QAction(fontName, parent) {
    setObjectName(fontName);
    connect(this, &QAction::triggered, this, &FontMenuItem::Event_Action);
}

void FontMenuItem::Event_Action() {
    if (!qobject_cast<JournalWindow *>(ChooserMenuBar::instance()->frontWindow())) {
        Dialogs::messageBox(QStringLiteral(
            "My apologies. Assigning fonts is only supported in the text area of the Journals windows."));
        return;
    }
    // jw is a QPointer, so it reads null once the bound window has been destroyed.
    if (!jw)
        return;
    QTextCharFormat format;
    format.setFontFamilies({text()});
    jw->JournalArea->mergeCurrentCharFormat(format);
    jw->MarkEdited();
}

void RebuildFontMenu(JournalWindow *window) {
    QMenu *fonts = ChooserMenuBar::instance()->menu(QStringLiteral("FormatFonts"));
    if (!fonts)
        return;
    // Each family once, under the name a page finds it by as well.
    QStringList names;
    QSet<QString> seen;
    for (const QString &family : QFontDatabase::families()) {
        const QString name = FontFamilyName(family);
        // Keyed case-folded, two families whose names differ only in case appear once, under the
        // spelling met first.
        const QString key = name.toCaseFolded();
        if (!seen.contains(key)) {
            seen.insert(key);
            names.append(name);
        }
    }
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    const QList<QAction *> old = fonts->actions();
    // Old items are deleted as well as removed, so their connections and window bindings go with
    // them.
    for (qsizetype k = old.size() - 1; k >= 0; --k) {
        fonts->removeAction(old[k]);
        delete old[k];
    }
    for (const QString &name : std::as_const(names)) {
        auto *item = new FontMenuItem(name, fonts);
        item->jw = window;
        fonts->addAction(item);
    }
    ChooserMenuBar::instance()->updateEnabling();
}
