#include "app/FirstFrameWarmup.h"

#include "platform/SystemSymbols.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QOpenGLContext>

namespace FirstFrameWarmup {

void run()
{
    // The symbol font before any text exists: adding a font empties the font caches, and every
    // window then lays out all its text again in its next frame.
    const QString symbols = SystemSymbols::fontFamily();
    // A font file is opened and its face read once per thread, and the views lay out their text
    // on this one: the faces the window draws with (text, bold text, symbols, bold code).
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    QFont boldFixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    boldFixed.setBold(true);
    for (const QFont &font : {QGuiApplication::font(), bold, QFont(symbols), boldFixed})
        QFontMetricsF(font).height();
    // The scene graph asks whether OpenGL may render on a thread of its own when it makes the
    // first window; the platform answers with a throw-away context, once.
    QOpenGLContext::supportsThreadedOpenGL();
    // The first picture shown loads every image format plugin to find its reader.
    QImageReader::supportedImageFormats();
}

} // namespace FirstFrameWarmup
