#include "core/Dialogs.h"

#include "core/FileTypes.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <algorithm>

namespace Dialogs {

namespace {

QMessageBox::Icon toQt(Icon icon) {
    switch (icon) {
    case Icon::Caution:
        return QMessageBox::Warning;
    case Icon::Stop:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Note:
        break;
    }
    return QMessageBox::Information;
}

class RealDialogs : public Backend {
public:
    QVariant ask(const Request &r) override {
        switch (r.kind) {
        case Request::MessageBox:
        case Request::MessageSheet:
        case Request::Confirm:
            return showMessage(r);
        case Request::OpenFile:
        case Request::SaveFile:
            return chooseFile(r);
        case Request::PickColor:
            return QColorDialog::getColor(r.color, r.parent, r.title);
        case Request::OpenUrl:
            return QDesktopServices::openUrl(QUrl(r.text));
        case Request::OpenWithSystem:
            return QDesktopServices::openUrl(QUrl::fromLocalFile(r.text));
        case Request::Print: {
            if (!r.printer)
                return false;
            QPrintDialog dialog(r.printer, r.parent);
            return dialog.exec() == QDialog::Accepted;
        }
        }
        return {};
    }

private:
    static QString chooseFile(const Request &r) {
        const bool save = r.kind == Request::SaveFile;
        QFileDialog dialog(r.parent, r.title, startFolder(), FileTypes::nameFilters(r.fileTypes));
        dialog.setObjectName(save ? QStringLiteral("SaveFileDialog") : QStringLiteral("OpenFileDialog"));
        if (save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // Qt's own dialog adds it, and asks before replacing that file;
            // a desktop's dialog may not, which saveFile mends.
            dialog.setDefaultSuffix(FileTypes::saveExtension(r.fileTypes).mid(1));
            if (!r.suggestedName.isEmpty())
                dialog.selectFile(r.suggestedName);
        } else {
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

    static QVariant showMessage(const Request &r) {
        QMessageBox box(r.kind == Request::MessageSheet || r.kind == Request::Confirm ? r.parent.data()
                                                                                      : nullptr);
        box.setIcon(toQt(r.icon));
        box.setWindowTitle(r.title);
        box.setTextFormat(Qt::PlainText);
        // The box grows with its text: a long one would reach past the
        // screen, and its buttons with it.
        const ShownMessage shown = shownMessage(r.text, r.explanation);
        box.setText(shown.text);
        box.setInformativeText(shown.explanation);
        if (!shown.detail.isEmpty())
            box.setDetailedText(shown.detail);
        if (r.parent && r.kind != Request::MessageBox)
            box.setWindowModality(Qt::WindowModal);
        const QStringList buttons = r.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : r.buttons;
        QList<QAbstractButton *> made;
        for (int i = 0; i < buttons.size(); ++i) {
            const auto role = i == 0   ? QMessageBox::AcceptRole
                              : i == 1 ? QMessageBox::RejectRole
                                       : QMessageBox::DestructiveRole;
            QPushButton *b = box.addButton(buttons[i], role);
            made.append(b);
            if (i == 0)
                box.setDefaultButton(b);
            if (i == 1)
                box.setEscapeButton(b);
        }
        box.exec();
        const int pressed = made.indexOf(box.clickedButton());
        return pressed >= 0 ? buttons[pressed] : buttons.value(buttons.size() > 1 ? 1 : 0);
    }
};

// A message box wraps its text at about this many characters, or more.
constexpr qsizetype WrapWidth = 70;
// A message and explanation of up to this many lines, as the box wraps
// them, fit a laptop's screen and are shown whole.
constexpr qsizetype WholeLines = 24;
// Of longer ones the box shows no more than these,
constexpr qsizetype ShownTextLines = 12;
constexpr qsizetype ShownExplanationLines = 8;
// and the detail area no more than this.
constexpr qsizetype DetailCharacters = 1'000'000;

qsizetype wrappedLines(QStringView line) {
    return std::max<qsizetype>(1, (line.size() + WrapWidth - 1) / WrapWidth);
}

qsizetype wrappedLines(const QString &text) {
    qsizetype n = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        n += wrappedLines(line);
    return n;
}

QString number(qsizetype n) {
    return QLocale(QLocale::English).toString(n);
}

// The first `size` characters of `text` or fewer, never half a surrogate pair.
QStringView cutAt(QStringView text, qsizetype size) {
    if (size >= text.size())
        return text;
    return text.first(size > 0 && text[size - 1].isHighSurrogate() ? size - 1 : size);
}

// `text` with a place to wrap, a zero-width space, in every run of more
// than WrapWidth characters without one: the box would not wrap such a run
// but cut its text short.
QString wrappable(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / WrapWidth);
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > WrapWidth && !c.isLowSurrogate()) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

QString linesCount(qsizetype n) {
    return n == 1 ? QStringLiteral("1 more line") : QStringLiteral("%1 more lines").arg(number(n));
}

// The first lines of `text` that the box wraps into `budget` lines, the last
// one cut where it would pass them, and a count of what is left out: the
// lines the detail area holds (`held`, the beginning of `text`) and those it
// does not.
QString firstLines(const QString &text, qsizetype budget, QStringView held) {
    if (wrappedLines(text) <= budget)
        return text;
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    QStringList shown;
    for (const QStringView line : lines) {
        if (budget <= 0)
            break;
        const QStringView part = cutAt(line, budget * WrapWidth);
        budget -= wrappedLines(part);
        shown.append(part.size() < line.size() ? part.toString() + QChar(0x2026) : part.toString());
    }
    const qsizetype heldLines = held.isEmpty() ? 0 : held.count(u'\n') + 1;
    const qsizetype inDetail = std::max<qsizetype>(0, heldLines - shown.size());
    const qsizetype notHeld = lines.size() - std::max(heldLines, shown.size());
    QString note = inDetail == 0 ? QStringLiteral("the rest is in the details")
                                 : linesCount(inDetail) + QStringLiteral(" in the details");
    if (notHeld > 0)
        note += QStringLiteral(", ") + linesCount(notHeld) + QStringLiteral(" not shown");
    shown.append(QLatin1Char('(') + note + QLatin1Char(')'));
    return shown.join(u'\n');
}

// What the detail area holds of a text of `whole` characters: its beginning
// `held`, and a count of the rest.
QString heldInDetail(QStringView held, qsizetype whole) {
    if (held.size() == whole)
        return held.toString();
    return held.toString() +
           QStringLiteral("\n(%1 more characters not shown)").arg(number(whole - held.size()));
}

std::shared_ptr<Backend> &current() {
    static std::shared_ptr<Backend> b = std::make_shared<RealDialogs>();
    return b;
}

// A dialog over a window that is not shown (yet) opens in a corner of the
// screen, away from what it is about: it goes over the nearest shown window
// that holds the given one, else over the active window.
QWidget *shownParent(QWidget *given) {
    if (!given)
        return nullptr;
    for (QWidget *w = given; w; w = w->parentWidget())
        if (w->isVisible())
            return w;
    QWidget *active = QApplication::activeWindow();
    return active && active->isVisible() ? active : given;
}

QVariant ask(Request r) {
    r.parent = shownParent(r.parent);
    return backend()->ask(r);
}

} // namespace

ShownMessage shownMessage(const QString &text, const QString &explanation) {
    if (wrappedLines(text) + (explanation.isEmpty() ? 0 : wrappedLines(explanation)) <= WholeLines)
        return {.text = wrappable(text), .explanation = wrappable(explanation), .detail = {}};
    // The explanation often says what the text is (whose messages): a
    // short one is held whole however long the text.
    const qsizetype explanationRoom = std::min(explanation.size(), DetailCharacters / 10);
    const QStringView textHeld = cutAt(text, DetailCharacters - explanationRoom);
    const QStringView explanationHeld = cutAt(explanation, DetailCharacters - textHeld.size());
    QString detail = heldInDetail(textHeld, text.size());
    if (!explanation.isEmpty())
        detail += QStringLiteral("\n\n") + heldInDetail(explanationHeld, explanation.size());
    return {.text = wrappable(firstLines(text, ShownTextLines, textHeld)),
            .explanation = wrappable(firstLines(explanation, ShownExplanationLines, explanationHeld)),
            .detail = detail};
}

std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> b) {
    auto previous = current();
    current() = b ? std::move(b) : std::make_shared<RealDialogs>();
    return previous;
}

std::shared_ptr<Backend> backend() {
    return current();
}

void messageBox(const QString &text, Icon icon) {
    Request r;
    r.kind = Request::MessageBox;
    r.text = text;
    r.icon = icon;
    ask(r);
}

void messageSheet(QWidget *window, const QString &text, const QString &button, const QString &explanation) {
    Request r;
    r.kind = Request::MessageSheet;
    r.parent = window;
    r.text = text;
    r.explanation = explanation;
    r.buttons = {button};
    ask(r);
}

QString confirm(QWidget *window, const QString &message, const QString &explanation,
                const QStringList &buttons, Icon icon, const QString &title) {
    Request r;
    r.kind = Request::Confirm;
    r.parent = window;
    r.text = message;
    r.explanation = explanation;
    r.buttons = buttons;
    r.icon = icon;
    r.title = title;
    return ask(r).toString();
}

QString openFile(QWidget *parent, const QString &fileTypes, const QString &title) {
    Request r;
    r.kind = Request::OpenFile;
    r.parent = parent;
    r.fileTypes = fileTypes;
    r.title = title;
    return ask(r).toString();
}

QString startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString saveFile(QWidget *parent, const QString &fileTypes, const QString &suggestedName,
                 const QString &title) {
    Request r;
    r.kind = Request::SaveFile;
    r.parent = parent;
    r.fileTypes = fileTypes;
    r.suggestedName = suggestedName;
    r.title = title;
    const QString answer = ask(r).toString();
    const QString path = FileTypes::withExtension(answer, fileTypes);
    if (path == answer || !QFileInfo::exists(path))
        return path;
    // The dialog asked about the name it was given, not about this one.
    const QString replace = QStringLiteral("Replace");
    return confirm(parent,
                   QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?")
                       .arg(QFileInfo(path).fileName()),
                   QStringLiteral("A file with that name is already in that folder. Replacing it "
                                  "overwrites its contents."),
                   {replace, QStringLiteral("Cancel")}) == replace
               ? path
               : QString();
}

QColor pickColor(QWidget *parent, const QColor &initial, const QString &prompt) {
    Request r;
    r.kind = Request::PickColor;
    r.parent = parent;
    r.color = initial;
    r.title = prompt;
    return ask(r).value<QColor>();
}

bool openUrl(const QUrl &url) {
    Request r;
    r.kind = Request::OpenUrl;
    r.text = url.toString();
    return ask(r).toBool();
}

bool openFileWithSystem(const QString &path) {
    Request r;
    r.kind = Request::OpenWithSystem;
    r.text = path;
    return ask(r).toBool();
}

bool choosePrinter(QWidget *parent, QPrinter &printer) {
    Request r;
    r.kind = Request::Print;
    r.parent = parent;
    r.printer = &printer;
    return ask(r).toBool();
}

QVariant ScriptedDialogs::ask(const Request &request) {
    m_requests.append(request);
    if (onRequest)
        onRequest(request);
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    // Unscripted: the safe answer, as if the user cancelled.
    switch (request.kind) {
    case Request::Confirm:
        return request.buttons.value(request.buttons.size() > 1 ? 1 : 0);
    case Request::OpenFile:
    case Request::SaveFile:
        return QString();
    case Request::PickColor:
        return QColor();
    case Request::OpenUrl:
    case Request::OpenWithSystem:
        return true;
    case Request::Print:
        return false;
    default:
        return {};
    }
}

QStringList ScriptedDialogs::texts() const {
    QStringList out;
    for (const Request &r : m_requests)
        out.append(r.text);
    return out;
}

QStringList ScriptedDialogs::messages(bool withQuestions) const {
    QStringList out;
    for (const Request &r : m_requests)
        if (r.kind == Request::MessageBox || r.kind == Request::MessageSheet ||
            (withQuestions && r.kind == Request::Confirm))
            out.append(r.text);
    return out;
}

void ScriptedDialogs::clear() {
    m_answers.clear();
    m_requests.clear();
}

ScriptedScope::ScriptedScope()
    : m_scripted(std::make_shared<ScriptedDialogs>()) {
    m_previous = setBackend(m_scripted);
}

ScriptedScope::~ScriptedScope() {
    setBackend(m_previous);
}

} // namespace Dialogs
