#include "rendering/KeptHeights.h"

#include <QList>

#include <algorithm>

KeptHeights &KeptHeights::shared()
{
    static KeptHeights heights;
    return heights;
}

QString KeptHeights::entryKey(const QString &key, qreal width)
{
    return QString::number(qRound(width)) + u'|' + key;
}

qreal KeptHeights::height(const QString &key, qreal width) const
{
    if (key.isEmpty() || width <= 0)
        return 0;
    return m_heights.value(entryKey(key, width)).height;
}

void KeptHeights::keep(const QString &key, qreal width, qreal height)
{
    if (key.isEmpty() || width <= 0 || height <= 0)
        return;
    m_heights.insert(entryKey(key, width), {height, ++m_stamp});
    if (m_heights.size() <= capacity)
        return;
    QList<quint64> stamps;
    stamps.reserve(m_heights.size());
    for (const Entry &entry : std::as_const(m_heights))
        stamps.append(entry.stamp);
    const auto middle = stamps.begin() + stamps.size() / 2;
    std::nth_element(stamps.begin(), middle, stamps.end());
    const quint64 oldestKept = *middle;
    m_heights.removeIf([oldestKept](const auto &it) { return it.value().stamp < oldestKept; });
}
