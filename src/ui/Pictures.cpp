#include "Pictures.h"

#include <QPainter>

namespace {

QImage square(const QColor &color)
{
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

QImage tick()
{
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(2.5, 7), QPointF(5.5, 10.5));
    p.drawLine(QPointF(5.5, 10.5), QPointF(11.5, 3));
    return image;
}

} // namespace

Picture HeaderTickPicture()
{
    static const QImage image = tick();
    return &image;
}

Picture RedSquarePicture()
{
    static const QImage image = square(QColor(255, 0, 0));
    return &image;
}

Picture YellowSquarePicture()
{
    static const QImage image = square(QColor(255, 255, 0));
    return &image;
}
