/*
 * Checks the theme's colours and the choice between dark and light. ThemeColors objects with a
 * fixed scheme are compared with a table of expected tokens, ThemeState::isDark() is tried with
 * combinations of setting, desktop scheme and palette, and whole scenes are drawn to compare
 * pixels. The Theme singleton follows the appearance in the shared CodeSettings, which outlives a
 * single test, so the fixture puts that setting back after each one.
 */
#include "window/ThemeState.h"

#include "QmlScene.h"

#include "code/CodeSettings.h"

#include "support/Await.h"

#include <QColor>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::QmlScene;

namespace {
// The name is also the QML property name, by which the tests look the colour up.
struct Token {
    const char *name;
    QColor dark;
    QColor light;
};

// White runs from 0 for black to 1 for white and goes into all three channels.
QColor grey(double white, double alpha = 1.0)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// The border and the weaker text colours are white or black made partly transparent, so they adapt
// to the surface under them. The border is white at a tenth in dark and black at a tenth in light.
const Token tokens[] = {
    {"background", grey(0), grey(1)},
    {"surface", grey(0.1), grey(0.94)},
    {"surfaceRaised", grey(0.15), grey(0.88)},
    {"border", grey(1, 0.1), grey(0, 0.1)},
    {"textPrimary", grey(1), grey(0)},
    {"textSecondary", grey(1, 0.55), grey(0, 0.58)},
    {"textTertiary", grey(1, 0.35), grey(0, 0.4)},
};

// Within one step of eight bits per channel.
void expectColor(const QColor &actual, const QColor &expected)
{
    // Allows for rounding to whole steps: 0.1 is 25.5 of 255, and a stored 26 is about 0.002 off,
    // within the 0.0039 allowed.
    EXPECT_NEAR(actual.redF(), expected.redF(), 1.0 / 255);
    EXPECT_NEAR(actual.greenF(), expected.greenF(), 1.0 / 255);
    EXPECT_NEAR(actual.blueF(), expected.blueF(), 1.0 / 255);
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 1.0 / 255);
}

class ThemeTest : public ::testing::Test
{
protected:
    // In the destructor, so the setting is restored even when an assertion ends the test early.
    ~ThemeTest() override { CodeSettings::shared().setAppearance(AppAppearance::System); }
};
} // namespace

TEST_F(ThemeTest, SevenTokensInBothSchemes)
{
    // Both objects set their scheme themselves, so the result does not depend on the appearance
    // setting or the desktop.
    QmlScene scene(R"(
        import QtQuick
        import Vantry
        Window {
            width: 10; height: 10
            property ThemeColors dark: ThemeColors { objectName: "dark"; dark: true }
            property ThemeColors light: ThemeColors { objectName: "light"; dark: false }
        })");
    QObject *dark = scene.window()->property("dark").value<QObject *>();
    QObject *light = scene.window()->property("light").value<QObject *>();
    ASSERT_TRUE(dark && light);
    for (const Token &token : tokens) {
        SCOPED_TRACE(token.name);
        expectColor(dark->property(token.name).value<QColor>(), token.dark);
        expectColor(light->property(token.name).value<QColor>(), token.light);
    }
}

TEST_F(ThemeTest, FollowsTheAppearanceSettingAndTheDesktop)
{
    using Scheme = DesktopColorScheme::Scheme;
    const QColor darkWindow = grey(0.2);
    const QColor lightWindow = grey(0.9);
    struct Row {
        const char *name;
        AppAppearance appearance;
        Scheme desktop;
        QColor palette;
        bool dark;
    };
    // In the first four rows the palette points the other way from the expected result, so a wrong
    // source for the decision shows. Only without a desktop preference does the palette decide.
    const Row rows[] = {
        {"dark wins over a light desktop", AppAppearance::Dark, Scheme::Light, lightWindow, true},
        {"light wins over a dark desktop", AppAppearance::Light, Scheme::Dark, darkWindow, false},
        {"system takes the desktop's dark", AppAppearance::System, Scheme::Dark, lightWindow, true},
        {"system takes the desktop's light", AppAppearance::System, Scheme::Light, darkWindow, false},
        {"no preference: a dark palette", AppAppearance::System, Scheme::NoPreference, darkWindow, true},
        {"no preference: a light palette", AppAppearance::System, Scheme::NoPreference, lightWindow, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ThemeState::isDark(row.appearance, row.desktop, row.palette), row.dark);
    }

    // The window's palette follows a change of the setting at once.
    QmlScene scene(R"(
        import QtQuick
        import Vantry
        Window { width: 10; height: 10; color: Theme.background }
    )");
    // The scene already exists, so its colour can change only through the binding. No events are
    // run before the check, so the update has to happen within the call.
    CodeSettings::shared().setAppearance(AppAppearance::Dark);
    EXPECT_EQ(scene.window()->color(), QColor(Qt::black));
    CodeSettings::shared().setAppearance(AppAppearance::Light);
    EXPECT_EQ(scene.window()->color(), QColor(Qt::white));
}

TEST_F(ThemeTest, ForcedLightSubtreeInADarkWindowDrawsLight)
{
    CodeSettings::shared().setAppearance(AppAppearance::Dark);
    // The left half takes its colour from the global theme and the right half from a local
    // ThemeColors fixed to light.
    QmlScene scene(R"(
        import QtQuick
        import Vantry
        Window {
            width: 200; height: 100
            color: Theme.background
            Rectangle { width: 100; height: 100; color: Theme.surface }
            Item {
                id: sheet
                x: 100; width: 100; height: 100
                readonly property ThemeColors colors: ThemeColors { dark: false }
                Rectangle { anchors.fill: parent; color: sheet.colors.surface }
            }
        })");
    const QImage shot = scene.shoot(u"theme-forced-light-in-dark"_s);
    // Each point is the middle of one 100 px half, away from the edge where the two meet.
    expectColor(shot.pixelColor(50, 50), grey(0.1));
    expectColor(shot.pixelColor(150, 50), grey(0.94));
}

TEST_F(ThemeTest, PaletteSwatches)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        // Set before the scene is created, so each image is drawn in one scheme from its first
        // frame.
        CodeSettings::shared().setAppearance(appearance);
        QmlScene scene(R"(
            import QtQuick
            import Vantry
            Window {
                width: 640; height: 120
                color: Theme.background
                Row {
                    x: Theme.spacingLarge; y: Theme.spacingLarge
                    spacing: Theme.spacing
                    Repeater {
                        model: ["background", "surface", "surfaceRaised", "border", "textPrimary",
                                "textSecondary", "textTertiary"]
                        Column {
                            id: swatch
                            required property string modelData
                            spacing: Theme.spacingSmall
                            Rectangle {
                                width: 68; height: 56
                                radius: Theme.radius
                                color: Theme[swatch.modelData]
                                border.color: Theme.textTertiary
                            }
                            Text {
                                text: swatch.modelData
                                textFormat: Text.PlainText
                                color: Theme.textSecondary
                                font.pixelSize: Theme.captionFontSize
                            }
                        }
                    }
                }
            })");
        const bool dark = appearance == AppAppearance::Dark;
        const QImage shot = scene.shoot(dark ? u"palette-dark"_s : u"palette-light"_s);
        // A point close to the window's corner, where its plain background shows. The swatches
        // themselves are drawn for the saved image and not compared here.
        expectColor(shot.pixelColor(2, 2), dark ? grey(0) : grey(1));
    }
}
