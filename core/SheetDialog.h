#pragma once

// What the small dialogs share: a non-modal dialog deleted when closed,
// with close and minimise buttons and no maximise button, whose controls
// sit at fixed places on the dialog itself.

#include "core/Placement.h"

#include <QDialog>
#include <initializer_list>

inline constexpr Qt::WindowFlags SheetDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint |
                                                    Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                    Qt::WindowMinimizeButtonHint;

inline ControlPlacer *PrepareSheetDialog(QDialog *dialog, const char *className, const QString &title,
                                         QSize size) {
    dialog->setObjectName(QString::fromLatin1(className));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    SetContentSize(dialog, dialog, size, QSize(64, 64));
    return new ControlPlacer(dialog, size);
}

// Keyboard focus moves through `controls` in this order.
inline void FocusOrder(std::initializer_list<QWidget *> controls) {
    QWidget *previous = nullptr;
    for (QWidget *control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}
