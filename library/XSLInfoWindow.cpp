/*
 * Lays out a fixed-size dialog that asks which game system a parsed style sheet belongs to and
 * what it is called, then stores it. Choosing a game system refills the name list with that
 * system's stored sheets, keeping any name the user has typed. Done checks that both choices are
 * made, stores the text of xdoc under the pair, refills the opener's sheet list and closes. The
 * xdoc member is read only by Done, so it must be set before the user presses it.
 */
#include "library/XSLInfoWindow.h"

#include "core/Helpers.h"
#include "core/SheetDialog.h"
#include "library/ARESSWindow.h"
#include "model/document/WriteOperations.h"
#include "model/store/LibraryStores.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Labels wrap inside their fixed width and start at the top-left corner, so a long prompt takes
// several lines.
QLabel *WrappingLabel(const char *text, const char *name) {
    auto *label = Named(new QLabel(QString::fromLatin1(text)), name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

XSLInfoWindow::XSLInfoWindow(QWidget *parent)
    : QDialog(parent, SheetDialogFlags) {
    ControlPlacer &p =
        *PrepareSheetDialog(this, "XSLInfoWindow", QStringLiteral("Style Sheet Info"), QSize(410, 176));
    Label1 = p.place(WrappingLabel("Select Game System for which this applies", "Label1"), 20, 14, 158, 36);
    GSPopup = p.place(Named(new QComboBox, "GSPopup"), 190, 21, 200, 20);
    Label2 = p.place(WrappingLabel("Enter a name for this stylesheet", "Label2"), 20, 62, 158, 34);
    SheetNameCombo = p.place(Named(new QComboBox, "SheetNameCombo"), 190, 68, 200, 20);
    Label3 = p.place(WrappingLabel("Or choose existing sheet to replace", "Label3"), 20, 100, 158, 27);
    DoneButton = p.place(Named(new QPushButton(QStringLiteral("Done")), "DoneButton"), 310, 136, 80, 20);
    CancelButton = p.place(Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton"), 20, 136, 80, 20);

    // An editable combo lets the user type a new sheet name or pick an existing one to replace.
    SheetNameCombo->setEditable(true);
    // With no completer, a typed prefix is not completed into the name of an existing sheet.
    SheetNameCombo->setCompleter(nullptr);
    // A typed name is stored by Done, never added to the rows by Return.
    SheetNameCombo->setInsertPolicy(QComboBox::NoInsert);
    // Only Label3 gets the 9-point font; the height adjustment below is measured with it.
    QFont small = Label3->font();
    small.setPointSize(9);
    Label3->setFont(small);
    // Its last line stays whole with any font; the room is below it.
    p.growTo(Label3, QSize(Label3->width(), Label3->heightForWidth(Label3->width())));
    DoneButton->setDefault(true);
    FocusOrder({GSPopup, SheetNameCombo, DoneButton, CancelButton});

    // This also fires when the index becomes -1, which the handler ignores.
    connect(GSPopup, &QComboBox::currentIndexChanged, this, &XSLInfoWindow::GSPopup_Change);
    connect(DoneButton, &QPushButton::clicked, this, &XSLInfoWindow::DoneButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &XSLInfoWindow::CancelButton_Action);
}

void XSLInfoWindow::GSPopup_Change() {
    // With no game system chosen (index -1), the name list is left as it is.
    if (GSPopup->currentIndex() < 0)
        return;
    // Refilling the rows leaves the name the user has typed as it is.
    const QString typed = SheetNameCombo->currentText();
    SheetNameCombo->clear();
    const Result<QStringList> names = StyleSheetStore().namesFor(GSPopup->currentText(), true, true);
    if (!names.ok())
        ReportDatabaseError(names);
    SheetNameCombo->addItems(names.value());
    // Setting the index to -1 and then restoring the saved text makes the edit show what the user
    // typed, not the first stored name.
    SheetNameCombo->setCurrentIndex(-1);
    SheetNameCombo->setEditText(typed);
}

void XSLInfoWindow::DoneButton_Action() {
    // Both checks show a message and keep the dialog open, so the user can correct the choice.
    if (GSPopup->currentIndex() < 0) {
        ShowMessage(QStringLiteral("You need to select what game system this sheet is for."), this);
        return;
    }
    // For an editable combo this is the typed text or the chosen row, whichever the edit shows.
    const QString name = SheetNameCombo->currentText();
    if (name.isEmpty()) {
        ShowMessage(QStringLiteral("You need to select or enter a name for this character sheet."), this);
        return;
    }
    // A failed look-up is told as a failed store.
    if (const PutStatus stored = StoreStyleSheet(GSPopup->currentText(), name, xdoc.toString()); !stored) {
        // A failed commit goes to the shared database report. A failed earlier step shows the
        // update error text together with its database cause.
        if (stored.failedStep() == WriteStatus::Step::Commit)
            ReportDatabaseError(stored);
        else
            ShowMessage(WithDatabaseCause(UpdateErrorText(stored.error()), stored.error()), this);
        return;
    }
    // ParentWin is a QPointer, so it reads as null once the library window has been closed, and
    // the refill is skipped.
    if (ParentWin)
        ParentWin->PopulateSSPopup();
    close();
}

void XSLInfoWindow::CancelButton_Action() {
    close();
}
