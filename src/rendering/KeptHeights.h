#pragma once

#include <QHash>
#include <QString>

// Heights that reply web views reported, by the content they drew and the width they drew it
// at, so a view made again for the same block (its row scrolled away and back, its message row
// rebuilt) starts at the height it had instead of jumping from a first guess. Main thread.
class KeptHeights final
{
public:
    // Beyond this many entries the oldest half is let go.
    static constexpr qsizetype capacity = 4096;

    [[nodiscard]] static KeptHeights &shared();

    // The height kept for `key` at `width`; 0 when none is.
    [[nodiscard]] qreal height(const QString &key, qreal width) const;
    void keep(const QString &key, qreal width, qreal height);
    [[nodiscard]] qsizetype size() const { return m_heights.size(); }

private:
    struct Entry {
        qreal height = 0;
        quint64 stamp = 0;
    };

    [[nodiscard]] static QString entryKey(const QString &key, qreal width);

    QHash<QString, Entry> m_heights;
    quint64 m_stamp = 0;
};
