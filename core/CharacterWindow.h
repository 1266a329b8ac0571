#pragma once

// What the four character windows (data entry, sheet, journals, pictures)
// share: the character they were opened for, the File items they all serve
// (Close Window and opening the other three kinds), and the rule that
// nothing is stored for a character that is gone.

#include "core/CharacterWindows.h"
#include "core/MenuBar.h"

#include "model/store/Store.h"

#include <QMainWindow>
#include <QSize>
#include <QString>

class ControlPlacer;

class CharacterWindow : public QMainWindow, public MenuClient {
    Q_OBJECT
public:
    // The four kinds of character window; each opens the other three.
    enum class Kind { DataEntry, Sheet, Journals, Images };

    explicit CharacterWindow(Kind kind, QWidget *parent = nullptr);

    // The character; its opener sets it before filling the window.
    const CharacterIdentity &identity() const { return m_identity; }
    void setIdentity(const CharacterIdentity &who) { m_identity = who; }
    // Titles the window for its character: the name, a comma, a blank and
    // the campaign; the data entry window names the game system in use
    // instead of the campaign.
    void showCharacterTitle();
    CharacterKey key() const { return m_identity.key(); }
    const QString &chname() const { return m_identity.chname; }
    const QString &campaign() const { return m_identity.campaign; }
    const QString &chtype() const { return m_identity.chtype; }
    const QString &gamesystem() const { return m_identity.gamesystem; }

    // True while the character's core data is stored. Otherwise (deleted
    // here or elsewhere) the user is told that nothing was saved, and a
    // save must store nothing: its rows could never be shown again.
    bool characterStillStored();
    // Tells the user that the character is gone and nothing was saved.
    void tellCharacterGone();

    // Closes every character window open on the character without storing
    // anything: the character and everything of it are gone.
    static void closeWindowsOf(const CharacterKey &who);

    // Binds Close Window and the File items that open the other three kinds
    // of window; a window binds its own items after these.
    void AddMenuHandlers();
    // Switches those items on; a window switches on its own after these.
    void Event_EnableMenuItems() override;

    // Closes the window at once: nothing is asked and nothing saved.
    bool _FileClose_Action();
    // The File items that open another window for this character. Opening
    // the data entry window may switch the game system to "Generic"; this
    // window then takes it too.
    bool _FileEnterData_Action();
    bool _FileJournal_Action();
    bool _FileImages_Action();
    bool _FileCharacterSheet_Action();

protected:
    // The first step of every character window's layout: the shared menu
    // bar, the title "Untitled", a content area `contentName` of `size`
    // (at least `minimum`) whose controls m_placer places in pixels; and a
    // frame of title, close and minimise buttons, with a maximise button
    // unless `plainFrame`.
    void LayOutContent(const char *contentName, QSize size, QSize minimum, bool plainFrame = true);

    ControlPlacer *m_placer = nullptr;

private:
    Kind m_kind;
    CharacterIdentity m_identity;
};
