/*
 * Draws the lists' cell and header pictures and two 32 x 32 images, each only once, on first use,
 * into function-level statics that last until the program ends. A Picture is compared by address:
 * the three header pictures are the addresses of file-local PictureKey constants, so PictureImage
 * can match them with ==. PictureImage returns a pointer into one of these statics, or null for a
 * key it does not know, and callers must not free it.
 */
#include "Pictures.h"

#include "synclist/SyncLists.h"

#include <QFont>
#include <QImage>
#include <QPainter>

namespace {

QImage square(const QColor &color)
{
    // The square has no frame: all 196 pixels take the one colour.
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A picture of `size` on `ground`, drawn with smooth edges by `paint`.
template<typename Paint>
QImage drawn(int size, const QColor &ground, Paint paint)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    QPainter p(&image);
    // Every picture made through this helper has smooth edges; the check box is drawn without it,
    // in hard pixels.
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return image;
}

QImage checkBox(bool checked)
{
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(64, 64, 64));
    // With a one-pixel pen and no antialiasing, the frame covers columns and rows 0 and 13, the
    // image's outermost pixels.
    p.drawRect(0, 0, 13, 13);
    if (checked) {
        p.setPen(QPen(Qt::black, 2));
        // The tick is two strokes that meet at (6, 10).
        p.drawLine(3, 7, 6, 10);
        p.drawLine(6, 10, 11, 3);
    }
    // Painting is ended before the image is returned.
    p.end();
    return image;
}

constexpr PictureKey HeaderTick{"header tick"};
constexpr PictureKey RedSquare{"red square"};
constexpr PictureKey YellowSquare{"yellow square"};

} // namespace

Picture HeaderTickPicture()
{
    return &HeaderTick;
}

Picture RedSquarePicture()
{
    return &RedSquare;
}

Picture YellowSquarePicture()
{
    return &YellowSquare;
}

const QImage *PictureImage(Picture picture)
{
    if (picture == CheckedPicture()) {
        static const QImage image = checkBox(true);
        return &image;
    }
    if (picture == UncheckedPicture()) {
        static const QImage image = checkBox(false);
        return &image;
    }
    if (picture == &HeaderTick) {
        // This tick is close to the check box's tick but is drawn smooth, on white and with no
        // frame.
        static const QImage image = drawn(14, Qt::white, [](QPainter &p) {
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(QPointF(2.5, 7), QPointF(5.5, 10.5));
            p.drawLine(QPointF(5.5, 10.5), QPointF(11.5, 3));
        });
        return &image;
    }
    if (picture == &RedSquare) {
        static const QImage image = square(QColor(255, 0, 0));
        return &image;
    }
    if (picture == &YellowSquare) {
        static const QImage image = square(QColor(255, 255, 0));
        return &image;
    }
    return nullptr;
}

const QImage &OkButtonPicture()
{
    static const QImage image = drawn(32, Qt::transparent, [](QPainter &p) {
        p.setPen(QPen(QColor(90, 0, 0), 1));
        p.setBrush(QColor(150, 0, 0));
        // The 1.5 inset puts the one-pixel outline on pixel centres inside the 32 x 32 image; the
        // pixels outside the rounded corners stay transparent.
        p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 5, 5);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(255, 255, 0));
        // The text is centred in the whole image, not in the inset rectangle.
        p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("OK"));
    });
    return image;
}

const QImage &ProgramPicture()
{
    // Two sheets with arrows between them: a pair of files kept in step.
    static const QImage image = drawn(32, Qt::transparent, [](QPainter &p) {
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 4.5, 11, 15));
        p.drawRect(QRectF(18.5, 12.5, 11, 15));
        p.setPen(QPen(QColor(0, 128, 0), 2));
        p.drawLine(QPointF(9, 23), QPointF(16, 23));
        p.drawLine(QPointF(13, 20), QPointF(16, 23));
        p.drawLine(QPointF(13, 26), QPointF(16, 23));
        p.setPen(QPen(QColor(0, 0, 200), 2));
        p.drawLine(QPointF(16, 8), QPointF(23, 8));
        p.drawLine(QPointF(19, 5), QPointF(16, 8));
        p.drawLine(QPointF(19, 11), QPointF(16, 8));
    });
    return image;
}
