#include "core/EscapedNames.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
TEST(EscapedNames, OnlyNamesThatWouldMisleadAreEscaped)
{
    const struct {
        const char *name;
        QByteArray raw;
        QString shown;
    } rows[] = {
        {"plain", "notes.txt", u"notes.txt"_s},
        {"accented and emoji", "r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80.txt", u"résumé 😀.txt"_s},
        // Doubled wherever it is, so that "a\\nb" never shows as a name holding a line feed does.
        {"a backslash alone is doubled", "a\\b.txt", u"a\\\\b.txt"_s},
        {"a backslash and an n", "a\\nb", u"a\\\\nb"_s},
        {"line feed", "line\nbreak.txt", u"line\\nbreak.txt"_s},
        {"carriage return and tab", "a\rb\tc", u"a\\rb\\tc"_s},
        {"other control bytes and DEL", QByteArray("a\x01" "b\x7F", 4), u"a\\x01b\\x7F"_s},
        {"a backslash beside an escape is doubled", "a\\b\n", u"a\\\\b\\n"_s},
        {"a byte that is not UTF-8", "bad\xFF.txt", u"bad\\xFF.txt"_s},
        {"an overlong slash", "\xC0\xAF", u"\\xC0\\xAF"_s},
        {"an encoded surrogate", "\xED\xA0\x80", u"\\xED\\xA0\\x80"_s},
        {"a sequence cut short", "euro\xE2\x82", u"euro\\xE2\\x82"_s},
        {"past the last code point", "\xF4\x90\x80\x80", u"\\xF4\\x90\\x80\\x80"_s},
        {"Unicode's line separator", "a\xE2\x80\xA8" "b", u"a\\u2028b"_s},
        {"next line, a C1 control", "a\xC2\x85" "b", u"a\\u0085b"_s},
        {"a zero-width space", "a\xE2\x80\x8B" "b", u"a\\u200Bb"_s},
        {"a right-to-left override", "x\xE2\x80\xAEtxt.exe", u"x\\u202Etxt.exe"_s},
        {"a leading byte-order mark is kept", "\xEF\xBB\xBF" "ab", u"\\uFEFFab"_s},
        {"a soft hyphen", "a\xC2\xAD" "b", u"a\\u00ADb"_s},
        {"a format character past 0xFFFF", "a\xF3\xA0\x81\x81", u"a\\U000E0041"_s},
        // Ignorable characters that are not format characters show as nothing just the same.
        {"a combining grapheme joiner", "a\xCD\x8F" "b.txt", u"a\\u034Fb.txt"_s},
        {"a variation selector", "a\xEF\xB8\x8F" "b", u"a\\uFE0Fb"_s},
        {"a Hangul filler", "a\xE3\x85\xA4" "b", u"a\\u3164b"_s},
        {"a Hangul choseong filler", "\xE1\x85\x9F" "x", u"\\u115Fx"_s},
        {"a halfwidth Hangul filler", "\xEF\xBE\xA0" "x", u"\\uFFA0x"_s},
        {"a Mongolian variation selector", "a\xE1\xA0\x8B", u"a\\u180B"_s},
        {"a Khmer inherent vowel", "a\xE1\x9E\xB4", u"a\\u17B4"_s},
        {"an unassigned ignorable", "a\xE2\x81\xA5", u"a\\u2065"_s},
        {"a variation selector past 0xFFFF", "a\xF3\xA0\x84\x80", u"a\\U000E0100"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::escapedName(row.raw), row.shown);
    }
}

TEST(EscapedNames, PathsEscapeEachNameOnItsOwn)
{
    EXPECT_EQ(text::escapedPath(u"src/a\\b.txt"_s), u"src/a\\\\b.txt"_s);
    EXPECT_EQ(text::escapedPath(u"a\\b/c\nd/e.txt"_s), u"a\\\\b/c\\nd/e.txt"_s);
    EXPECT_EQ(text::escapedPath(u"/abs/new\tname/"_s), u"/abs/new\\tname/"_s);
}

