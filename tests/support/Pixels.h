#pragma once

#include <QColor>
#include <QImage>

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

} // namespace testsupport
