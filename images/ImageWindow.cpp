/*
 * This is the character's picture window: a list of stored picture titles, a preview that scales
 * the selected picture down to fit, a portrait check box, and add and delete buttons. All of these
 * read and write through ImageStore under the window's key(). Selecting a title loads its PNG into
 * originalpic and repaints the canvas, which caches a scaled copy in pic. Pictures come from the
 * file dialog, from dropped files or from dropped image data. Each path converts to PNG, may ask
 * before storing a large picture, and ends in storePNG. The helper classes route list painting,
 * canvas painting and drops back to the window.
 */
#include "images/ImageWindow.h"

#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Helpers.h"
#include "core/Pictures.h"
#include "core/Placement.h"
#include "model/document/PictureText.h"
#include "model/document/WriteOperations.h"
#include "model/store/ImageStore.h"
#include "model/store/WriteTransaction.h"

#include <QCheckBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// The preview shows at most this many pixels of either dimension.
constexpr int kLargestShown = 32000;

// Single selection that a click below the last row removes.
class ImageListBox : public QListWidget {
protected:
    // A press on empty space below the rows clears the selection before the normal handling, so
    // single selection can still end with nothing selected.
    void mousePressEvent(QMouseEvent *event) override {
        if (!indexAt(event->position().toPoint()).isValid())
            clearSelection();
        QListWidget::mousePressEvent(event);
    }
};

class EvenRowDelegate : public QStyledItemDelegate {
public:
    EvenRowDelegate(ImageWindow *window, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_window(window) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        painter->save();
        // The window's painting runs between save and restore so its painter changes cannot leak
        // into the default paint. ImageSelector_CellBackgroundPaint always returns false, so the
        // default paint then draws the row's text and selection over the tint.
        const bool handled = m_window->ImageSelector_CellBackgroundPaint(*painter, index.row(), option.rect);
        painter->restore();
        if (!handled)
            QStyledItemDelegate::paint(painter, option, index);
    }

private:
    ImageWindow *m_window;
};

class PreviewCanvasWidget : public QWidget {
public:
    explicit PreviewCanvasWidget(ImageWindow *window)
        : m_window(window) {}

protected:
    // The canvas holds no picture of its own; what it shows is decided wholly by
    // PreviewCanvas_Paint.
    void paintEvent(QPaintEvent *) override {
        QPainter g(this);
        m_window->PreviewCanvas_Paint(g);
    }

private:
    ImageWindow *m_window;
};

// Only a local file whose name passes the image types filter counts, so a remote URL is never
// accepted here.
bool isAcceptedPictureFile(const QUrl &url) {
    return url.isLocalFile() && FileTypes::admits(ImageTypesFilter(), url.toLocalFile());
}

// True for image data, or when at least one URL is an accepted picture file; a null drag carries
// nothing.
bool carriesPicture(const QMimeData *drag) {
    if (!drag)
        return false;
    if (drag->hasImage())
        return true;
    const QList<QUrl> urls = drag->urls();
    return std::any_of(urls.begin(), urls.end(), isAcceptedPictureFile);
}

// Lets a control take dropped pictures and picture files. The drop is
// handled once the drag has finished, so that questions asked while
// storing do not hold up the application the picture came from.
class PictureDropFilter : public QObject {
public:
    PictureDropFilter(QObject *parent, std::function<void(const QMimeData *)> handler)
        : QObject(parent)
        , m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (carriesPicture(drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            // Drag events are consumed so the widget's own drag handling never sees them; every
            // other event passes through untouched.
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const QMimeData *source = drop->mimeData();
            if (!carriesPicture(source)) {
                drop->ignore();
                return true;
            }
            // The image and URLs are copied into an object held by the shared pointer, so the
            // queued handler reads them after the drop event has ended.
            auto copy = std::make_shared<QMimeData>();
            if (source->hasImage())
                copy->setImageData(source->imageData());
            copy->setUrls(source->urls());
            drop->acceptProposedAction();
            QTimer::singleShot(0, this, [this, copy] { m_handler(copy.get()); });
            return true;
        }
        default:
            return false;
        }
    }

private:
    std::function<void(const QMimeData *)> m_handler;
};

} // namespace

ImageWindow::ImageWindow(QWidget *parent)
    : CharacterWindow(Kind::Images, parent) {
    setObjectName(QStringLiteral("ImageWindow"));
    // Closing the window deletes it. It is shown at once, and OpenForCharacter fills it
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
    show();
}

ImageWindow *ImageWindow::OpenForCharacter(const CharacterIdentity &who) {
    auto *window = new ImageWindow;
    window->setIdentity(who);
    window->showCharacterTitle();
    // The list is loaded last, after the identity and title are set.
    window->LoadImageSelector();
    return window;
}

