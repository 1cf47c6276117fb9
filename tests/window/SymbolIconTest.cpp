/*
 * Checks that the symbol names the application uses turn into glyphs of its own icon font. shape()
 * runs a text through Qt's text layout and returns the glyph indexes, which shows what would
 * really be drawn and not merely that a character is mapped. The last test goes through the QML
 * SymbolIcon item to see how an unknown name is handled.
 */
#include "platform/SystemSymbols.h"

#include "QmlScene.h"

#include "support/LogCapture.h"
#include "support/Pixels.h"

#include <QFont>
#include <QGlyphRun>
#include <QProcess>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::QmlScene;

namespace {
// The glyphs the symbol font shapes a text into.
QList<quint32> shape(const QString &text)
{
    QFont font(SystemSymbols::fontFamily());
    font.setPixelSize(16);
    QTextLayout layout(text, font);
    // The layout has no glyph runs until a line has been created between begin and end.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs) {
        // Qt quietly takes a character from another font when the requested one lacks it. Such a
        // run has another family name and fails here.
        EXPECT_EQ(run.rawFont().familyName(), SystemSymbols::fontFamily());
        for (const quint32 index : run.glyphIndexes())
            glyphs.append(index);
    }
    return glyphs;
}
} // namespace

TEST(SymbolIcon, EveryNameShapesToOneGlyphOfTheSymbolFont)
{
    const QStringList names = SystemSymbols::names();
    // Keeps an empty or shortened list from passing the loop below without checking much.
    ASSERT_GE(names.size(), 36);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QList<quint32> glyphs = shape(SystemSymbols::glyph(name));
        ASSERT_EQ(glyphs.size(), 1);
        // Glyph 0 is the font's "missing" box.
        EXPECT_NE(glyphs.constFirst(), 0u);
    }
}

// A desktop may have its own copy of the icon font installed, of another version: the glyphs
// must come from the application's copy, so its family is one no installed font has.
TEST(SymbolIcon, TheSymbolFontIsTheApplicationsOwnEvenBesideAnInstalledCopy)
{
    QProcess fcList;
    // The pattern ":" matches every font, and "family" limits the output to family names.
    fcList.start(u"fc-list"_s, {u":"_s, u"family"_s});
    if (!fcList.waitForFinished() || fcList.exitCode() != 0)
        GTEST_SKIP() << "fc-list is not there to list the installed fonts";
    const QStringList installed = QString::fromUtf8(fcList.readAllStandardOutput()).split(u'\n');
    const QString family = SystemSymbols::fontFamily();
    // One font can list several family names separated by commas. Whole names are compared, so a
    // family that merely contains this one is no clash.
    for (const QString &line : installed)
        EXPECT_FALSE(line.split(u',').contains(family)) << qPrintable(line);
    EXPECT_FALSE(shape(SystemSymbols::glyph(u"shuffle")).isEmpty());
}

TEST(SymbolIcon, UnknownNameDrawsTheFallbackAndLogsOnce)
{
    // Capturing starts before the scene, since the warning can come while the items are being
    // created.
    const testsupport::LogCapture log;
    QmlScene scene(R"(
        import QtQuick
        import Vantry
        Window {
            width: 120; height: 40
            color: "black"
            Row {
                SymbolIcon { objectName: "known"; symbol: "gear"; size: 32; color: "white" }
                SymbolIcon { objectName: "unknown"; symbol: "no.such.symbol"; size: 32; color: "white" }
                SymbolIcon { symbol: "no.such.symbol"; size: 32; color: "white" }
            }
        })");
    QObject *unknown = scene.find(u"unknown"_s);
    ASSERT_NE(unknown, nullptr);
    const QString fallback = unknown->property("text").toString();
    EXPECT_EQ(fallback.size(), 1);
    EXPECT_NE(fallback, scene.find(u"known"_s)->property("text").toString());
    EXPECT_EQ(shape(fallback).size(), 1);
    // Two icons in the scene use the unknown name, yet one message is expected.
    EXPECT_EQ(log.matching(u"no.such.symbol"_s).size(), 1);

    const QImage shot = scene.shoot(u"symbol-icons"_s);
    // Counts pixels that differ from the black background, so icons that came out blank would
    // fail.
    EXPECT_GT(testsupport::inkedPixels(shot, Qt::black), 150);
}
