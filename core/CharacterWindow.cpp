#include "core/CharacterWindow.h"

#include "core/Helpers.h"
#include "model/CoreDataStore.h"

#include <QApplication>
#include <QPointer>

CharacterWindow::CharacterWindow(QWidget *parent)
    : QMainWindow(parent) {}

bool CharacterWindow::characterStillStored() {
    const Result<bool> stored = CoreDataStore().exists({chname, campaign});
    if (!stored) {
        ReportDatabaseError(false);
        return false;
    }
    if (*stored)
        return true;
    ShowMessage(chname + QStringLiteral(", ") + campaign +
                    QStringLiteral(" no longer exists. Nothing was saved."),
                this);
    return false;
}

void CharacterWindow::closeWindowsOf(const QString &name, const QString &campaign) {
    QList<QPointer<CharacterWindow>> open;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<CharacterWindow *>(widget))
            if (window->chname == name && window->campaign == campaign)
                open.append(window);
    // None of them saves on closing.
    for (const QPointer<CharacterWindow> &window : open)
        if (window)
            window->close();
}