void ImageWindow::Layout() {
    LayOutContent("ImageContent", QSize(640, 500), QSize(330, 220));
}

void ImageWindow::CreateControls() {
    ControlPlacer &p = *m_placer;

    ImageSelector = p.place(Named(new ImageListBox, "ImageSelector"), 20, 47, 190, 165);
    ImageSelector->setToolTip(QStringLiteral("Drag and drop images or files of images here."));
    ImageSelector->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list does not drag its own rows; picture drops are taken by the filter that
    // ImageSelector_Open installs.
    ImageSelector->setDragDropMode(QAbstractItemView::NoDragDrop);
    ImageSelector->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ImageSelector->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ImageSelector->setItemDelegate(new EvenRowDelegate(this, ImageSelector));

    PortraitCheck =
        p.place(Named(new QCheckBox(QStringLiteral("Portrait")), "PortraitCheck"), 243, 15, 100, 20);

    GroupBox1 = p.place(Named(new QGroupBox, "GroupBox1"), 232, 38, 388, 442, LockAll);
    GroupBox1->setFocusPolicy(Qt::NoFocus);

    PreviewCanvas =
        p.place(Named(new PreviewCanvasWidget(this), "PreviewCanvas"), 242, 48, 368, 422, LockAll);
    PreviewCanvas->setFocusPolicy(Qt::NoFocus);
    // The canvas does not fill its background, so only the picture drawn by PreviewCanvas_Paint
    // appears on it.
    PreviewCanvas->setAutoFillBackground(false);

    AddButton = p.place(Named(new QPushButton, "AddButton"), 20, 15, 40, 23);
    AddButton->setToolTip(QStringLiteral("Add an Image"));
    AddButton->setIcon(IconOf(Pictures::picture_add()));
    DeleteButton = p.place(Named(new QPushButton, "DeleteButton"), 74, 15, 40, 23);
    DeleteButton->setToolTip(QStringLiteral("Remove Selected Image"));
    DeleteButton->setIcon(IconOf(Pictures::picture_delete()));

    setTabOrder(ImageSelector, PortraitCheck);
    setTabOrder(PortraitCheck, AddButton);
    setTabOrder(AddButton, DeleteButton);

    connect(ImageSelector, &QListWidget::itemSelectionChanged, this, &ImageWindow::ImageSelector_Change);
    // Only the user's click stores the flag; a selection showing it does not.
    connect(PortraitCheck, &QCheckBox::clicked, this, &ImageWindow::PortraitCheck_Action);
    connect(AddButton, &QPushButton::clicked, this, &ImageWindow::AddButton_Action);
    connect(DeleteButton, &QPushButton::clicked, this, &ImageWindow::DeleteButton_Action);

    // Drop handling is set up only now, because the filters sit on the list's viewport and the
    // canvas, which must already exist.
    ImageSelector_Open();
    PreviewCanvas_Open();
}

// ------------------------------------------------------------ list and preview

void ImageWindow::LoadImageSelector() {
    // The list is emptied first, so a failed read leaves it empty rather than showing titles from
    // before.
    ImageSelector->clear();
    const Result<QStringList> titles = ImageStore().titles(key());
    if (!titles) {
        ReportDatabaseError(titles);
        return;
    }
    ImageSelector->addItems(*titles);
}

QString ImageWindow::selectedTitle(bool *found) const {
    *found = false;
    QString title;
    // Every row is checked. If more than one were selected, the last one would win. With none
    // selected, found is false and the title is empty.
    for (int row = 0; row < ImageSelector->count(); ++row) {
        if (ImageSelector->item(row)->isSelected()) {
            *found = true;
            title = ImageSelector->item(row)->text();
        }
    }
    return title;
}

void ImageWindow::ImageSelector_Change() {
    bool found = false;
    const QString title = selectedTitle(&found);
    // With nothing selected, a failed read, or a title that is no longer stored, the check box and
    // the preview keep what they showed.
    if (!found)
        return;
    const Result<std::optional<StoredPicture>> stored = ImageStore().picture(key(), title);
    if (!stored) {
        ReportDatabaseError(stored);
        return;
    }
    if (!stored.value())
        return;
    const StoredPicture &row = *stored.value();
    PortraitCheck->setChecked(row.portrait);
    const QImage picture = row.png ? QImage::fromData(*row.png) : QImage();
    // Data that does not decode is as useless as none; say so rather than
    // show an empty preview.
    if (picture.isNull()) {
        // OversizedPictureOf tells a picture too large to decode apart from data that is absent or
        // unreadable, and the message names which case it is.
        const std::optional<OversizedPicture> oversized =
            row.png ? OversizedPictureOf(*row.png) : std::nullopt;
        Dialogs::messageBox(oversized
                                ? QStringLiteral("The picture \"") + title + QStringLiteral("\" is ") +
                                      OversizedPictureText(*oversized) +
                                      QStringLiteral(". It cannot be shown. Please delete it.")
                                : QStringLiteral("Null value for the selected picture. Please delete it."));
        return;
    }
    // copy() gives originalpic an image of its own whose new cacheKey tells PreviewCanvas_Paint to
    // rebuild its scaled copy.
    originalpic = picture.copy();
    PreviewCanvas->update();
}

