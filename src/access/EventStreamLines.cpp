#include "access/EventStreamLines.h"

#include <algorithm>

QList<QByteArray> EventStreamLines::take(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    qsizetype at = 0;
    const qsizetype size = bytes.size();
    if (m_afterCR && size > 0) {
        m_afterCR = false;
        if (bytes.at(0) == '\n')
            at = 1;
    }
    const char *data = bytes.data();
    while (at < size) {
        const char *end = std::find_if(data + at, data + size, [](char c) { return c == '\n' || c == '\r'; });
        const qsizetype stop = end - data;
        if (stop == size) {
            keep(bytes.sliced(at));
            break;
        }
        const QByteArrayView piece = bytes.sliced(at, stop - at);
        if (m_partial.isEmpty() && piece.size() <= maxLineLength) {
            if (!m_overflowed)
                lines.append(piece.toByteArray());
        } else {
            keep(piece);
            if (!m_overflowed)
                lines.append(std::exchange(m_partial, QByteArray()));
        }
        at = stop + 1;
        if (*end == '\r') {
            if (at < size) {
                if (bytes.at(at) == '\n')
                    ++at;
            } else {
                m_afterCR = true;
            }
        }
    }
    return lines;
}

std::optional<QByteArray> EventStreamLines::finish()
{
    if (m_partial.isEmpty() || m_overflowed)
        return std::nullopt;
    return std::exchange(m_partial, QByteArray());
}

void EventStreamLines::keep(QByteArrayView piece)
{
    if (m_overflowed)
        return;
    if (m_partial.size() + piece.size() > maxLineLength) {
        m_overflowed = true;
        m_partial.clear();
        m_partial.squeeze();
        return;
    }
    m_partial.append(piece);
}
