#include "core/Dialogs.h"

#include "core/FileTypes.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>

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
        box.setText(r.text);
        box.setInformativeText(r.explanation);
        box.setTextFormat(Qt::PlainText);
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

void messageSheet(QWidget *window, const QString &text, const QString &button) {
    Request r;
    r.kind = Request::MessageSheet;
    r.parent = window;
    r.text = text;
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
