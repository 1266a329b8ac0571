#include "support/TestMain.h"

#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Paths.h"

namespace QmTest {

namespace {

QString describe(const Dialogs::Request &request) {
    switch (request.kind) {
    case Dialogs::Request::MessageBox:
        return QStringLiteral("message box");
    case Dialogs::Request::MessageSheet:
        return QStringLiteral("message sheet");
    case Dialogs::Request::Confirm:
        return QStringLiteral("question");
    case Dialogs::Request::OpenFile:
        return QStringLiteral("open dialog");
    case Dialogs::Request::SaveFile:
        return QStringLiteral("save dialog");
    case Dialogs::Request::PickColor:
        return QStringLiteral("colour picker");
    case Dialogs::Request::OpenUrl:
        return QStringLiteral("browser");
    case Dialogs::Request::OpenWithSystem:
        return QStringLiteral("file opened with the system");
    case Dialogs::Request::Print:
        return QStringLiteral("print dialog");
    }
    return QStringLiteral("dialog");
}

// What a test meets that it did not script: no one would ever answer the
// real dialog, so the test fails at once with what was asked, and goes on
// as if the user had cancelled.
class UnscriptedDialogs : public Dialogs::ScriptedDialogs {
public:
    QVariant ask(const Dialogs::Request &request) override {
        constexpr qsizetype Shown = 500;
        QString text = request.text.left(Shown);
        if (text.size() < request.text.size())
            text += QStringLiteral("...");
        const QByteArray failure =
            QStringLiteral("A %1 no test scripted: \"%2\"").arg(describe(request), text).toUtf8();
        if (QTest::currentTestFunction())
            QTest::qFail(failure.constData(), __FILE__, __LINE__);
        else
            qFatal("%s", failure.constData());
        return ScriptedDialogs::ask(request);
    }
};

} // namespace

void afterApplication() {
    SetApplicationFolder(QStringLiteral(QM_RESOURCES_DIR));
    // As the program does at start: dialogs and drops filter by these.
    DocumentFileTypes();
    ImageFileTypes();
    // Tests script what they expect (Dialogs::ScriptedScope); the real
    // dialogs only where a test asks for them (Dialogs::setBackend(nullptr)).
    Dialogs::setBackend(std::make_shared<UnscriptedDialogs>());
}

} // namespace QmTest
