#pragma once

// The four ways of opening a window for one character. Each kind of
// character window lives in its own library and registers its opener at
// start; every caller (the chooser and the character windows' File menus)
// opens through here, so the windows need not know each other.

#include "model/store/Store.h"

#include <QString>
#include <functional>

class QWidget;

// The character a window is opened for: its name and campaign, which are its
// key in every character table, its type and its game system. Filled by
// field name; a field left out is empty.
struct CharacterIdentity {
    QString chname = {};
    QString campaign = {};
    QString chtype = {};
    QString gamesystem = {};

    CharacterKey key() const { return {.name = chname, .campaign = campaign}; }
};

namespace CharacterWindows {

// Opens a data entry window; its questions and messages appear over `caller`.
// Returns true when the character's game system was switched to "Generic",
// so that the caller takes "Generic" as its own game system too.
using DataEntryOpener = std::function<bool(QWidget *caller, const CharacterIdentity &who)>;
// Opens a character sheet window; its messages appear over `caller`.
using SheetOpener = std::function<void(QWidget *caller, const CharacterIdentity &who)>;
// Opens a journal or image window.
using PlainOpener = std::function<void(const CharacterIdentity &who)>;

void setDataEntryOpener(DataEntryOpener opener);
void setSheetOpener(SheetOpener opener);
void setJournalOpener(PlainOpener opener);
void setImageOpener(PlainOpener opener);

// Do nothing while no opener of that kind is registered.
bool OpenDataEntry(QWidget *caller, const CharacterIdentity &who);
void OpenCharacterSheet(QWidget *caller, const CharacterIdentity &who);
void OpenJournals(const CharacterIdentity &who);
void OpenImages(const CharacterIdentity &who);

} // namespace CharacterWindows