bool ImageWindow::ImageSelector_CellBackgroundPaint(QPainter &g, int row, const QRect &cell) {
    // Even rows (0, 2, 4 and so on) get a pale tint. Returning false lets the delegate draw the
    // item on top.
    if (row % 2 == 0)
        g.fillRect(cell, QColor(0xF3, 0xF6, 0xFA));
    return false;
}

void ImageWindow::PreviewCanvas_Paint(QPainter &g) {
    if (originalpic.isNull())
        return;
    const double W = PreviewCanvas->width();
    const double H = PreviewCanvas->height();
    const int shownWidth = std::min(kLargestShown, originalpic.width());
    const int shownHeight = std::min(kLargestShown, originalpic.height());
    const double w = shownWidth;
    const double h = shownHeight;
    // Pictures are shrunk to fit but never enlarged. For example, a 736 by 422 picture on a 368 by
    // 422 canvas gives min(1, 0.5, 1.0) = 0.5 and is shown at 368 by 211. A 100 by 50 picture gets
    // scale 1 and keeps its size.
    const double scale = std::min(1.0, std::min(W / w, H / h));
    // At least one pixel, so that a very thin picture still shows.
    const QSize size(std::max(1, int(std::lround(scale * w))), std::max(1, int(std::lround(scale * h))));
    // The scaled copy is rebuilt only when the canvas needs a new size or another picture is
    // loaded; repaints at the same size reuse pic. A side longer than kLargestShown is first cut
    // to its first kLargestShown pixels, counted from the top-left corner.
    if (pic.size() != size || m_picSource != originalpic.cacheKey()) {
        const QImage shown = (shownWidth < originalpic.width() || shownHeight < originalpic.height())
                                 ? originalpic.copy(0, 0, shownWidth, shownHeight)
                                 : originalpic;
        pic = shown.size() == size ? shown
                                   : shown.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_picSource = originalpic.cacheKey();
    }
    g.drawImage(0, 0, pic);
}

// ------------------------------------------------------------ portrait, delete

void ImageWindow::PortraitCheck_Action() {
    bool found = false;
    const QString title = selectedTitle(&found);
    if (!found) {
        ShowMessage(QStringLiteral("You must first select an image to set as your character's portrait."),
                    this);
        return;
    }
    // The click has already toggled the box, so ticked is the state the user asked for. The
    // reverts below put the box back to how it was before the click.
    const bool ticked = PortraitCheck->isChecked();
    if (!characterStillStored()) {
        PortraitCheck->setChecked(!ticked);
        return;
    }
    // A ticked box stores this title as the portrait; an unticked box clears the flag of this
    // title only.
    ImageStore images;
    // One statement each, so the character never ends up with half the
    // flags changed.
    const WriteStatus stored = WriteWhole(
        [&] { return ticked ? images.setPortrait(key(), title) : images.clearPortrait(key(), title); });
    if (!stored) {
        ReportDatabaseError(stored);
        // Nothing was stored: the box shows the stored flag again.
        PortraitCheck->setChecked(!ticked);
    }
}

void ImageWindow::DeleteButton_Action() {
    bool found = false;
    const QString title = selectedTitle(&found);
    if (!found)
        return;
    // Deletion asks no question. A title that is no longer stored, or a failed check already
    // reported by isStored, ends quietly.
    const std::optional<bool> stored = isStored(title);
    if (!stored || !*stored)
        return;
    if (const WriteStatus removed = WriteWhole([&] { return ImageStore().remove(key(), title); }); !removed) {
        ReportDatabaseError(removed);
        return;
    }
    // The list is rebuilt from the store, so the removed title goes and no row stays selected.
    LoadImageSelector();
}

// ------------------------------------------------------------ adding pictures

void ImageWindow::ImageSelector_Open() {
    ImageSelector->setAcceptDrops(true);
    // Both the list and its viewport accept drops, because drops over the rows arrive at the
    // viewport, where the filter sits.
    ImageSelector->viewport()->setAcceptDrops(true);
    ImageSelector->viewport()->installEventFilter(
        new PictureDropFilter(this, [this](const QMimeData *drag) { ImageSelector_DropObject(drag); }));
}

void ImageWindow::PreviewCanvas_Open() {
    PreviewCanvas->setAcceptDrops(true);
    PreviewCanvas->installEventFilter(
        new PictureDropFilter(this, [this](const QMimeData *drag) { PreviewCanvas_DropObject(drag); }));
}

