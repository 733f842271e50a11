/*
 * Paints the program's pictures with QPainter: the button faces in their normal, pressed and
 * disabled looks, the sample shapes, the window icon, a splash and a dialog picture. The round
 * buttons share drawDisc and drawArrowDisc, which read a Face to pick colours and inset. Each
 * picture is painted afresh on every call and returned by value.
 */
#include "ui/artwork.h"

#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace korva::ui::art {

namespace {

// A new QPixmap's pixels are undefined, so it is cleared to transparent before anything is drawn.
QPixmap canvas(int w, int h) {
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A round cyan button: lighter when pressed, grey when disabled.
void drawDisc(QPainter& p, int size, Face face, QColor base) {
    // Disabled replaces the caller's colour entirely, so every disabled disc is the same grey
    // whatever its base.
    if (face == Face::Disabled) base = QColor(190, 196, 198);
    const QColor rim = face == Face::Disabled ? QColor(150, 150, 150) : base.darker(170);
    // The gradient's centre sits up and to the left of the middle (0.38 and 0.32 of the size),
    // which puts the highlight there; a pressed face swaps the light centre for darker tones.
    QRadialGradient fill(size * 0.38, size * 0.32, size * 0.7);
    fill.setColorAt(0, face == Face::Pressed ? base.darker(115) : base.lighter(150));
    fill.setColorAt(1, face == Face::Pressed ? base.darker(150) : base);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(rim, 1.2));
    p.setBrush(fill);
    // A pressed disc is drawn 0.8 px smaller on each side, so it seems to sink.
    const double inset = face == Face::Pressed ? 1.8 : 1.0;
    p.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
}

QColor glyphColour(Face face) {
    return face == Face::Disabled ? QColor(140, 140, 140) : QColor(20, 40, 60);
}

}  // namespace

namespace {
// A cyan disc with a dark arrow pointing at `angle` degrees (0: right,
// clockwise); `length` from the tail to the tip, `head` its half width.
void drawArrowDisc(QPainter& p, int size, Face face, double angle, double length, double head) {
    drawDisc(p, size, face, QColor(0, 190, 215));
    p.save();
    // With the origin at the disc's centre the arrow can be built pointing right along x and then
    // rotated; y points down, so positive angles turn clockwise and -90 points up.
    p.translate(size / 2.0, size / 2.0);
    p.rotate(angle);
    // For length 14 and head 6: the tip is at x 7, the head's back at 0.4, the shaft 2.4 either
    // side of the axis, and the tail at -7.
    const double half = length / 2, neck = half - head * 1.1, shaft = head * 0.4;
    QPainterPath path;
    path.moveTo(half, 0);
    path.lineTo(neck, -head);
    path.lineTo(neck, -shaft);
    path.lineTo(-half, -shaft);
    path.lineTo(-half, shaft);
    path.lineTo(neck, shaft);
    path.lineTo(neck, head);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(glyphColour(face));
    p.drawPath(path);
    // Restoring undoes the translate and rotate, so later drawing uses plain pixmap coordinates.
    p.restore();
}
}  // namespace

QPixmap arrowButton(Arrow arrow, Face face) {
    constexpr int kSize = 26;
    QPixmap pixmap = canvas(kSize, kSize);
    QPainter p(&pixmap);
    // The table is indexed by Arrow's integer value, so its order must follow the enum's.
    const double angle[] = {180, 0, -90, 90};  // left, right, up, down
    drawArrowDisc(p, kSize, face, angle[static_cast<int>(arrow)], 14, 6);
    return pixmap;
}

QPixmap zButton(bool upper, Face face) {
    constexpr int kSize = 35;
    QPixmap pixmap = canvas(kSize, kSize);
    QPainter p(&pixmap);
    // Up and to the right, or down and to the left.
    drawArrowDisc(p, kSize, face, upper ? -45 : 135, 20, 8);
    p.resetTransform();
    p.setPen(glyphColour(face));
    QFont font("DejaVu Sans");
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    // The letter sits in the corner the arrow's tail points to: lower left on the upper button,
    // upper right on the lower one.
    p.drawText(QRectF(upper ? 3 : 21, upper ? 22 : 3, 11, 10), Qt::AlignCenter, "Z");
    return pixmap;
}

