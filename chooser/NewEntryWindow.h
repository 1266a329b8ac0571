#pragma once

// The dialog that starts a new character: it asks for name, campaign, type
// and game system and stores them through the chooser's form.

#include <QDialog>
#include <QList>
#include <QPointer>

class ChooserWindow;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class NewEntryWindow : public QDialog {
    Q_OBJECT
public:
    explicit NewEntryWindow(QWidget *parent = nullptr);

    QPointer<ChooserWindow> cw;

    QGroupBox *GroupBox1 = nullptr;
    QList<QLabel *> Label1; // 0 "Name", 1 "Campaign", 2 "Type", 3 "Game System"
    QLineEdit *NameField = nullptr;
    QLineEdit *CampaignField = nullptr;
    QLineEdit *CharacterTypeField = nullptr;
    QComboBox *GameSystemPopup = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *CancelButton = nullptr;

    void PopulateGameSystem();
    void GameSystemPopup_Open();
    void SaveButton_Action();
    void CancelButton_Action();
};