void ImageWindow::ImageSelector_DropObject(const QMimeData *drag) {
    dropObject(drag);
}

void ImageWindow::PreviewCanvas_DropObject(const QMimeData *drag) {
    dropObject(drag);
}

void ImageWindow::dropObject(const QMimeData *drag) {
    if (!drag)
        return;
    // A picture wins over a file the same item carries.
    if (drag->hasImage()) {
        // Only the image data is stored in this case; any files carried with it are ignored.
        SaveDroppedPicture(qvariant_cast<QImage>(drag->imageData()));
        return;
    }
    // Each local file is handled in turn: three dropped pictures may store three rows, and each
    // unaccepted file gets its own message. Remote URLs are skipped without a message.
    for (const QUrl &url : drag->urls()) {
        if (!url.isLocalFile())
            continue;
        if (isAcceptedPictureFile(url))
            StoreAnImageFromFile(url.toLocalFile());
        else
            ShowMessage(QStringLiteral("Not an accepted file type. You need a jpg, gif, tiff, or png file."),
                        this);
    }
}

void ImageWindow::AddButton_Action() {
    const QString path = Dialogs::openFile(this, ImageTypesFilter());
    if (!path.isEmpty())
        StoreAnImageFromFile(path);
}

void ImageWindow::StoreAnImageFromFile(const QString &path) {
    const QFileInfo file(path);
    // The checks run in order: the file must be readable within MaxChosenFileBytes, a file over
    // LargePictureBytes needs the user's yes, and the content must convert to PNG. The title is
    // the file's name without its folder.
    if (!MayReadChosenFile(path, MaxChosenFileBytes, this))
        return;
    if (file.size() > LargePictureBytes && !StoreImageForCertain())
        return;
    // A file that is no picture would leave a row without one. A PNG file
    // is stored as it is, others as PNG.
    QFile source(path);
    // A file that will not open is treated as empty content rather than reported on its own.
    const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    const QByteArray png = PictureFileToPNG(bytes);
    if (png.isEmpty()) {
        const std::optional<OversizedPicture> oversized = OversizedPictureOf(bytes);
        ShowMessage(QStringLiteral("The file \"") + file.fileName() +
                        (oversized
                             ? QStringLiteral("\" is ") + OversizedPictureText(*oversized) + QLatin1Char('.')
                             : QStringLiteral("\" could not be read as a picture.")) +
                        QStringLiteral(" Nothing was stored."),
                    this);
        return;
    }
    storePNG(file.fileName(), png);
}

void ImageWindow::SaveDroppedPicture(const QImage &picture) {
    const QByteArray png = PictureToPNG(picture);
    if (png.isEmpty()) {
        ShowMessage(QStringLiteral("The dropped picture could not be read. Nothing was stored."), this);
        return;
    }
    // The size checked here is that of the converted PNG, since a dropped picture has no file.
    if (png.size() > LargePictureBytes && !StoreImageForCertain())
        return;
    // The title comes from freeNumberedTitle for the character's chname(), since the dropped data
    // carries no name.
    const Result<QString> title = ImageStore().freeNumberedTitle(key(), chname());
    if (!title) {
        ReportDatabaseError(title);
        return;
    }
    storePNG(*title, png);
}

// There are three outcomes: nullopt when the read failed and was reported, false when no row has
// the title, and true when one does.
std::optional<bool> ImageWindow::isStored(const QString &title) const {
    const Result<bool> found = ImageStore().hasTitle(key(), title);
    if (!found) {
        ReportDatabaseError(found);
        return std::nullopt;
    }
    return found.value();
}

bool ImageWindow::storePNG(const QString &title, const QByteArray &png) {
    // The result is true only when a new row was added. It is false for a character that is no
    // longer stored, for a failed write that has been reported, and for a replaced row.
    if (!characterStillStored())
        return false;
    const PutStatus stored = StorePicture(key(), title, png);
    if (!stored) {
        ReportDatabaseError(stored);
        return false;
    }
    // A replaced row keeps its portrait flag; the list already shows its title.
    if (stored.replaces())
        return false;
    LoadImageSelector();
    return true;
}

bool ImageWindow::StoreImageForCertain() {
    // Only the "Yes" answer counts as consent; any other answer means nothing is stored.
    return Dialogs::confirm(
               this,
               QStringLiteral("This image is of a large size. Storing this and retrieving it can be "
                              "inefficient. Do you wish to save it anyway?"),
               QStringLiteral("If you don't save, your changes will be lost. "),
               {QStringLiteral("Yes"), QStringLiteral("No")},
               Dialogs::Icon::Caution) == QStringLiteral("Yes");
}
