/*
 * Checks that captions in the program's windows show whole. It walks each window's child widgets,
 * measures labels, buttons and group boxes the way the widget or its style lays them out, and
 * collects one line for each caption that would be cut. One test builds every window at its own
 * size. The other fills the chooser with a character whose dates use a language's longest weekday
 * and month name, then runs the same check. Each window is deleted once it has been measured.
 */
#include "core/Dialogs.h"
#include "core/MenuBar.h"
#include "model/store/CharacterDB.h"
#include "support/EveryWindow.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

namespace {

// Drops each ampersand mnemonic marker so the measured text matches what is drawn: "&Delete"
// becomes "Delete", and "&&" becomes a single "&".
QString withoutMnemonic(QString text) {
    text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
    return text;
}

// Formats one fault as object name, caption, current size and needed size, such as: DeleteButton
// "Delete": 60x20 needs 72x20.
QString describe(const QWidget *control, const QString &text, QSize needed) {
    return QStringLiteral("%1 \"%2\": %3x%4 needs %5x%6")
        .arg(control->objectName(), text)
        .arg(control->width())
        .arg(control->height())
        .arg(needed.width())
        .arg(needed.height());
}

// A label's text, measured the way the label lays it out: one line (or its
// own line breaks) unless it wraps, where each word must fit the width and
// the wrapped lines the height.
QString labelFault(const QLabel *label) {
    // Empty labels and labels showing a pixmap have no text that could be cut.
    if (label->text().isEmpty() || !label->pixmap().isNull())
        return {};
    const QSize size = label->size();
    if (!label->wordWrap()) {
        const QSize needed = label->sizeHint();
        if (needed.width() > size.width() || needed.height() > size.height())
            return describe(label, label->text(), needed);
        return {};
    }
    // A word cannot be broken when wrapping, so the widest word plus the margin and frame on both
    // sides must fit the width; the height needed comes from heightForWidth at the label's current
    // width.
    const int margins = 2 * (label->margin() + label->frameWidth());
    int widest = 0;
    for (const QString &word :
         label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(word) + margins);
    const QSize needed(widest, label->heightForWidth(size.width()));
    if (needed.width() > size.width() || needed.height() > size.height())
        return describe(label, label->text(), needed);
    return {};
}

// A button's caption must fit the part of the button the style keeps for
// its text.
QString buttonFault(const QAbstractButton *button) {
    const QString text = withoutMnemonic(button->text());
    if (text.isEmpty())
        return {};
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // Check boxes and radio buttons keep their text beside an indicator, so each is measured
    // against its own contents element; any other button uses the push-button contents.
    QStyle::SubElement contentsElement = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(button))
        contentsElement = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(button))
        contentsElement = QStyle::SE_RadioButtonContents;
    const QRect contents = button->style()->subElementRect(contentsElement, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    int width = metrics.horizontalAdvance(text);
    // An icon drawn beside the text takes its own width plus a small gap from the room left for
    // the caption.
    if (!option.icon.isNull())
        width += option.iconSize.width() + 4;
    // The text height is compared with the whole button's height, not with the contents rectangle.
    if (width > contents.width() || metrics.height() > button->height())
        return describe(button, text, QSize(width, metrics.height()));
    return {};
}

QString groupBoxFault(const QGroupBox *box) {
    if (box->title().isEmpty())
        return {};
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    // Asks the style where it would draw the title; the title counts as cut when that rectangle
    // reaches outside the box.
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    if (!box->rect().contains(label))
        return describe(box, box->title(), label.size());
    return {};
}

// Every caption of the window that its control cannot show whole.
QStringList cutCaptions(QWidget *window) {
    QStringList faults;
    for (QWidget *control : window->findChildren<QWidget *>()) {
        // Polishing first applies the style and font, so the sizes measured are the ones the
        // window will show.
        control->ensurePolished();
        QString fault;
        if (auto *label = qobject_cast<QLabel *>(control))
            fault = labelFault(label);
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            fault = buttonFault(button);
        else if (auto *box = qobject_cast<QGroupBox *>(control))
            fault = groupBoxFault(box);
        if (!fault.isEmpty())
            faults << fault;
    }
    return faults;
}

} // namespace

class TestCaptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QmTest::useFreshDatabase(); }
    void cleanup() { ChooserMenuBar::instance()->pinFrontWindow(nullptr); }

    // Every label and caption of every window is readable whole with this
    // platform's font, at the window's own size.
    void captionsFitTheirControls_data() { QmTest::addEveryWindowRows(); }
    void captionsFitTheirControls() {
        QFETCH(int, window);
        Dialogs::ScriptedScope dialogs; // the group import asks for its file
        // QPointer becomes null if the window deletes itself, so the delete below never touches a
        // freed widget.
        QPointer<QWidget> made = QmTest::everyWindow()[window].second();
        QVERIFY(made);
        const QStringList faults = cutCaptions(made);
        delete made;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }

    // The chooser's date labels show a language's longest date whole: its
    // longest weekday and month, with a day of two digits.
    void longDatesFitTheChooser_data() {
        QTest::addColumn<QString>("language");
        for (const char *name : {"en_US", "de_DE", "fr_FR", "fi_FI"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void longDatesFitTheChooser() {
        QFETCH(QString, language);
        const QLocale locale(language);
        int weekday = 1, month = 1;
        // Day numbers run from 1 (Monday) to 7 (Sunday), and only a strictly longer name replaces
        // the current choice, so on a tie the earliest day is kept; months are chosen the same
        // way.
        for (int day = 2; day <= 7; ++day)
            if (locale.dayName(day).size() > locale.dayName(weekday).size())
                weekday = day;
        for (int m = 2; m <= 12; ++m)
            if (locale.monthName(m).size() > locale.monthName(month).size())
                month = m;
        // Walks forward from the 20th to the chosen weekday, at most six days, so the day stays
        // within 20 to 26: two digits, and still the same month.
        QDate date(2026, month, 20);
        while (date.dayOfWeek() != weekday)
            date = date.addDays(1);
        const QString stored = date.toString(QStringLiteral("yyyy-MM-dd 12:00:00"));
        QmTest::run(QStringLiteral("DELETE FROM CoreData"));
        QmTest::run(
            QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, CreationDate, ModifiedDate) "
                           "VALUES ('Aldric', 'Frostmarch', ?1, ?1)"),
            {stored});

        // The chosen language is the default only while the chooser is built and filled, then the
        // earlier default is restored so later tests are unaffected.
        const QLocale previous;
        QLocale::setDefault(locale); // the chooser is laid out for the user's language
        QPointer<ChooserWindow> chooser = ChooserWindow::instance();
        chooser->PopulateCoreDataFields(QStringLiteral("Frostmarch"), QStringLiteral("Aldric"));
        QLocale::setDefault(previous);
        const QString shown = chooser->DateModified->text();
        const QStringList faults = cutCaptions(chooser);
        delete chooser;
        // Both long names must appear in the shown date, so the check below really measured the
        // longest text.
        QVERIFY2(shown.contains(locale.dayName(weekday)) && shown.contains(locale.monthName(month)),
                 qPrintable(shown));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    }
};

QM_TEST_MAIN(TestCaptions)
#include "tst_captions.moc"