// Each shown path leads back to the one it shows; a backslash that begins no escape, or an escape
// no text path can hold, leaves the text to be read as it is written.
TEST(EscapedNames, ShownPathsReadBackToTheirNames)
{
    for (const QString &path : {u"notes.txt"_s, u"a\nb.txt"_s, u"a\\nb.txt"_s, u"dir\\/x\ty"_s,
                                u"r\u00e9sum\u00e9/\u2028/\u0085\u0001\u007f"_s, u"\\"_s, u"\\\\\\n"_s,
                                u"\uFEFFa/\u2066b\u2069/c\U000E0041"_s, u"a\u034Fb/\uFE0F\u3164\U000E0100"_s}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(text::unescapedPath(text::escapedPath(path)), path);
    }
    EXPECT_NE(text::escapedPath(u"a\nb"_s), text::escapedPath(u"a\\nb"_s));
    for (const QString &text : {u"c:\\dir"_s, u"end\\"_s, u"\\x8"_s, u"\\x00"_s, u"\\x2F"_s, u"\\uD800"_s,
                                u"\\uDCFF"_s, u"\\u12G4"_s, u"\\U0000FFFF"_s, u"\\U00110000"_s, u"\\U0001F60"_s,
                                // Bytes that make a character name it as the character does.
                                u"caf\\xC3\\xA9"_s, u"\\xE2\\x82\\xAC"_s,
                                // A lone surrogate names nothing, beside a byte escape or not.
                                u"a\\xFF"_s + QChar(0xDCFE), QString(QChar(0xD83D)) + u"\\xFF"_s,
                                u"a\\n"_s + QChar(0xDCFF)}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(text::unescapedPath(text), std::nullopt);
    }
}

// Only the escapes escapedPath() writes read back: a shown name never gains a "..", a "/" or any
// character that its text, as the encoder would write it, does not hold.
TEST(EscapedNames, OnlyTheEncodersOwnEscapesReadBack)
{
    for (const QString &text : {u"\\x2E\\x2E/a"_s, u"\\u002E\\u002E/a"_s, u"\\U0000002E"_s, u"\\x41"_s,
                                u"\\u0041"_s, u"\\x0A"_s, u"\\x09"_s, u"\\x5C"_s, u"\\u005C"_s, u"\\u0001"_s,
                                u"\\u000A"_s, u"caf\\u00E9"_s, u"\\U0001F600"_s, u"\\U0000FEFF"_s,
                                u"\\u00A0"_s}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(text::unescapedPath(text), std::nullopt);
    }
    // What the encoder writes reads back whatever the letter case of its digits.
    const struct {
        QString shown;
        QString name;
    } accepted[] = {
        {u"\\ufeffbom.txt"_s, u"\uFEFFbom.txt"_s},
        {u"caf\\xe9.txt"_s, u"caf"_s + QChar(0xDCE9) + u".txt"_s},
        {u"a\\x1fb"_s, u"a\x1F" "b"_s},
        {u"\\x7f"_s, u"\x7F"_s},
        {u"\\u0085"_s, u"\u0085"_s},
        {u"\\u034f"_s, u"\u034F"_s},
        {u"\\U000e0041"_s, u"\U000E0041"_s},
    };
    for (const auto &row : accepted) {
        SCOPED_TRACE(row.shown.toStdString());
        EXPECT_EQ(text::unescapedPath(row.shown), row.name);
    }
}

// A name that is not UTF-8 is held as text with its odd bytes as U+DC80..U+DCFF: it is shown with
// them as \xNN, that form reads back to the same text, and the text gives back the same bytes.
TEST(EscapedNames, NamesThatAreNotUtf8GoBackToTheirBytes)
{
    const struct {
        const char *name;
        QByteArray raw;
        QString shown;
    } rows[] = {
        {"plain", "notes.txt", u"notes.txt"_s},
        {"accented, emoji and a byte-order mark", "\xEF\xBB\xBFr\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80",
         u"\\uFEFFrésumé 😀"_s},
        {"two bytes that are not UTF-8", "bad\xFF\xFE.txt", u"bad\\xFF\\xFE.txt"_s},
        {"a sequence cut short", "euro\xE2\x82.txt", u"euro\\xE2\\x82.txt"_s},
        {"a sequence cut short before a character", "\xE2\x82\xC3\xA9", u"\\xE2\\x82é"_s},
        {"an encoded surrogate", "\xED\xB3\xBF", u"\\xED\\xB3\\xBF"_s},
        {"an overlong slash", "\xC0\xAF", u"\\xC0\\xAF"_s},
        {"a path", "a\xFF/b\xC3/c", u"a\\xFF/b\\xC3/c"_s},
        {"an odd byte after a pair", "\xF0\x9F\x98\x80\xBF", u"😀\\xBF"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString held = text::decodedName(row.raw);
        EXPECT_EQ(text::encodedName(held), row.raw);
        EXPECT_EQ(text::escapedPath(held), row.shown);
        EXPECT_EQ(text::unescapedPath(row.shown), held);
    }
    EXPECT_EQ(text::decodedName("bad\xFF"), u"bad"_s + QChar(0xDCFF));
    // A name that holds the shown text itself, backslash and all, is another name, shown otherwise.
    EXPECT_EQ(text::escapedName("bad\\xFF"), u"bad\\\\xFF"_s);
    EXPECT_EQ(text::unescapedPath(u"bad\\\\xFF"_s), u"bad\\xFF"_s);
}
} // namespace