QPixmap stopButton(Face face) {
    constexpr int kSize = 32;
    QPixmap pixmap = canvas(kSize, kSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor red = face == Face::Disabled ? QColor(185, 170, 170) : QColor(215, 30, 30);
    if (face == Face::Pressed) red = red.darker(130);
    // An octagon with a white bar: the stop symbol.
    QPainterPath octagon;
    // Radius 14.5 around the centre at 16 leaves about 1.5 px of the 32 px canvas free on each
    // side.
    const double r = 14.5, c = kSize / 2.0;
    for (int i = 0; i < 8; ++i) {
        // Vertices start at 22.5 degrees and step by 45, so the octagon's edges lie flat at top,
        // bottom and both sides.
        const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
        const QPointF pt(c + r * std::cos(a), c + r * std::sin(a));
        i == 0 ? octagon.moveTo(pt) : octagon.lineTo(pt);
    }
    octagon.closeSubpath();
    p.setPen(QPen(red.darker(160), 1));
    p.setBrush(red);
    p.drawPath(octagon);
    p.setPen(Qt::NoPen);
    p.setBrush(face == Face::Disabled ? QColor(235, 235, 235) : Qt::white);
    // The 18 by 5 bar is centred: x runs 7 to 25 and y 13.5 to 18.5, both around 16.
    p.drawRoundedRect(QRectF(7, 13.5, 18, 5), 1.5, 1.5);
    return pixmap;
}

QPixmap roundSample() {
    QPixmap pixmap = canvas(36, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A short orange cylinder seen from above and the side.
    const QColor orange(240, 140, 30);
    p.setPen(QPen(orange.darker(160), 1));
    p.setBrush(orange.darker(115));
    p.drawRect(QRectF(3, 10, 30, 12));
    p.drawEllipse(QRectF(3, 16, 30, 12));
    p.setPen(Qt::NoPen);
    // The outlined rectangle and ellipse draw lines inside the side band; this slightly narrower
    // rectangle with no pen paints over the band, leaving the side edges and the lower curve.
    p.drawRect(QRectF(3.6, 10, 28.8, 12));
    p.setPen(QPen(orange.darker(160), 1));
    p.setBrush(orange.lighter(120));
    p.drawEllipse(QRectF(3, 4, 30, 12));
    return pixmap;
}

QPixmap blockSample() {
    QPixmap pixmap = canvas(41, 36);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor brown(140, 85, 45);
    // Top and side share the edge from (28, 12) to (38, 4); the front goes last, with the top
    // lighter and the side darker than it.
    const QPolygonF top({{4, 12}, {14, 4}, {38, 4}, {28, 12}});
    const QPolygonF side({{28, 12}, {38, 4}, {38, 24}, {28, 32}});
    p.setPen(QPen(brown.darker(170), 1));
    p.setBrush(brown.lighter(135));
    p.drawPolygon(top);
    p.setBrush(brown.darker(120));
    p.drawPolygon(side);
    p.setBrush(brown);
    p.drawRect(QRectF(4, 12, 24, 20));
    return pixmap;
}

QPixmap windowIconImage() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // Antialiasing is off so that edges are not blended into in-between shades before the
        // conversion to a palette.
        p.setRenderHint(QPainter::Antialiasing, false);
        // A saw blade over a slab cut into slices.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(128, 64, 0));
        p.drawRect(2, 21, 28, 9);
        p.setBrush(QColor(255, 255, 255));
        // White lines at x 8, 14, 20 and 26 mark four cuts in the slab.
        for (int x = 8; x < 30; x += 6) p.drawRect(x, 21, 1, 9);
        p.setBrush(QColor(0, 128, 128));
        p.drawEllipse(QPoint(16, 11), 9, 9);
        p.setBrush(QColor(192, 192, 192));
        p.drawEllipse(QPoint(16, 11), 3, 3);
        p.setPen(QColor(0, 0, 128));
        for (int i = 0; i < 12; ++i) {
            const double a = i * M_PI / 6;
            // Each tooth runs from the rim at radius 9 out to 11 and is turned 0.2 rad further on,
            // so all twelve lean the same way.
            p.drawLine(QPointF(16 + 9 * std::cos(a), 11 + 9 * std::sin(a)),
                       QPointF(16 + 11 * std::cos(a + 0.2), 11 + 11 * std::sin(a + 0.2)));
        }
    }
    // The classic 16-colour palette.
    QVector<QRgb> palette = {
        qRgba(0, 0, 0, 0),   qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),
        qRgb(128, 128, 0),   qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128),
        qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),
        qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(0, 255, 255), qRgb(255, 255, 255)};
    // ThresholdDither picks one palette colour for each pixel with no error diffusion, so flat
    // areas stay flat; the palette's first entry is the only one that is fully transparent.
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
    return QPixmap::fromImage(indexed);
}

QIcon windowIcon() {
    return QIcon(windowIconImage());
}

