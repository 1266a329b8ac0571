// Draws the two brand pictures shipped in resources/: the application icon
// (ApplicationIcon256.png, 256 x 256) and the product name (qmr_name.png,
// 373 x 46). A throwaway generator, not part of the build; the PNGs are
// committed. Best with the Linux Libertine font (Debian: fonts-linuxlibertine).
//
// Build and run from the repository root:
//   QTFLAGS=$(pkg-config --cflags --libs Qt6Gui)
//   g++ -std=c++20 -fPIC tools/make_brand_images.cpp -o /tmp/mbi $QTFLAGS
//   QT_QPA_PLATFORM=offscreen /tmp/mbi resources

#include <QtCore/QDir>
#include <QtCore/QtMath>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <cstdio>

namespace {

const QColor kInkDeep(0x12, 0x22, 0x3D);
const QColor kInk(0x1F, 0x3A, 0x5F);
const QColor kInkLight(0x35, 0x5E, 0x95);
const QColor kGold(0xD9, 0xB4, 0x4A);
const QColor kGoldDark(0xA8, 0x84, 0x2C);
const QColor kParchment(0xFF, 0xF8, 0xE6);
const QColor kParchmentShade(0xE6, 0xD3, 0xA8);
const QColor kBurgundy(0x7A, 0x1F, 0x2B);

// Returns the first family in the preference list that the font database reports as installed. If
// none is installed it returns the generic name "serif" and leaves the choice to Qt's font
// matching. The database can only be queried once a QGuiApplication exists, which main creates
// first.
QString serifFamily() {
    const QStringList wanted{"Linux Libertine O", "Linux Libertine", "EB Garamond", "DejaVu Serif"};
    const QStringList have = QFontDatabase::families();
    for (const QString &f : wanted)
        if (have.contains(f))
            return f;
    return "serif";
}

// A d20 seen from above: hexagon outline, inner triangle and the spokes.
void drawD20(QPainter &p, QPointF c, qreal r, const QColor &line, qreal width) {
    // h[0] lies straight above the centre at -90°, and each later vertex is 60° further clockwise
    // because screen y grows downward. So h[1] is upper right, h[2] lower right, h[3] bottom, h[4]
    // lower left and h[5] upper left.
    QPointF h[6];
    for (int k = 0; k < 6; ++k) {
        const qreal a = qDegreesToRadians(-90.0 + 60.0 * k);
        h[k] = c + QPointF(r * qCos(a), r * qSin(a));
    }
    // The inner triangle points up and is sized in fractions of r, so the figure scales with r.
    // With r = 78, tTop sits 35.9 above the centre, and tLeft and tRight sit 45.2 to either side
    // and 31.2 below.
    const QPointF tTop = c + QPointF(0, -0.46 * r);
    const QPointF tLeft = c + QPointF(-0.58 * r, 0.40 * r);
    const QPointF tRight = c + QPointF(0.58 * r, 0.40 * r);

    QPainterPath faces;
    faces.moveTo(h[0]);
    for (int k = 1; k < 6; ++k)
        faces.lineTo(h[k]);
    faces.closeSubpath();
    // The hexagon is painted twice. The first pass fills it with no pen, using the line colour
    // fading from alpha 0.16 at the top to 0.04 at the bottom. The second pass strokes it with no
    // brush, so the outline lies over the fill.
    p.setPen(Qt::NoPen);
    QLinearGradient fill(c + QPointF(0, -r), c + QPointF(0, r));
    QColor a = line, b = line;
    a.setAlphaF(0.16);
    b.setAlphaF(0.04);
    fill.setColorAt(0, a);
    fill.setColorAt(1, b);
    p.setBrush(fill);
    p.drawPath(faces);

    QPen pen(line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(faces);
    p.drawPolygon(QPolygonF{tTop, tRight, tLeft});
    // Each spoke joins a hexagon corner to a triangle vertex. tTop meets h[0], h[5] and h[1].
    // tLeft meets h[5], h[4] and h[3]. tRight meets h[1], h[2] and h[3].
    const QPointF spokes[][2] = {{h[0], tTop},  {h[5], tTop},   {h[1], tTop},   {h[5], tLeft}, {h[4], tLeft},
                                 {h[3], tLeft}, {h[1], tRight}, {h[2], tRight}, {h[3], tRight}};
    for (const auto &s : spokes)
        p.drawLine(s[0], s[1]);
}

// One page of the open book, mirrored for the left side.
QPainterPath pagePath(qreal spineX, qreal topY, qreal outerX, qreal bottomY, qreal sag) {
    // Every x offset is a fraction of (outerX - spineX), which is negative when outerX lies left
    // of the spine, so one formula draws either page. At the spine the top and bottom edges sit
    // sag lower than at the outer corners, which bends the page down into the gutter.
    QPainterPath path;
    path.moveTo(spineX, topY + sag);
    path.cubicTo(spineX + (outerX - spineX) * 0.35, topY - sag * 0.6, spineX + (outerX - spineX) * 0.7,
                 topY - sag * 0.2, outerX, topY);
    path.lineTo(outerX, bottomY);
    path.cubicTo(spineX + (outerX - spineX) * 0.7, bottomY - sag * 0.3, spineX + (outerX - spineX) * 0.35,
                 bottomY - sag * 0.1, spineX, bottomY + sag);
    path.closeSubpath();
    return path;
}

void drawBook(QPainter &p) {
    // These values are in the 256-pixel icon's coordinates. With the spine at x = 128 and a reach
    // of 92, the pages span x 36 to 220 and y 158 to 212, plus the sag.
    const qreal spine = 128, top = 158, bottom = 212, reach = 92, sag = 10;

    // Cover, a little larger than the pages.
    QPainterPath cover;
    // The cover reaches 8 pixels further out and down than the pages and sags 2 more. simplified()
    // merges the two halves, which meet at the spine, into one outline so one gradient fills it.
    cover.addPath(pagePath(spine, top + 8, spine - reach - 8, bottom + 8, sag + 2));
    cover.addPath(pagePath(spine, top + 8, spine + reach + 8, bottom + 8, sag + 2));
    p.setPen(Qt::NoPen);
    QLinearGradient coverGrad(0, top, 0, bottom + 20);
    coverGrad.setColorAt(0, kBurgundy.lighter(130));
    coverGrad.setColorAt(1, kBurgundy.darker(140));
    p.setBrush(coverGrad);
    p.drawPath(cover.simplified());

    // A few page edges under the top pages.
    for (int i = 3; i >= 1; --i) {
        const qreal d = i * 2.2;
        QColor edge = kParchmentShade.darker(100 + i * 6);
        p.setBrush(edge);
        p.drawPath(pagePath(spine, top + d, spine - reach - d * 0.6, bottom + d, sag));
        p.drawPath(pagePath(spine, top + d, spine + reach + d * 0.6, bottom + d, sag));
    }

    // side -1 draws the left page and +1 the right. The gradient runs from the spine outward, so
    // both pages are shaded at the gutter (stops 0 to 0.18) and turn slightly darker at the outer
    // edge.
    for (int side : {-1, 1}) {
        const QPainterPath page = pagePath(spine, top, spine + side * reach, bottom, sag);
        QLinearGradient g(spine, 0, spine + side * reach, 0);
        g.setColorAt(0.0, kParchmentShade);
        g.setColorAt(0.18, kParchment);
        g.setColorAt(1.0, kParchment.darker(104));
        p.setBrush(g);
        p.setPen(QPen(kGoldDark.darker(120), 0.8));
        p.drawPath(page);

        // Ruled lines of writing.
        p.save();
        // The clip keeps the ruled lines on this page. The surrounding save/restore drops the clip
        // before the other page and the spine shadow are drawn.
        p.setClipPath(page);
        QPen rule(QColor(0x8C, 0x7A, 0x5A, 110), 1.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(rule);
        for (int row = 0; row < 4; ++row) {
            const qreal y = top + 14 + row * 10;
            const qreal x0 = spine + side * 16;
            // The lines start 16 pixels from the spine and end 78, 70, 78 and 48 pixels from it
            // for rows 0 to 3, so the last row is short like the end of a paragraph. Each line
            // starts 2.5 lower and rises toward the outer edge, following the page curve.
            const qreal x1 = spine + side * (reach - 14 - (row == 3 ? 30 : (row % 2) * 8));
            QPainterPath l;
            l.moveTo(x0, y + sag * 0.25);
            l.quadTo((x0 + x1) / 2, y - 2, x1, y - 1);
            p.drawPath(l);
        }
        p.restore();
    }

    // Spine shadow.
    QLinearGradient shade(spine - 10, 0, spine + 10, 0);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(0.5, QColor(60, 40, 10, 90));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    // The 20-pixel band is transparent at both sides and darkest on the spine. It starts at top +
    // sag - 2, which is 166, just above where the pages meet the spine.
    p.drawRect(QRectF(spine - 10, top + sag - 2, 20, bottom - top + 2));
}

// The quill, nib down at `nib`, leaning by `angle` degrees to the right.
void drawQuill(QPainter &p, QPointF nib, qreal length, qreal angle) {
    // After the translate and rotate, the origin is the nib tip and the feather runs up negative y
    // to about (3, -L). Qt's positive rotation turns clockwise on screen, so the top leans right.
    // The outer save/restore hands the caller back its own transform.
    p.save();
    p.translate(nib);
    p.rotate(angle);
    const qreal L = length;

    // Soft shadow on the page/background.
    {
        p.save();
        // The shadow is offset 5 right and 3 down in the quill's frame and drawn first, so the
        // vane covers all but its edge. It starts at -0.24L, under the feather only.
        p.translate(5, 3);
        QPainterPath sh;
        sh.moveTo(0, -0.24 * L);
        sh.cubicTo(-30, -0.45 * L, -26, -0.85 * L, 4, -L);
        sh.cubicTo(22, -0.8 * L, 18, -0.45 * L, 0, -0.24 * L);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawPath(sh);
        p.restore();
    }

    // Vane: broad on the left, narrow on the right, curling at the top.
    QPainterPath left;
    // Both halves meet at the tip (3, -L). The left half starts at -0.22L and bulges out to about
    // x = -35; the right half starts at -0.26L and reaches about x = 24. Each half closes with a
    // straight line back down, which the rachis later covers.
    left.moveTo(0, -0.22 * L);
    left.cubicTo(-16, -0.36 * L, -35, -0.62 * L, -22, -0.86 * L);
    left.cubicTo(-14, -0.95 * L, -4, -0.99 * L, 3, -L);
    left.lineTo(0, -0.22 * L);
    QPainterPath right;
    right.moveTo(0, -0.26 * L);
    right.cubicTo(12, -0.40 * L, 24, -0.66 * L, 15, -0.88 * L);
    right.cubicTo(11, -0.95 * L, 7, -0.99 * L, 3, -L);
    right.lineTo(0, -0.26 * L);

    // The gradient spans the vane's width from x -30 to 22. Its lightest stop at 0.55 falls at x ≈
    // -1.4, beside the shaft.
    QLinearGradient vane(-30, 0, 22, 0);
    vane.setColorAt(0.0, QColor(0xF4, 0xE9, 0xCC));
    vane.setColorAt(0.55, QColor(0xFF, 0xFD, 0xF6));
    vane.setColorAt(1.0, QColor(0xE9, 0xDB, 0xB4));
    p.setPen(QPen(kGoldDark, 1.0));
    p.setBrush(vane);
    p.drawPath(left);
    p.drawPath(right);

    // Barbs, kept inside the vane.
    p.save();
    // IntersectClip keeps the tile clip set in makeIcon, so the barbs stay inside both the vane
    // and the tile. With L = 178 the 13 pairs run from y -49.8 to -160.9, about 9.3 apart. Each
    // left barb slants 16 down over 34.6 left.
    QPainterPath vaneArea = left.united(right);
    p.setClipPath(vaneArea, Qt::IntersectClip);
    p.setPen(QPen(QColor(0xB8, 0x9B, 0x5A, 150), 1.0, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 13; ++i) {
        const qreal y = -(0.28 + i * 0.052) * L;
        p.drawLine(QPointF(0.6, y), QPointF(-34, y + 16));
        p.drawLine(QPointF(0.6, y - 2), QPointF(26, y + 10));
    }
    p.restore();

    // Shaft and barrel.
    QLinearGradient shaft(-3, 0, 3, 0);
    shaft.setColorAt(0, kGoldDark);
    shaft.setColorAt(0.5, kGold.lighter(130));
    shaft.setColorAt(1, kGoldDark);
    // The shaft tapers from 5.2 wide at the nib to a point at the tip. It is drawn after the vane
    // so it covers the vane's closing edges and the barb roots.
    QPainterPath rachis;
    rachis.moveTo(-2.6, 0);
    rachis.lineTo(-2.0, -0.24 * L);
    rachis.quadTo(0, -0.7 * L, 3, -L);
    rachis.quadTo(1.6, -0.7 * L, 2.0, -0.24 * L);
    rachis.lineTo(2.6, 0);
    rachis.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(shaft);
    p.drawPath(rachis);

    // Nib, dipped in ink.
    QPainterPath nibPath;
    // The nib runs from 4 below the given point up to 14 above it, over the lower end of the
    // shaft. The pen is still NoPen from the shaft.
    nibPath.moveTo(0, 4);
    nibPath.lineTo(-3.2, -14);
    nibPath.lineTo(3.2, -14);
    nibPath.closeSubpath();
    p.setBrush(kInkDeep);
    p.drawPath(nibPath);
    p.restore();
}

QImage makeIcon() {
    // Painting happens in the premultiplied format, and the finished image is converted to plain
    // ARGB32 for saving.
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // The 232-pixel tile leaves 12 pixels at each side, 10 above and 14 below, which gives room
    // for the drop shadow.
    const QRectF tile(12, 10, 232, 232);
    const qreal radius = 50;

    // Drop shadow under the tile.
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(tile.adjusted(-i * 0.6, i * 0.9, i * 0.6, i * 1.1), radius, radius);
    }

    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, radius, radius);
    QLinearGradient bg(tile.topLeft(), tile.bottomRight());
    bg.setColorAt(0, kInkLight);
    bg.setColorAt(0.55, kInk);
    bg.setColorAt(1, kInkDeep);
    p.setBrush(bg);
    p.drawPath(tilePath);

    p.save();
    // The clip cuts the glow and all the artwork to the rounded tile. The drawing order puts the
    // book over the lower die and the quill over the book.
    p.setClipPath(tilePath);
    QRadialGradient glow(QPointF(96, 70), 150);
    glow.setColorAt(0, QColor(255, 255, 255, 55));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(glow);
    p.drawRect(tile);

    // The die spans y 26 to 182, so the book, which starts at y 158, hides its lower part.
    drawD20(p, QPointF(128, 104), 78, kGold, 3.0);
    drawBook(p);
    drawQuill(p, QPointF(150, 186), 178, 24);
    p.restore();

    // Fine rim.
    p.setBrush(Qt::NoBrush);
    // The rim is inset 2 pixels and its radius reduced by 2 so it runs parallel to the tile edge.
    // It is drawn after restore(), so it is not clipped. end() finishes painting before the image
    // is converted.
    p.setPen(QPen(QColor(kGold.red(), kGold.green(), kGold.blue(), 150), 2.0));
    p.drawRoundedRect(tile.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

QImage makeName() {
    QImage img(373, 46, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QFont font(serifFamily());
    font.setPixelSize(40);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3.0);
    QPainterPath text;
    // addText puts the baseline at y = 0, so the glyphs lie mostly above it and the box has a
    // negative top. The translate centres the box horizontally and moves its top to y = 4. For
    // example, a box 300 wide with left 1 and top -30 is moved by (35.5, 34).
    text.addText(0, 0, font, "Quillmoor");
    const QRectF box = text.boundingRect();
    // Centre the word; leave room under it for the swash.
    text.translate((img.width() - box.width()) / 2 - box.left(), 4 - box.top());
    // The bounds after the move drive both the gradient and the swash.
    const QRectF placed = text.boundingRect();

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    // The shadow is the same outline offset by (1.2, 1.6) at alpha 45, painted before the word so
    // the word covers most of it.
    p.drawPath(text.translated(1.2, 1.6));

    QLinearGradient g(placed.topLeft(), placed.bottomLeft());
    g.setColorAt(0, kInkLight);
    g.setColorAt(1, kInkDeep);
    p.setBrush(g);
    p.drawPath(text);

    // Gold swash under the word, thin at both ends.
    QPainterPath swash;
    // The swash is a crescent whose two curves meet 10 pixels beyond each end of the word, which
    // keeps both ends thin. The outward curve bows 5 above y and the return curve 0.5 above, so it
    // is thickest mid-word. The right end sits 2 pixels higher than the left.
    const qreal y = placed.bottom() + 2.5;
    swash.moveTo(placed.left() - 10, y + 1.5);
    swash.quadTo(img.width() / 2.0, y - 5.0, placed.right() + 10, y - 0.5);
    swash.quadTo(img.width() / 2.0, y - 0.5, placed.left() - 10, y + 1.5);
    p.setBrush(kGold);
    p.drawPath(swash);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    // Output goes to the first argument, or to "resources" relative to the working directory.
    // Because of &&, the name image is not drawn or saved if the icon fails. The report names the
    // font actually chosen, and the exit code is 0 or 1.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources"));
    const bool ok = makeIcon().save(out.filePath("ApplicationIcon256.png"), "PNG") &&
                    makeName().save(out.filePath("qmr_name.png"), "PNG");
    std::fprintf(stderr, "%s (font: %s)\n", ok ? "written" : "FAILED", qPrintable(serifFamily()));
    return ok ? 0 : 1;
}
