#include "rendering/SymbolGlyph.h"

#include "platform/SystemSymbols.h"

SymbolGlyph::SymbolGlyph(QObject *parent)
    : QObject(parent)
{
}

void SymbolGlyph::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

QString SymbolGlyph::glyph() const
{
    // An unknown name draws a fallback glyph; no name yet draws nothing.
    return m_name.isEmpty() ? QString() : SystemSymbols::glyphOrFallback(m_name);
}

QString SymbolGlyph::family() const
{
    return SystemSymbols::fontFamily();
}
