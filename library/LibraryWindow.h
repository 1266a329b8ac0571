#pragma once

// The window of a library of named texts (model/store/LibraryStores.h): the
// game-system definitions (AREWindow) and the character-sheet style sheets
// (ARESSWindow). It lists the stored names, writes the text of one to a
// file and removes one; each library adds from a file in its own way, and
// lays the window out as it always has.

#include <QDialog>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class NamedTextStore;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class LibraryWindow : public QDialog {
    Q_OBJECT
public:
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ExportButton = nullptr;
    QPushButton *RemoveButton = nullptr;

    void CancelButton_Action();
    void ExportButton_Action();
    void RemoveButton_Action();

    // How each library lays its window out and what it names.
    enum class Library { GameSystems, StyleSheets };
    enum class Role { Frame, Caption, Names, Add, Export, Remove, Cancel };
    struct Control {
        Role role;
        const char *name;
        const char *text; // the caption; none for the list
        QRect place;
    };
    struct Design {
        Library library;
        const char *className;
        QString title;
        QSize size;
        QList<Control> controls; // in the order the window makes them
        QString fileType;        // of the files added and exported
        QString removing;        // told after a removal's failure
    };

protected:
    LibraryWindow(QWidget *parent, const Design &design);

    // Refills the list from the store, with no row chosen.
    void populate();
    std::unique_ptr<NamedTextStore> store() const;

    QComboBox *m_names = nullptr;
    QPushButton *m_add = nullptr;
    const Library m_library;
    const QString m_fileType;
    const QString m_removing;
};
