#pragma once

// What the four character windows (data entry, sheet, journals, pictures)
// share: the character they were opened for, and the rule that nothing is
// stored for a character that is gone.

#include "core/CharacterWindows.h"
#include "core/MenuBar.h"

#include <QMainWindow>
#include <QString>

class CharacterWindow : public QMainWindow, public MenuClient {
    Q_OBJECT
public:
    explicit CharacterWindow(QWidget *parent = nullptr);

    QString chname;
    QString campaign;
    QString chtype;
    QString gamesystem;

    CharacterIdentity identity() const { return {chname, campaign, chtype, gamesystem}; }

    // True while the character's core data is stored. Otherwise (deleted
    // here or elsewhere) the user is told that nothing was saved, and a
    // save must store nothing: its rows could never be shown again.
    bool characterStillStored();

    // Closes every character window open on the pair without storing
    // anything: the character and everything of it are gone.
    static void closeWindowsOf(const QString &name, const QString &campaign);
};
