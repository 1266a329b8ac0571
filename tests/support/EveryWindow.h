#pragma once

// Every window of the program, made bare, for the tests that hold each of
// them to the same rule.

#include "app/AboutWindow.h"
#include "app/UpdateWindow.h"
#include "app/WhatsNewWindow.h"
#include "chooser/ChooserWindow.h"
#include "chooser/DuplicateWindow.h"
#include "chooser/NewEntryWindow.h"
#include "core/ProgressWindow.h"
#include "entry/CharacterEntry.h"
#include "images/ImageWindow.h"
#include "journal/JournalWindow.h"
#include "journal/NewJournalWindow.h"
#include "library/ARESSWindow.h"
#include "library/AREWindow.h"
#include "library/XSLInfoWindow.h"
#include "sheet/ChSheetWindow.h"
#include "transfer/ExportGroupWindow.h"
#include "transfer/ImportGroupWindow.h"

#include <QList>
#include <QPair>
#include <QTest>
#include <functional>

namespace QmTest {

using WindowMaker = std::function<QWidget *()>;

// The group import asks for its file while it is made: run it under a
// scripted dialog seam, with a group file queued where it must stay open.
inline const QList<QPair<const char *, WindowMaker>> &everyWindow() {
    static const QList<QPair<const char *, WindowMaker>> all{
        {"chooser", [] { return ChooserWindow::instance(); }},
        {"new entry", [] { return new NewEntryWindow; }},
        {"duplicate", [] { return new DuplicateWindow; }},
        {"data entry", [] { return new CharacterEntry; }},
        {"sheet", [] { return new ChSheetWindow; }},
        {"journal", [] { return new JournalWindow; }},
        {"new journal", [] { return new NewJournalWindow; }},
        {"images", [] { return new ImageWindow; }},
        {"group export", [] { return new ExportGroupWindow; }},
        {"group import", [] { return new ImportGroupWindow; }},
        {"game systems", [] { return new AREWindow; }},
        {"style sheets", [] { return new ARESSWindow; }},
        {"style sheet info", [] { return new XSLInfoWindow; }},
        {"about", [] { return new AboutWindow; }},
        {"update", [] { return new UpdateWindow; }},
        {"progress", [] { return new ProgressWindow; }},
        {"what's new", [] { return new WhatsNewWindow; }},
    };
    return all;
}

// A data row for each window: its index in everyWindow() as "window".
inline void addEveryWindowRows() {
    QTest::addColumn<int>("window");
    for (int k = 0; k < everyWindow().size(); ++k)
        QTest::newRow(everyWindow()[k].first) << k;
}

} // namespace QmTest
