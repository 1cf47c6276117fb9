/*
 * Checks the mode enumeration's helper functions and the one stored preference that remembers the
 * chosen mode. Raw strings pass through fromRaw and rawValue, while storeAppMode and storedAppMode
 * carry a mode to and from the app_mode key of a defaults file in a temporary home. The picker's
 * wording and symbol names are compared literally, so changing one means changing the table here
 * too.
 */
#include "store/AppMode.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AppMode, ModesAreChatOrMediaNeverBoth)
{
    // List equality covers order and length, so a mode that is added or moved has to be changed
    // here as well.
    EXPECT_EQ(allCases<AppMode>(), (QList<AppMode>{AppMode::Chat, AppMode::Code, AppMode::Photo, AppMode::Video}));
    for (const AppMode mode : allCases<AppMode>()) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        // The two answers must differ for each mode, so one that is both or neither fails.
        EXPECT_NE(supportsVoduzo(mode), isMedia(mode));
    }
    EXPECT_TRUE(supportsVoduzo(AppMode::Code));
    EXPECT_TRUE(isMedia(AppMode::Video));
    EXPECT_EQ(pickerTitle(AppMode::Photo), u"Vantry Photo"_s);
    EXPECT_EQ(pickerSymbol(AppMode::Code), u"chevron.left.forwardslash.chevron.right"_s);
}

TEST(AppMode, AStoredModeReadsBackAndAnythingElseOpensInChat)
{
    testsupport::TempHome home;
    UserDefaults defaults(home.file(u"defaults.conf"_s));
    EXPECT_EQ(storedAppMode(defaults), AppMode::Chat);

    storeAppMode(AppMode::Photo, defaults);
    EXPECT_EQ(defaults.string(u"app_mode"_s), u"photo"_s);
    EXPECT_EQ(storedAppMode(defaults), AppMode::Photo);

    // Matching is exact: "Photo" differs from the stored "photo" only in its capital, gives no
    // mode, and so reads back as Chat.
    for (const QString &stored : {u"Photo"_s, u"voduzo"_s, QString()}) {
        SCOPED_TRACE(stored.toStdString());
        EXPECT_EQ(fromRaw<AppMode>(stored), std::nullopt);
        defaults.set(u"app_mode"_s, stored);
        EXPECT_EQ(storedAppMode(defaults), AppMode::Chat);
    }
}

TEST(AppMode, ThePickerNamesDrawsAndExplainsEachMode)
{
    struct Row {
        AppMode mode;
        QString title;
        QString symbol;
        QString help;
    };
    const Row rows[] = {
        {AppMode::Chat, u"Vantry"_s, u"bubble.left.and.bubble.right"_s, u"Ask anything."_s},
        {AppMode::Code, u"Vantry Code"_s, u"chevron.left.forwardslash.chevron.right"_s,
         u"Reads and edits code on your computer."_s},
        {AppMode::Photo, u"Vantry Photo"_s, u"photo"_s, u"Generates images from a description."_s},
        {AppMode::Video, u"Vantry Video"_s, u"film"_s, u"Generates short video clips."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(rawValue(row.mode).toStdString());
        EXPECT_EQ(pickerTitle(row.mode), row.title);
        EXPECT_EQ(pickerSymbol(row.mode), row.symbol);
        EXPECT_EQ(pickerHelp(row.mode), row.help);
    }
}
