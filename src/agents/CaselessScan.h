#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>

// A quick look at a file's bytes before the text search proper: whether they may hold a query
// ignoring letter case as QString::toLower() lowers it. It never rules out bytes whose text holds
// the query, so only the files it lets through need decoding and lowering.
//
// It looks for the query's longest run of ASCII characters among the bytes with ASCII letters
// folded. That is sound because lowering maps each ASCII character to its ASCII lower case and
// every other character to no ASCII at all, except the two listed in asciiLowering().
class CaselessScan final
{
public:
    // `loweredQuery` is the query as QString::toLower() gives it.
    explicit CaselessScan(const QString &loweredQuery);

    [[nodiscard]] bool mayContain(QByteArrayView bytes) const;

    // The characters beyond ASCII whose lower case holds an ASCII letter, in UTF-8, with that
    // letter: "İ" (to "i" and a combining dot) and the Kelvin sign (to "k").
    struct AsciiLowering {
        QByteArrayView utf8;
        char letter;
    };
    [[nodiscard]] static const std::array<AsciiLowering, 2> &asciiLowering();

private:
    // The run looked for, lower-cased; empty when the query has no ASCII, and then every text may hold it.
    QByteArray m_run;
    // How far the window moves on when its last byte is this one (Horspool), letters folded.
    std::array<qsizetype, 256> m_shift{};
};
