#pragma once

#include "code/CodeSettings.h"
#include "platform/DesktopColorScheme.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// Whether the window draws dark, from the appearance setting: dark or light as chosen, or for
// "system" the desktop's colour scheme, else the lightness of the application palette. Also the
// Code accent the palettes colour with. Main thread.
class ThemeState final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    // The desktop's own choice, whatever the setting: what "system" means.
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY darkChanged)
    Q_PROPERTY(QColor codeAccent READ codeAccent NOTIFY codeAccentChanged)
    Q_PROPERTY(QColor codeAccentTextDark READ codeAccentTextDark NOTIFY codeAccentChanged)
    Q_PROPERTY(QColor codeAccentTextLight READ codeAccentTextLight NOTIFY codeAccentChanged)

public:
    ThemeState(CodeSettings &settings, DesktopColorScheme &desktop, QObject *parent = nullptr);
    ~ThemeState() override;

    [[nodiscard]] static ThemeState &shared();
    [[nodiscard]] static ThemeState *create(QQmlEngine *, QJSEngine *);

    // The rule itself: a window colour stands for the palette.
    [[nodiscard]] static bool isDark(AppAppearance appearance, DesktopColorScheme::Scheme desktop,
                                     const QColor &paletteWindow);

    [[nodiscard]] bool dark() const { return m_dark; }
    [[nodiscard]] bool systemDark() const { return m_systemDark; }
    [[nodiscard]] QColor codeAccent() const { return m_settings.accentColor(); }
    [[nodiscard]] QColor codeAccentTextDark() const { return m_settings.accentTextColorDark(); }
    [[nodiscard]] QColor codeAccentTextLight() const { return m_settings.accentTextColorLight(); }

Q_SIGNALS:
    void darkChanged();
    void codeAccentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    CodeSettings &m_settings;
    DesktopColorScheme &m_desktop;
    bool m_dark = false;
    bool m_systemDark = false;
};
