#pragma once

#include <QColor>
#include <QImage>

#include <QHash>

#include <algorithm>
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

// Pixels of a strong colour, as no text of the window is drawn in: emoji in colour.
inline int colouredPixels(const QImage &image)
{
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 100)
                ++coloured;
        }
    }
    return coloured;
}

// The width of what is drawn in a crop, against its own commonest colour: from the first column
// with ink to the last.
inline int inkedWidth(const QImage &crop)
{
    const QColor background = commonestColor(crop);
    int first = -1;
    int last = -1;
    for (int x = 0; x < crop.width(); ++x) {
        if (inkedPixels(crop.copy(x, 0, 1, crop.height()), background) > 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

} // namespace testsupport
