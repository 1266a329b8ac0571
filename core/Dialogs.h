#pragma once

// The one way the program talks to the user through modal dialogs and the
// system shell. Production shows real dialogs; tests install ScriptedDialogs.

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class QPrinter;

namespace Dialogs {

enum class Icon { Note, Caution, Stop, Question };

struct Request {
    enum Kind {
        MessageBox,
        MessageSheet,
        Confirm,
        OpenFile,
        SaveFile,
        PickColor,
        OpenUrl,
        OpenWithSystem,
        Print
    };
    Kind kind = MessageBox;
    // The window the dialog goes over: the caller's, or the nearest shown
    // window where the caller's is not shown.
    QPointer<QWidget> parent;
    QString text; // message, url or file path
    QString explanation;
    QString title;
    QStringList buttons; // action, cancel, alternate
    QString fileTypes;   // file-type filter: names joined by ";"
    QString suggestedName;
    Icon icon = Icon::Note;
    QColor color;
    QPrinter *printer = nullptr; // Print: the printer the dialog sets up
};

class Backend {
public:
    virtual ~Backend() = default;
    // Answers: Confirm -> QString (caption of the pressed button); OpenFile and
    // SaveFile -> QString path, empty when cancelled; PickColor -> QColor,
    // invalid when cancelled; OpenUrl, OpenWithSystem and Print -> bool
    // (Print: false when cancelled).
    virtual QVariant ask(const Request &request) = 0;
};

// Installs a backend; the previous one is returned so tests can restore it.
std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// A plain application-modal message box with one confirming button.
void messageBox(const QString &text, Icon icon = Icon::Note);
// A message shown window-modally over `window` with one button.
void messageSheet(QWidget *window, const QString &text, const QString &button = QStringLiteral("Okay"),
                  const QString &explanation = {});
// A question with message, explanation and two or three buttons (action,
// cancel, alternate). Over `window` when given, else application-modal.
// Returns the caption of the pressed button.
QString confirm(QWidget *window, const QString &message, const QString &explanation,
                const QStringList &buttons, Icon icon = Icon::Caution, const QString &title = {});
// Where open and save dialogs start: the user's documents folder, or the
// home folder where there is none.
QString startFolder();
// Returns the chosen path or an empty text when the user cancelled. A saved
// name without an extension gets the one of its file type, whichever dialog
// answered; the user is asked before that names an existing file.
QString openFile(QWidget *parent, const QString &fileTypes, const QString &title = {});
QString saveFile(QWidget *parent, const QString &fileTypes, const QString &suggestedName,
                 const QString &title = {});
// Returns an invalid colour when the user cancelled.
QColor pickColor(QWidget *parent, const QColor &initial, const QString &prompt = {});
bool openUrl(const QUrl &url);
bool openFileWithSystem(const QString &path);
// The print dialog for `printer`; false when the user cancelled.
bool choosePrinter(QWidget *parent, QPrinter &printer);

// What a message box shows of a message and its explanation. One too long
// for the screen is shown by its first lines, the last of them perhaps cut,
// with a count of the rest: the lines the box's scrolling detail area holds
// and those past its bound. `detail` then holds the text and explanation for
// that area (a short explanation whole, however long the text), else it is
// empty. What is shown may
// wrap within a long run without blanks: there it holds zero-width spaces.
struct ShownMessage {
    QString text;
    QString explanation;
    QString detail;
};
ShownMessage shownMessage(const QString &text, const QString &explanation = {});

// Test double: answers from a queue and records every request.
class ScriptedDialogs : public Backend {
public:
    QVariant ask(const Request &request) override;

    void queue(const QVariant &answer) { m_answers.append(answer); }
    const QList<Request> &requests() const { return m_requests; }
    QStringList texts() const; // the message text of every request, in order
    // What the user was told, in order: message boxes and sheets, and the
    // questions too when asked for.
    QStringList messages(bool withQuestions = false) const;
    int pending() const { return m_answers.size(); }
    void clear();

    // Called for every request before it is answered; lets a test act while
    // a "modal" dialog is up (for example read a window's state).
    std::function<void(const Request &)> onRequest;

private:
    QList<QVariant> m_answers;
    QList<Request> m_requests;
};

// Installs a fresh ScriptedDialogs for the lifetime of the guard.
class ScriptedScope {
public:
    ScriptedScope();
    ~ScriptedScope();
    ScriptedDialogs &operator*() { return *m_scripted; }
    ScriptedDialogs *operator->() { return m_scripted.get(); }

private:
    std::shared_ptr<ScriptedDialogs> m_scripted;
    std::shared_ptr<Backend> m_previous;
};

} // namespace Dialogs
