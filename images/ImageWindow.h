#pragma once

// The pictures of one character: a list of titles, a preview scaled to fit,
// the portrait flag, and adding and removing pictures. Every change is
// written and committed at once.

#include "core/CharacterWindow.h"

#include <QImage>
#include <QListWidget>
#include <QString>
#include <optional>

class QCheckBox;
class QGroupBox;
class QMimeData;
class QPainter;
class QPushButton;
class ControlPlacer;

class ImageWindow : public CharacterWindow {
    Q_OBJECT
public:
    // A new window, shown at once, titled "Untitled", with an empty list.
    explicit ImageWindow(QWidget *parent = nullptr);

    // Opens a new image window for the character and lists its pictures.
    static ImageWindow *OpenForCharacter(const CharacterIdentity &who);

    QImage pic;         // the scaled preview the last paint built
    QImage originalpic; // the full-size picture of the row selected last

    QListWidget *ImageSelector = nullptr;
    QCheckBox *PortraitCheck = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QWidget *PreviewCanvas = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *DeleteButton = nullptr;

    void ImageSelector_Change();
    void ImageSelector_DropObject(const QMimeData *drag);
    void ImageSelector_Open();
    // Tints even rows; false: the list still draws the cell itself.
    bool ImageSelector_CellBackgroundPaint(QPainter &g, int row, const QRect &cell);
    void PortraitCheck_Action();
    void PreviewCanvas_Paint(QPainter &g);
    void PreviewCanvas_DropObject(const QMimeData *drag);
    void PreviewCanvas_Open();
    void AddButton_Action();
    void DeleteButton_Action();

    void LoadImageSelector();
    void StoreAnImageFromFile(const QString &path);
    void SaveDroppedPicture(const QImage &picture);
    bool StoreImageForCertain();

    // Pictures larger than this (file length, or PNG size of a dropped
    // picture) are stored only when the user agrees.
    static constexpr qint64 LargePictureBytes = 1000000;

private:
    void Layout();
    void CreateControls();
    // The title of the selected row; empty and `found` false when none.
    QString selectedTitle(bool *found) const;
    // Whether the character has a picture of that title; nothing (and
    // reported, rolled back) when the look-up fails.
    std::optional<bool> isStored(const QString &title) const;
    // Overwrites the picture of a stored title or inserts a new row;
    // true when a new row was inserted.
    bool storePNG(const QString &title, const QByteArray &png);
    void dropObject(const QMimeData *drag);

    qint64 m_picSource = 0; // cacheKey of the picture `pic` was scaled from
};
