#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace testsupport {

// A picture's colour as Y, U and V in the studio range.
struct Shade {
    int y = 16;
    int u = 128;
    int v = 128;
};

// A colour that tells the time it is shown at: luma rises 20 steps a second from 16; `mark` (the
// U value) tells clips apart.
[[nodiscard]] Shade timeShade(double seconds, int mark);
// The time a luma value of timeShade tells.
[[nodiscard]] double shadeSeconds(int luma);

struct ClipSpec {
    int frames = 10;
    int width = 64;
    int height = 48;
    int fps = 10;
    // H.264 with B-frames; else MPEG-4 part 2 without.
    bool h264 = false;
    // Display rotation in degrees; 0 for none.
    int rotation = 0;
    // An AAC track (44.1 kHz mono): silence, then a 1 kHz tone from this second to the end.
    std::optional<double> toneFrom;
    // The colour of each frame; by default each frame shows its time (timeShade with mark 128).
    std::function<Shade(int frame)> shade;
    // A moving grain over the colour, so the encoder has real work, as with a filmed scene.
    bool grain = false;
};

// Writes the clip as an MPEG-4 file; false when it could not be made.
bool makeClip(const QString &path, const ClipSpec &spec);

// `frames` frames at 10 per second, 64 x 48 pixels, of one colour and the last of `lastColour`.
bool makeClip(const QString &path, int frames, QColor colour, QColor lastColour, int rotation = 0);

// What a video file holds, read back by decoding all of it.
struct ClipFacts {
    int width = 0;
    int height = 0;
    double fps = 0;
    int frames = 0;
    // Packets or frames the decoder reported as broken.
    int damaged = 0;
    // From the first frame's start to the last frame's end.
    double videoSeconds = 0;
    bool hasAudio = false;
    double rotation = 0;
    // The time of the first sound louder than a tenth of full scale.
    std::optional<double> firstSoundAt;
    // The centre of the last frame.
    Shade last;
};

// None when the file cannot be opened as a video.
[[nodiscard]] std::optional<ClipFacts> probeClip(const QString &path);

} // namespace testsupport
