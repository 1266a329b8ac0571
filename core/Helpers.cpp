#include "core/Helpers.h"

#include "core/Dialogs.h"
#include "model/CharacterDB.h"

void ReportDatabaseError(bool rollback) {
    CharacterDB &db = characterDB();
    Dialogs::messageBox(QStringLiteral("Database Error: ") + QString::number(db.errorCode()) + LineEnd +
                        LineEnd + db.errorMessage());
    if (rollback)
        db.rollback();
}

void ShowMessage(const QString &message, QWidget *window) {
    Dialogs::messageSheet(window, message, QStringLiteral("Okay"));
}
