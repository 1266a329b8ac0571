#pragma once

// One installed font in the Format menu's Fonts submenu; it applies its font
// to the selection of the journal window whose activation created it.

#include <QAction>
#include <QPointer>

class JournalWindow;

class FontMenuItem : public QAction {
    Q_OBJECT
public:
    FontMenuItem(const QString &fontName, QObject *parent = nullptr);

    QPointer<JournalWindow> jw;

    void Event_Action();
};

// Fills the shared Fonts submenu anew with the installed font families,
// each once under its name without a foundry tag, sorted by name, each item
// bound to `window`.
void RebuildFontMenu(JournalWindow *window);
