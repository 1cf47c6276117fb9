#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// Cuts the bytes of a server-sent event stream into lines as they arrive. A line ends at LF,
// CR LF or CR (a CR LF split across two packets counts once); a line may be split across packets.
// One line may not grow past `maxLineLength`: past it, `overflowed` is set and the text is dropped.
class EventStreamLines final
{
public:
    static constexpr qsizetype maxLineLength = 4 * 1024 * 1024;

    // The lines the bytes complete, without their line ends.
    [[nodiscard]] QList<QByteArray> take(QByteArrayView bytes);
    // The last line, when the stream ended without a line end after it.
    [[nodiscard]] std::optional<QByteArray> finish();
    [[nodiscard]] bool overflowed() const { return m_overflowed; }

private:
    void keep(QByteArrayView piece);

    QByteArray m_partial;
    bool m_afterCR = false;
    bool m_overflowed = false;
};
