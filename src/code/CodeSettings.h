#pragma once

#include "core/RawEnum.h"

#include <QColor>
#include <QList>
#include <QObject>

class UserDefaults;

// The user's choices for Code mode and the window's look, kept in the user defaults. Each
// assignment is written at once; observers hear of it only when the value changed. Main thread.
class CodeSettings final : public QObject
{
    Q_OBJECT
    // The edit policy of the agent's file tools.
    Q_PROPERTY(SandboxMode sandbox READ sandbox WRITE setSandbox NOTIFY sandboxChanged)
    // Whether the status line under the composer is shown.
    Q_PROPERTY(bool showsStatusLine READ showsStatusLine WRITE setShowsStatusLine NOTIFY showsStatusLineChanged)
    // The highlight colour.
    Q_PROPERTY(CodeAccent accent READ accent WRITE setAccent NOTIFY accentChanged)
    // The accent's colours for fills, and for text on a dark and on a light appearance.
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY accentChanged)
    Q_PROPERTY(QColor accentTextColorDark READ accentTextColorDark NOTIFY accentChanged)
    Q_PROPERTY(QColor accentTextColorLight READ accentTextColorLight NOTIFY accentChanged)
    // Light or dark look, or the system's.
    Q_PROPERTY(AppAppearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)

public:
    enum class SandboxMode {
        // Every file write or edit waits for the user's approval.
        Ask,
        // Writes and edits go ahead, except where the tools always ask.
        Auto,
        // Writes and edits are refused.
        ReadOnly,
    };
    Q_ENUM(SandboxMode)

    enum class CodeAccent { Purple, Cyan, Green, Magenta, Blue, Yellow, Red };
    Q_ENUM(CodeAccent)

    // Dark and light force that colour scheme; system follows the desktop's.
    enum class AppAppearance { Dark, Light, System };
    Q_ENUM(AppAppearance)

    // Reads the four choices from `defaults`; writes nothing.
    explicit CodeSettings(UserDefaults &defaults, QObject *parent = nullptr);
    ~CodeSettings() override;

    [[nodiscard]] static CodeSettings &shared();

    [[nodiscard]] SandboxMode sandbox() const { return m_sandbox; }
    void setSandbox(SandboxMode mode);
    [[nodiscard]] bool showsStatusLine() const { return m_showsStatusLine; }
    void setShowsStatusLine(bool shows);
    [[nodiscard]] CodeAccent accent() const { return m_accent; }
    void setAccent(CodeAccent accent);
    [[nodiscard]] AppAppearance appearance() const { return m_appearance; }
    void setAppearance(AppAppearance appearance);

    [[nodiscard]] QColor accentColor() const;
    [[nodiscard]] QColor accentTextColorDark() const;
    [[nodiscard]] QColor accentTextColorLight() const;

Q_SIGNALS:
    void sandboxChanged();
    void showsStatusLineChanged();
    void accentChanged();
    void appearanceChanged();

private:
    UserDefaults &m_defaults;
    SandboxMode m_sandbox;
    bool m_showsStatusLine;
    CodeAccent m_accent;
    AppAppearance m_appearance;
};

using SandboxMode = CodeSettings::SandboxMode;
using CodeAccent = CodeSettings::CodeAccent;
using AppAppearance = CodeSettings::AppAppearance;

template <>
struct RawEnum<SandboxMode> {
    static constexpr std::array rows{
        RawRow<SandboxMode>{SandboxMode::Ask, u"ask"},
        RawRow<SandboxMode>{SandboxMode::Auto, u"auto"},
        RawRow<SandboxMode>{SandboxMode::ReadOnly, u"read-only"},
    };
};

template <>
struct RawEnum<CodeAccent> {
    static constexpr std::array rows{
        RawRow<CodeAccent>{CodeAccent::Purple, u"purple"},   RawRow<CodeAccent>{CodeAccent::Cyan, u"cyan"},
        RawRow<CodeAccent>{CodeAccent::Green, u"green"},     RawRow<CodeAccent>{CodeAccent::Magenta, u"magenta"},
        RawRow<CodeAccent>{CodeAccent::Blue, u"blue"},       RawRow<CodeAccent>{CodeAccent::Yellow, u"yellow"},
        RawRow<CodeAccent>{CodeAccent::Red, u"red"},
    };
};

template <>
struct RawEnum<AppAppearance> {
    static constexpr std::array rows{
        RawRow<AppAppearance>{AppAppearance::Dark, u"dark"},
        RawRow<AppAppearance>{AppAppearance::Light, u"light"},
        RawRow<AppAppearance>{AppAppearance::System, u"system"},
    };
};

// The accent's text colour, one for a dark appearance and one for a light one.
struct AdaptiveColor {
    QColor dark;
    QColor light;

    bool operator==(const AdaptiveColor &) const = default;
};

// The accent itself, for tints and fills.
[[nodiscard]] QColor accentColor(CodeAccent accent);
// The accent for text.
[[nodiscard]] AdaptiveColor accentTextColor(CodeAccent accent);
// The accents the terminal app also knows by name: all but purple, the look of Code mode itself.
[[nodiscard]] QList<CodeAccent> terminalAccentNames();

// The user-defaults keys.
inline constexpr char codeSandboxModeKey[] = "code_sandbox_mode";
inline constexpr char codeStatusLineKey[] = "code_status_line";
inline constexpr char codeAccentKey[] = "code_accent";
inline constexpr char appAppearanceKey[] = "app_appearance";