namespace {
void drawSaw(QPainter& p, QPointF centre, double radius, QColor blade) {
    p.setPen(Qt::NoPen);
    QPainterPath teeth;
    const int count = 48;
    // Each of the 48 teeth runs from the rim at angle a out 9 px further at 0.6 of a step later,
    // which makes a sawtooth leaning one way round; the blade disc drawn next covers the inner
    // part.
    for (int i = 0; i < count; ++i) {
        const double a = 2 * M_PI * i / count;
        const double b = 2 * M_PI * (i + 0.6) / count;
        const QPointF inner(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
        const QPointF outer(centre.x() + (radius + 9) * std::cos(b),
                            centre.y() + (radius + 9) * std::sin(b));
        i == 0 ? teeth.moveTo(inner) : teeth.lineTo(inner);
        teeth.lineTo(outer);
    }
    teeth.closeSubpath();
    p.setBrush(blade.darker(110));
    p.drawPath(teeth);
    QRadialGradient disc(centre, radius);
    disc.setColorAt(0, blade.lighter(140));
    disc.setColorAt(1, blade);
    p.setBrush(disc);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(QColor(60, 70, 80));
    // The hub is 0.18 of the radius: about 20 px for the splash's 110 px blade.
    p.drawEllipse(centre, radius * 0.18, radius * 0.18);
}
}  // namespace

QPixmap splashPicture() {
    QPixmap pixmap(802, 530);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 530);
    sky.setColorAt(0, QColor(18, 40, 64));
    sky.setColorAt(1, QColor(40, 90, 120));
    p.fillRect(pixmap.rect(), sky);

    // The sample, cut into slices, on its table.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 78, 88));
    p.drawRect(QRectF(60, 400, 682, 26));
    const QColor sample(200, 120, 50);
    // Nine slices, each 30 px wide and spaced every 34 px with 4 px gaps, run from x 180 to 482.
    for (int i = 0; i < 9; ++i) {
        QLinearGradient g(0, 300, 0, 400);
        g.setColorAt(0, sample.lighter(125));
        g.setColorAt(1, sample.darker(120));
        p.setBrush(g);
        p.drawRect(QRectF(180 + i * 34, 318, 30, 82));
    }
    // The blade in the cut.
    drawSaw(p, QPointF(530, 260), 110, QColor(170, 180, 190));
    p.setBrush(QColor(230, 160, 40));
    p.drawRect(QRectF(522, 110, 16, 40));
    p.drawRect(QRectF(480, 90, 240, 24));

    QFont title("DejaVu Sans");
    title.setPixelSize(84);
    title.setBold(true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(title);
    p.setPen(QColor(240, 245, 250));
    p.drawText(QRectF(56, 60, 400, 110), Qt::AlignLeft | Qt::AlignVCenter, "KORVA");
    QFont sub("DejaVu Sans");
    sub.setPixelSize(20);
    p.setFont(sub);
    p.setPen(QColor(180, 210, 230));
    // Both captions are translated in the "Korva" context at the moment the splash is painted.
    p.drawText(QRectF(60, 165, 420, 30), Qt::AlignLeft,
               QCoreApplication::translate("Korva", "Precision cutting saw"));
    p.drawText(QRectF(60, 470, 680, 30), Qt::AlignLeft,
               QCoreApplication::translate("Korva", "Three-axis slicing control"));
    return pixmap;
}

QPixmap dialogPicture() {
    QPixmap pixmap(126, 118);
    pixmap.fill(QColor(192, 255, 192));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A PC and the saw's controller joined by a cable.
    p.setPen(QPen(QColor(40, 60, 40), 2));
    p.setBrush(QColor(235, 240, 245));
    p.drawRoundedRect(QRectF(6, 20, 50, 38), 4, 4);
    p.setBrush(QColor(40, 90, 140));
    p.drawRect(QRectF(11, 25, 40, 28));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(22, 58, 18, 8));
    p.setBrush(QColor(255, 128, 0));
    p.drawRoundedRect(QRectF(72, 50, 48, 44), 4, 4);
    p.setBrush(QColor(0, 200, 80));
    p.drawEllipse(QPointF(84, 62), 4, 4);
    p.setBrush(QColor(255, 240, 200));
    p.drawRect(QRectF(80, 74, 32, 12));
    // The cable leaves the bottom of the PC's stand at (31, 66) and curves into the controller's
    // left side at (72, 80).
    QPainterPath cable;
    cable.moveTo(31, 66);
    cable.cubicTo(31, 100, 60, 105, 72, 80);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 30, 30), 3));
    p.drawPath(cable);
    return pixmap;
}

}  // namespace korva::ui::art
