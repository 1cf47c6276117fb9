/*
 * Reduces the appearance setting, the desktop's scheme and the application palette to two flags. A
 * change in any of them leads to update(), which works out both flags again and signals only a
 * real change. The accent is not kept here: its signal is forwarded and its getters read the
 * settings.
 */
#include "window/ThemeState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

ThemeState::ThemeState(CodeSettings &settings, DesktopColorScheme &desktop, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_desktop(desktop)
{
    connect(&m_settings, &CodeSettings::appearanceChanged, this, &ThemeState::update);
    connect(&m_settings, &CodeSettings::accentChanged, this, &ThemeState::codeAccentChanged);
    connect(&m_desktop, &DesktopColorScheme::schemeChanged, this, &ThemeState::update);
    // A palette change reaches the application object as an event.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // Both flags start as false, so the present state has to be read once here.
    update();
}

ThemeState::~ThemeState() = default;

ThemeState &ThemeState::shared()
{
    // Built on first use and never deleted. That first call must come after the application object
    // exists, or the constructor installs no event filter and palette changes go unnoticed.
    static ThemeState *instance = new ThemeState(CodeSettings::shared(), DesktopColorScheme::shared());
    return *instance;
}

ThemeState *ThemeState::create(QQmlEngine *, QJSEngine *)
{
    ThemeState *state = &shared();
    // Otherwise the QML engine would own the singleton and delete it, while shared() still hands
    // it out.
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

bool ThemeState::isDark(AppAppearance appearance, DesktopColorScheme::Scheme desktop, const QColor &paletteWindow)
{
    switch (appearance) {
    case AppAppearance::Dark:
        return true;
    case AppAppearance::Light:
        return false;
    case AppAppearance::System:
        break;
    }
    switch (desktop) {
    case DesktopColorScheme::Scheme::Dark:
        return true;
    case DesktopColorScheme::Scheme::Light:
        return false;
    case DesktopColorScheme::Scheme::NoPreference:
        break;
    }
    // Only for "system" with no desktop preference. A window colour of #202020 has a lightness
    // near 0.13 and counts as dark; exactly 0.5 counts as light.
    return paletteWindow.lightnessF() < 0.5;
}

bool ThemeState::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object also sees events meant for other objects, so the receiver
    // is checked too.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void ThemeState::update()
{
    const QColor window = QGuiApplication::palette().window().color();
    const bool dark = isDark(m_settings.appearance(), m_desktop.scheme(), window);
    // Kept apart from the setting: with Light chosen on a dark desktop, dark is false and
    // systemDark is true.
    const bool systemDark = isDark(AppAppearance::System, m_desktop.scheme(), window);
    if (dark == m_dark && systemDark == m_systemDark)
        return;
    m_dark = dark;
    m_systemDark = systemDark;
    Q_EMIT darkChanged();
}
