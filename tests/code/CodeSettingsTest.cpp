#include "code/CodeSettings.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
class CodeSettingsTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath(u"defaults.conf"_s));

    // A fresh start reading what the last one left in the file.
    void restart()
    {
        defaults.reset();
        defaults = std::make_unique<UserDefaults>(dir.filePath(u"defaults.conf"_s));
    }
};

TEST_F(CodeSettingsTest, FreshInstallationGivesTheDefaultsAndWritesNothing)
{
    const CodeSettings settings(*defaults);
    EXPECT_EQ(settings.sandbox(), SandboxMode::Auto);
    EXPECT_FALSE(settings.showsStatusLine());
    EXPECT_EQ(settings.accent(), CodeAccent::Purple);
    EXPECT_EQ(settings.appearance(), AppAppearance::Dark);
    EXPECT_TRUE(defaults->keys().isEmpty());
}

TEST_F(CodeSettingsTest, StoredValuesAreReadExactlyOrFallBack)
{
    const struct {
        const char *name;
        const char *key;
        QVariant stored;
        SandboxMode sandbox = SandboxMode::Auto;
        bool statusLine = false;
        CodeAccent accent = CodeAccent::Purple;
        AppAppearance appearance = AppAppearance::Dark;
    } rows[] = {
        {"ask", codeSandboxModeKey, u"ask"_s, SandboxMode::Ask},
        {"read-only", codeSandboxModeKey, u"read-only"_s, SandboxMode::ReadOnly},
        {"case name instead of raw value", codeSandboxModeKey, u"readOnly"_s},
        {"capitalised ask", codeSandboxModeKey, u"Ask"_s},
        {"padded ask", codeSandboxModeKey, u" ask"_s},
        {"status line on", codeStatusLineKey, true, SandboxMode::Auto, true},
        {"status line as text", codeStatusLineKey, u"true"_s, SandboxMode::Auto, true},
        {"status line garbage", codeStatusLineKey, u"maybe"_s},
        {"accent red", codeAccentKey, u"red"_s, SandboxMode::Auto, false, CodeAccent::Red},
        {"accent unknown", codeAccentKey, u"orange"_s},
        {"accent a list", codeAccentKey, QStringList{u"red"_s, u"blue"_s}},
        {"light", appAppearanceKey, u"light"_s, SandboxMode::Auto, false, CodeAccent::Purple, AppAppearance::Light},
        {"system", appAppearanceKey, u"system"_s, SandboxMode::Auto, false, CodeAccent::Purple,
         AppAppearance::System},
        {"capitalised light", appAppearanceKey, u"Light"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString &key : defaults->keys())
            defaults->remove(key);
        defaults->set(QLatin1String(row.key), row.stored);
        restart();
        const CodeSettings settings(*defaults);
        EXPECT_EQ(settings.sandbox(), row.sandbox);
        EXPECT_EQ(settings.showsStatusLine(), row.statusLine);
        EXPECT_EQ(settings.accent(), row.accent);
        EXPECT_EQ(settings.appearance(), row.appearance);
    }
}

TEST_F(CodeSettingsTest, AssignmentWritesAlwaysAndNotifiesOnlyOnChange)
{
    CodeSettings settings(*defaults);
    QSignalSpy sandbox(&settings, &CodeSettings::sandboxChanged);
    QSignalSpy statusLine(&settings, &CodeSettings::showsStatusLineChanged);
    QSignalSpy accent(&settings, &CodeSettings::accentChanged);
    QSignalSpy appearance(&settings, &CodeSettings::appearanceChanged);

    settings.setSandbox(SandboxMode::Auto);
    EXPECT_EQ(defaults->string(u"code_sandbox_mode"_s), u"auto"_s);
    EXPECT_EQ(sandbox.count(), 0);

    settings.setSandbox(SandboxMode::ReadOnly);
    settings.setShowsStatusLine(true);
    settings.setAccent(CodeAccent::Cyan);
    settings.setAppearance(AppAppearance::System);
    settings.setAppearance(AppAppearance::System);
    EXPECT_EQ(sandbox.count(), 1);
    EXPECT_EQ(statusLine.count(), 1);
    EXPECT_EQ(accent.count(), 1);
    EXPECT_EQ(appearance.count(), 1);
    EXPECT_EQ(defaults->string(u"code_sandbox_mode"_s), u"read-only"_s);
    EXPECT_EQ(defaults->boolean(u"code_status_line"_s), true);
    EXPECT_EQ(defaults->string(u"code_accent"_s), u"cyan"_s);
    EXPECT_EQ(defaults->string(u"app_appearance"_s), u"system"_s);

    defaults->sync();
    restart();
    const CodeSettings next(*defaults);
    EXPECT_EQ(next.sandbox(), SandboxMode::ReadOnly);
    EXPECT_TRUE(next.showsStatusLine());
    EXPECT_EQ(next.accent(), CodeAccent::Cyan);
    EXPECT_EQ(next.appearance(), AppAppearance::System);
}

TEST(CodeAccent, RawValuesColoursAndTerminalNames)
{
    EXPECT_EQ(allCases<SandboxMode>(), (QList{SandboxMode::Ask, SandboxMode::Auto, SandboxMode::ReadOnly}));
    EXPECT_EQ(allCases<AppAppearance>(), (QList{AppAppearance::Dark, AppAppearance::Light, AppAppearance::System}));
    QStringList accents;
    for (const CodeAccent accent : allCases<CodeAccent>())
        accents.append(rawValue(accent));
    EXPECT_EQ(accents, (QStringList{u"purple"_s, u"cyan"_s, u"green"_s, u"magenta"_s, u"blue"_s, u"yellow"_s, u"red"_s}));
    EXPECT_EQ(terminalAccentNames(), (QList{CodeAccent::Cyan, CodeAccent::Green, CodeAccent::Magenta, CodeAccent::Blue,
                                            CodeAccent::Yellow, CodeAccent::Red}));

    EXPECT_EQ(accentColor(CodeAccent::Purple), QColor::fromRgbF(0.42f, 0.22f, 0.78f));
    EXPECT_EQ(accentTextColor(CodeAccent::Yellow), (AdaptiveColor{QColor::fromRgbF(1.0f, 0.88f, 0.50f),
                                                                  QColor::fromRgbF(0.52f, 0.38f, 0.0f)}));
    EXPECT_EQ(accentColor(CodeAccent::Red).alphaF(), 1.0f);
}
} // namespace
