/*
 * Turns a lowered query into its longest ASCII run and a skip table once, in the constructor; each
 * later check only reads these two and searches the raw bytes without decoding them.
 */
#include "agents/CaselessScan.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr unsigned char folded(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}
} // namespace

CaselessScan::CaselessScan(const QString &loweredQuery)
{
    qsizetype start = 0;
    // Goes one step past the end, so that a run reaching the query's last character is closed and
    // measured too.
    for (qsizetype i = 0; i <= loweredQuery.size(); ++i) {
        if (i < loweredQuery.size() && loweredQuery.at(i).unicode() < 0x80)
            continue;
        // Strictly longer, so the first of equally long runs stays: "abécd" keeps "ab".
        if (i - start > m_run.size()) {
            m_run.clear();
            for (qsizetype j = start; j < i; ++j)
                m_run.append(char(folded(uchar(loweredQuery.at(j).unicode()))));
        }
        start = i + 1;
    }
    const qsizetype length = m_run.size();
    m_shift.fill(std::max<qsizetype>(length, 1));
    // Leaves out the last byte, whose distance would be 0 and stall the search. For "kind", k
    // moves 3, i 2, n 1, and d keeps the full 4.
    for (qsizetype i = 0; i + 1 < length; ++i) {
        const auto byte = uchar(m_run.at(i));
        m_shift[byte] = length - 1 - i;
        // The search looks up the unfolded byte, so the capital needs the same distance.
        if (byte >= 'a' && byte <= 'z')
            m_shift[byte - ('a' - 'A')] = length - 1 - i;
    }
}

const std::array<CaselessScan::AsciiLowering, 2> &CaselessScan::asciiLowering()
{
    static const std::array<AsciiLowering, 2> characters{{
        {QByteArrayView("\xC4\xB0"), 'i'},
        {QByteArrayView("\xE2\x84\xAA"), 'k'},
    }};
    return characters;
}

bool CaselessScan::mayContain(QByteArrayView bytes) const
{
    const qsizetype length = m_run.size();
    if (length == 0)
        return true;
    // Such a character can stand for a letter of the run in other bytes, which the comparison
    // below would miss.
    for (const AsciiLowering &character : asciiLowering()) {
        if (m_run.contains(character.letter) && bytes.contains(character.utf8))
            return true;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *run = reinterpret_cast<const unsigned char *>(m_run.constData());
    const unsigned char last = run[length - 1];
    for (qsizetype at = 0; at + length <= bytes.size(); at += m_shift[data[at + length - 1]]) {
        if (folded(data[at + length - 1]) != last)
            continue;
        qsizetype i = length - 1;
        while (i > 0 && folded(data[at + i - 1]) == run[i - 1])
            --i;
        if (i == 0)
            return true;
    }
    return false;
}
