#pragma once

#include <QColor>
#include <QImage>

#include <QHash>

#include <cstdlib>

namespace testsupport {

// Pixels whose colour differs clearly from `background`: drawn text, symbols or images.
inline int inkedPixels(const QImage &image, const QColor &background)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue())
                > 96)
                ++inked;
        }
    }
    return inked;
}

// The colour most pixels of the image have: the background of a crop around text.
inline QColor commonestColor(const QImage &image)
{
    QHash<QRgb, int> counts;
    QRgb commonest = 0;
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int count = ++counts[image.pixel(x, y)];
            if (count > most) {
                most = count;
                commonest = image.pixel(x, y);
            }
        }
    }
    return QColor::fromRgb(commonest);
}

// Drawn pixels of a crop against its own commonest colour.
inline int inkedPixels(const QImage &crop)
{
    return inkedPixels(crop, commonestColor(crop));
}

} // namespace testsupport
