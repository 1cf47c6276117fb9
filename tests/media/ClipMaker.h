#pragma once

#include <QColor>
#include <QString>

namespace testsupport {

// Writes an MPEG-4 file of `frames` frames at 10 per second, 64 x 48 pixels, every frame of one
// colour and the last one of `lastColour`; with a display rotation in degrees when not 0. False
// when the file could not be made.
bool makeClip(const QString &path, int frames, QColor colour, QColor lastColour, int rotation = 0);

} // namespace testsupport
