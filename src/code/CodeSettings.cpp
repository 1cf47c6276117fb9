/*
 * Holds the sandbox, status line, accent and appearance choices, and turns an accent into colours.
 * The constructor loads each choice from the defaults, and each setter goes through assign, which
 * updates the member, stores it and then signals. The colour functions at the end don't depend on
 * a CodeSettings object: they look the accent up in a fixed table.
 */
#include "code/CodeSettings.h"

#include "platform/UserDefaults.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {
// Red, green and blue from 0 to 1. The text colours become the two sides of an AdaptiveColor:
// textDark holds the paler tint, textLight the deeper one.
struct AccentRow {
    CodeAccent accent;
    std::array<float, 3> color;
    std::array<float, 3> textDark;
    std::array<float, 3> textLight;
};

// Rows must stand in the order of CodeAccent's values, because rowOf uses the value as the index
// and doesn't compare the accent field. A new accent needs its row at the matching place, or
// lookups give another accent's colours or run past the end.
constexpr std::array accentRows{
    AccentRow{CodeAccent::Purple, {0.42f, 0.22f, 0.78f}, {0.78f, 0.66f, 1.0f}, {0.36f, 0.16f, 0.70f}},
    AccentRow{CodeAccent::Cyan, {0.05f, 0.55f, 0.66f}, {0.55f, 0.90f, 0.98f}, {0.0f, 0.40f, 0.50f}},
    AccentRow{CodeAccent::Green, {0.13f, 0.58f, 0.30f}, {0.60f, 0.92f, 0.66f}, {0.05f, 0.42f, 0.18f}},
    AccentRow{CodeAccent::Magenta, {0.70f, 0.20f, 0.62f}, {0.98f, 0.66f, 0.92f}, {0.58f, 0.10f, 0.50f}},
    AccentRow{CodeAccent::Blue, {0.16f, 0.38f, 0.86f}, {0.62f, 0.76f, 1.0f}, {0.10f, 0.28f, 0.72f}},
    AccentRow{CodeAccent::Yellow, {0.72f, 0.56f, 0.05f}, {1.0f, 0.88f, 0.50f}, {0.52f, 0.38f, 0.0f}},
    AccentRow{CodeAccent::Red, {0.78f, 0.20f, 0.20f}, {1.0f, 0.66f, 0.62f}, {0.62f, 0.10f, 0.10f}},
};

const AccentRow &rowOf(CodeAccent accent)
{
    return accentRows[size_t(accent)];
}

QColor rgb(const std::array<float, 3> &c)
{
    return QColor::fromRgbF(c[0], c[1], c[2]);
}

template <typename E>
E stored(const UserDefaults &defaults, const char *key, E fallback)
{
    const auto text = defaults.string(QLatin1String(key));
    // Text that fromRaw doesn't recognise gives the fallback, just as a missing entry does; the
    // stored text is left as it is.
    return text ? fromRaw<E>(*text).value_or(fallback) : fallback;
}

// Writes on every assignment, so the file holds the choice even when it was the default; tells
// observers only of a real change.
template <typename T, typename Signal>
void assign(CodeSettings *settings, T &member, T value, UserDefaults &defaults, const char *key,
            const QVariant &storedForm, Signal changed)
{
    // Compared before the assignment, as afterwards the two would be equal and observers would
    // never be told.
    const bool differs = member != value;
    member = value;
    defaults.set(QLatin1String(key), storedForm);
    if (differs)
        Q_EMIT(settings->*changed)();
}
} // namespace

CodeSettings::CodeSettings(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_sandbox(stored(defaults, codeSandboxModeKey, SandboxMode::Auto))
    , m_showsStatusLine(defaults.boolean(QLatin1String(codeStatusLineKey)).value_or(false))
    , m_accent(stored(defaults, codeAccentKey, CodeAccent::Purple))
    , m_appearance(stored(defaults, appAppearanceKey, AppAppearance::Dark))
{
}

CodeSettings::~CodeSettings() = default;

CodeSettings &CodeSettings::shared()
{
    static auto *instance = new CodeSettings(UserDefaults::shared());
    return *instance;
}

void CodeSettings::setSandbox(SandboxMode mode)
{
    // The raw value is stored because the constructor reads it back through fromRaw; the two forms
    // must match for the choice to survive a restart.
    assign(this, m_sandbox, mode, m_defaults, codeSandboxModeKey, rawValue(mode), &CodeSettings::sandboxChanged);
}

void CodeSettings::setShowsStatusLine(bool shows)
{
    assign(this, m_showsStatusLine, shows, m_defaults, codeStatusLineKey, shows,
           &CodeSettings::showsStatusLineChanged);
}

void CodeSettings::setAccent(CodeAccent accent)
{
    assign(this, m_accent, accent, m_defaults, codeAccentKey, rawValue(accent), &CodeSettings::accentChanged);
}

void CodeSettings::setAppearance(AppAppearance appearance)
{
    assign(this, m_appearance, appearance, m_defaults, appAppearanceKey, rawValue(appearance),
           &CodeSettings::appearanceChanged);
}

QColor CodeSettings::accentColor() const
{
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no argument.
    return ::accentColor(m_accent);
}

QColor CodeSettings::accentTextColorDark() const
{
    return accentTextColor(m_accent).dark;
}

QColor CodeSettings::accentTextColorLight() const
{
    return accentTextColor(m_accent).light;
}

QColor accentColor(CodeAccent accent)
{
    return rgb(rowOf(accent).color);
}

AdaptiveColor accentTextColor(CodeAccent accent)
{
    const AccentRow &row = rowOf(accent);
    return {rgb(row.textDark), rgb(row.textLight)};
}

QList<CodeAccent> terminalAccentNames()
{
    QList<CodeAccent> names = allCases<CodeAccent>();
    // Takes out Purple, the accent used when none is stored, and keeps the others in their order.
    names.removeAll(CodeAccent::Purple);
    return names;
}
