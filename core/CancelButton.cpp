#include "core/CancelButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>

namespace {

// A pop-up that closes itself while Qt asks whether the key is a shortcut
// (a combo box's list does) would leave Escape to the window's shortcut
// too. Claiming the key for the open pop-up keeps every shortcut out.
class PopupsTakeEscape : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget() &&
            static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel))
            event->accept();
        return false;
    }
};

void letPopupsTakeEscape() {
    static QPointer<PopupsTakeEscape> filter; // gone with its application
    if (filter)
        return;
    filter = new PopupsTakeEscape;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

} // namespace

void SetCancelButton(QWidget *window, QAbstractButton *button) {
    letPopupsTakeEscape();
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)})
        QObject::connect(new QShortcut(key, window), &QShortcut::activated, button, &QAbstractButton::click);
}
