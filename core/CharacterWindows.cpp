/*
 * Keeps one registered opener of each of the four kinds in a static set, which the setters replace
 * and the Open functions call. While an opener is unset, OpenDataEntry returns false and the other
 * three do nothing.
 */
#include "core/CharacterWindows.h"

namespace CharacterWindows {

namespace {
struct Openers {
    DataEntryOpener dataEntry;
    SheetOpener sheet;
    PlainOpener journal;
    PlainOpener image;
};

Openers &openers() {
    // Created on first use, so registering before any other static is built still finds it.
    static Openers o;
    return o;
}
} // namespace

void setDataEntryOpener(DataEntryOpener opener) {
    openers().dataEntry = std::move(opener);
}

void setSheetOpener(SheetOpener opener) {
    openers().sheet = std::move(opener);
}

void setJournalOpener(PlainOpener opener) {
    openers().journal = std::move(opener);
}

void setImageOpener(PlainOpener opener) {
    openers().image = std::move(opener);
}

bool OpenDataEntry(QWidget *caller, const CharacterIdentity &who) {
    // False without an opener, meaning no switch to Generic took place.
    return openers().dataEntry ? openers().dataEntry(caller, who) : false;
}

void OpenCharacterSheet(QWidget *caller, const CharacterIdentity &who) {
    if (openers().sheet)
        openers().sheet(caller, who);
}

void OpenJournals(const CharacterIdentity &who) {
    if (openers().journal)
        openers().journal(who);
}

void OpenImages(const CharacterIdentity &who) {
    if (openers().image)
        openers().image(who);
}

} // namespace CharacterWindows
