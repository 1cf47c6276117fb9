/*
 * Works out every colour when it is read, choosing the dark or light value by m_dark. The accent
 * colours come straight from ThemeState, whose change signal is passed on, so no colour is stored
 * here that could go stale.
 */
#include "window/ThemeColors.h"

#include "window/ThemeState.h"

namespace {
// 0 is black and 1 is white; an alpha below 1 lets what lies beneath show through.
QColor grey(float white, float alpha = 1.0f)
{
    return QColor::fromRgbF(white, white, white, alpha);
}
} // namespace

ThemeColors::ThemeColors(QObject *parent)
    : ThemeColors(ThemeState::shared(), parent)
{
}

ThemeColors::ThemeColors(ThemeState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    connect(&m_state, &ThemeState::codeAccentChanged, this, &ThemeColors::codeAccentChanged);
}

void ThemeColors::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    // The accent's text colour also depends on the appearance, but its property notifies through
    // this signal. Without it, bindings would keep the other appearance's colour.
    Q_EMIT codeAccentChanged();
}

QColor ThemeColors::background() const { return pick(grey(0), grey(1)); }
QColor ThemeColors::surface() const { return pick(grey(0.1f), grey(0.94f)); }
QColor ThemeColors::surfaceRaised() const { return pick(grey(0.15f), grey(0.88f)); }
QColor ThemeColors::border() const { return pick(grey(1, 0.1f), grey(0, 0.1f)); }
QColor ThemeColors::textPrimary() const { return pick(grey(1), grey(0)); }
QColor ThemeColors::textSecondary() const { return pick(grey(1, 0.55f), grey(0, 0.58f)); }
QColor ThemeColors::textTertiary() const { return pick(grey(1, 0.35f), grey(0, 0.4f)); }

QColor ThemeColors::codeAccent() const { return m_state.codeAccent(); }
QColor ThemeColors::codeAccentText() const
{
    return pick(m_state.codeAccentTextDark(), m_state.codeAccentTextLight());
}

QColor ThemeColors::accent() const { return pick(QColor(0x0a, 0x84, 0xff), QColor(0x00, 0x7a, 0xff)); }
QColor ThemeColors::destructive() const { return pick(QColor(0xff, 0x45, 0x3a), QColor(0xff, 0x3b, 0x30)); }
QColor ThemeColors::success() const { return pick(QColor(0x30, 0xd1, 0x58), QColor(0x24, 0x8a, 0x3d)); }
QColor ThemeColors::caution() const { return pick(QColor(0xff, 0x9f, 0x0a), QColor(0xc9, 0x34, 0x00)); }
