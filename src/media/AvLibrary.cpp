/*
 * Exports one unmangled C symbol that returns a static table of the two blocking video functions.
 */
#include "media/AvLibrary.h"

#include "media/VideoJoiner.h"

extern "C" Q_DECL_EXPORT const VideoStitcher::AvEntryPoints *vantry_av_entry_points()
{
    static const VideoStitcher::AvEntryPoints entryPoints{&VideoStitcher::joinBlocking,
                                                          &VideoStitcher::lastFrameBlocking};
    return &entryPoints;
}
