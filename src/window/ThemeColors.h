#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqml.h>

class ThemeState;

// The palette of one appearance, dark or light: the seven tokens, the Code accent's text colour
// and the system's roles. Theme holds the window's; a subtree that forces an appearance of its own
// (a sheet, a larger preview) makes its own and passes it down, since Theme alone would draw the
// window's variant there.
// Not final: QML derives its element type from it.
class ThemeColors : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor background READ background NOTIFY darkChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY darkChanged)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised NOTIFY darkChanged)
    Q_PROPERTY(QColor border READ border NOTIFY darkChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY darkChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY darkChanged)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY darkChanged)
    // The Code accent, and its text colour in this appearance.
    Q_PROPERTY(QColor codeAccent READ codeAccent NOTIFY codeAccentChanged)
    Q_PROPERTY(QColor codeAccentText READ codeAccentText NOTIFY codeAccentChanged)
    // The system's roles: selections and the Send button, and states.
    Q_PROPERTY(QColor accent READ accent NOTIFY darkChanged)
    Q_PROPERTY(QColor destructive READ destructive NOTIFY darkChanged)
    Q_PROPERTY(QColor success READ success NOTIFY darkChanged)
    Q_PROPERTY(QColor caution READ caution NOTIFY darkChanged)

public:
    explicit ThemeColors(QObject *parent = nullptr);
    // Tests hand in their own accent source.
    ThemeColors(ThemeState &state, QObject *parent = nullptr);

    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);

    [[nodiscard]] QColor background() const;
    [[nodiscard]] QColor surface() const;
    [[nodiscard]] QColor surfaceRaised() const;
    [[nodiscard]] QColor border() const;
    [[nodiscard]] QColor textPrimary() const;
    [[nodiscard]] QColor textSecondary() const;
    [[nodiscard]] QColor textTertiary() const;
    [[nodiscard]] QColor codeAccent() const;
    [[nodiscard]] QColor codeAccentText() const;
    [[nodiscard]] QColor accent() const;
    [[nodiscard]] QColor destructive() const;
    [[nodiscard]] QColor success() const;
    [[nodiscard]] QColor caution() const;

Q_SIGNALS:
    void darkChanged();
    void codeAccentChanged();

private:
    [[nodiscard]] QColor pick(const QColor &dark, const QColor &light) const { return m_dark ? dark : light; }

    ThemeState &m_state;
    bool m_dark = true;
};
