#include "rendering/InlineMarkdown.h"

#include "rendering/Emoji.h"
#include "rendering/LinkPolicy.h"

#include <QColor>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace InlineMarkdown {

namespace {

// Constructs inside constructs deeper than this show as the text they are written with.
constexpr int maxDepth = 16;

// Whether a character may start something inline; text between such characters is copied as is.
bool mayStartInline(QChar c)
{
    switch (c.unicode()) {
    case '\\':
    case '`':
    case '[':
    case '!':
    case '*':
    case '_':
    case '~':
        return true;
    default:
        return false;
    }
}

bool isPunctuation(QChar c)
{
    return c.unicode() < 128 && c.isPunct();
}

qsizetype runLength(QStringView text, qsizetype at, QChar c)
{
    qsizetype end = at;
    while (end < text.size() && text.at(end) == c)
        ++end;
    return end - at;
}

// Where each construct of a line closes, found in one pass over the line before it is drawn, so
// that no opener scans the rest of the line for its closer.
class Closers
{
public:
    explicit Closers(QStringView text)
        : m_text(text)
    {
        std::vector<qsizetype> brackets, parens;
        bool escaped = false;
        for (qsizetype j = 0; j < text.size();) {
            const QChar c = text.at(j);
            // Code spans, like parentheses, know no escapes: every whole run of backticks counts.
            if (c == u'`' && (j == 0 || text.at(j - 1) != u'`'))
                m_ticks[runLength(text, j, u'`')].push_back(j);
            // Brackets and emphasis step over escaped characters.
            if (c == u'(') {
                parens.push_back(m_parenOpeners.size());
                m_parenOpeners.push_back(j);
                m_parenClosers.push_back(-1);
            } else if (c == u')' && !parens.empty()) {
                m_parenClosers[size_t(parens.back())] = j;
                parens.pop_back();
            }
            if (escaped) {
                escaped = false;
                ++j;
                continue;
            }
            if (c == u'\\') {
                escaped = true;
                ++j;
            } else if (c == u'[') {
                brackets.push_back(m_bracketOpeners.size());
                m_bracketOpeners.push_back(j);
                m_bracketClosers.push_back(-1);
                ++j;
            } else if (c == u']') {
                if (!brackets.empty()) {
                    m_bracketClosers[size_t(brackets.back())] = j;
                    brackets.pop_back();
                }
                ++j;
            } else if (c == u'`') {
                j += runLength(text, j, u'`');
            } else if (const int kind = emphasisKind(c); kind >= 0) {
                const qsizetype m = runLength(text, j, c);
                // A run that can close: not after a blank, and an underscore not inside a word.
                const bool closes = j > 0 && !text.at(j - 1).isSpace()
                    && !(c == u'_' && j + m < text.size() && text.at(j + m).isLetterOrNumber());
                if (closes && m <= 3)
                    m_emphasis[size_t(kind * 4 + m)].push_back(j);
                j += m;
            } else {
                ++j;
            }
        }
    }

    // The `]` or `)` that pairs with the opener at `at`; -1 for none.
    [[nodiscard]] qsizetype bracket(qsizetype at) const { return pairOf(m_bracketOpeners, m_bracketClosers, at); }
    [[nodiscard]] qsizetype paren(qsizetype at) const { return pairOf(m_parenOpeners, m_parenClosers, at); }
    // The first run of exactly `n` backticks at or after `from`; -1 for none.
    [[nodiscard]] qsizetype ticks(qsizetype n, qsizetype from) const
    {
        const auto runs = m_ticks.find(n);
        return runs == m_ticks.end() ? -1 : firstFrom(runs->second, from);
    }
    // The first run of exactly `n` of `c` at or after `from` that can close emphasis; -1 for none.
    [[nodiscard]] qsizetype emphasis(QChar c, qsizetype n, qsizetype from) const
    {
        const int kind = emphasisKind(c);
        return kind < 0 || n > 3 ? -1 : firstFrom(m_emphasis[size_t(kind * 4 + n)], from);
    }

private:
    static int emphasisKind(QChar c)
    {
        switch (c.unicode()) {
        case '*':
            return 0;
        case '_':
            return 1;
        case '~':
            return 2;
        default:
            return -1;
        }
    }

    static qsizetype firstFrom(const std::vector<qsizetype> &starts, qsizetype from)
    {
        const auto found = std::lower_bound(starts.begin(), starts.end(), from);
        return found == starts.end() ? -1 : *found;
    }

    static qsizetype pairOf(const std::vector<qsizetype> &openers, const std::vector<qsizetype> &closers,
                            qsizetype at)
    {
        const auto found = std::lower_bound(openers.begin(), openers.end(), at);
        return found == openers.end() || *found != at ? -1 : closers[size_t(found - openers.begin())];
    }

    QStringView m_text;
    // Openers in the order they stand, and each one's closer (-1 for none).
    std::vector<qsizetype> m_bracketOpeners, m_bracketClosers;
    std::vector<qsizetype> m_parenOpeners, m_parenClosers;
    // The starts of the backtick runs of each length.
    std::unordered_map<qsizetype, std::vector<qsizetype>> m_ticks;
    // The starts of the runs of *, _ and ~ of one to three that can close emphasis.
    std::array<std::vector<qsizetype>, 12> m_emphasis;
};

class Parser
{
public:
    Parser(QStringView text, const QColor &linkColor, const QString &emojiFamily)
        : m_text(text)
        , m_closers(text)
        , m_linkStyle(linkColor.isValid() ? u" style=\"color:%1\""_s.arg(linkColor.name()) : QString())
        , m_emojiFamily(emojiFamily)
    {
    }

    void parse(qsizetype from, qsizetype to, int depth, QString &out) const
    {
        if (depth > maxDepth) {
            Emoji::appendHtml(out, m_text.mid(from, to - from), m_emojiFamily);
            return;
        }
        qsizetype i = from;
        while (i < to) {
            const QChar c = m_text.at(i);
            if (c == u'\\' && i + 1 < to && isPunctuation(m_text.at(i + 1))) {
                Emoji::appendHtml(out, m_text.mid(i + 1, 1), m_emojiFamily);
                i += 2;
            } else if (c == u'`') {
                i = code(i, to, out);
            } else if (const qsizetype next = linkAt(i, to, depth, out); next > i) {
                i = next;
            } else if (c == u'*' || c == u'_' || c == u'~') {
                i = emphasis(i, to, depth, out);
            } else {
                qsizetype end = i + 1;
                while (end < to && !mayStartInline(m_text.at(end)))
                    ++end;
                Emoji::appendHtml(out, m_text.mid(i, end - i), m_emojiFamily);
                i = end;
            }
        }
    }

private:
    qsizetype code(qsizetype at, qsizetype to, QString &out) const
    {
        const qsizetype n = runLength(m_text, at, u'`');
        const qsizetype j = m_closers.ticks(n, at + n);
        if (j < 0 || j + n > to) {
            Emoji::appendHtml(out, m_text.mid(at, n), m_emojiFamily);
            return at + n;
        }
        QStringView body = m_text.mid(at + n, j - at - n);
        if (body.size() >= 2 && body.startsWith(u' ') && body.endsWith(u' '))
            body = body.mid(1, body.size() - 2);
        out += "<code>"_L1;
        Emoji::appendHtml(out, body, m_emojiFamily);
        out += "</code>"_L1;
        return j + n;
    }

    // The end of a link or picture that starts at `at`, written to `out`; `at` when none does.
    qsizetype linkAt(qsizetype at, qsizetype to, int depth, QString &out) const
    {
        const bool picture = m_text.at(at) == u'!' && at + 1 < to && m_text.at(at + 1) == u'[';
        if (!picture && m_text.at(at) != u'[')
            return at;
        const qsizetype end = link(picture ? at + 1 : at, to, depth, out, !picture);
        return end < 0 ? at : end;
    }

    // A link, or with `linked` false a picture, which shows as its text only; -1 when the text at
    // `at` is no link. The text may hold brackets in pairs, the address parentheses in pairs.
    qsizetype link(qsizetype at, qsizetype to, int depth, QString &out, bool linked) const
    {
        const qsizetype close = m_closers.bracket(at);
        if (close < 0 || close + 1 >= to || m_text.at(close + 1) != u'(')
            return -1;
        const qsizetype end = m_closers.paren(close + 1);
        if (end < 0 || end >= to)
            return -1;
        QString address = m_text.mid(close + 2, end - close - 2).trimmed().toString();
        if (address.startsWith(u'<') && address.endsWith(u'>'))
            address = address.mid(1, address.size() - 2);
        // A title after the address is not part of it.
        if (const qsizetype blank = address.indexOf(u' '); blank > 0)
            address.truncate(blank);
        const bool opens = linked && LinkPolicy::opensLink(QUrl(address));
        if (opens)
            out += "<a href=\""_L1 + address.toHtmlEscaped() + u'"' + m_linkStyle + u'>';
        parse(at + 1, close, depth + 1, out); // a link that may not open is shown as its text
        if (opens)
            out += "</a>"_L1;
        return end + 1;
    }

    qsizetype emphasis(qsizetype at, qsizetype to, int depth, QString &out) const
    {
        const QChar c = m_text.at(at);
        const qsizetype n = runLength(m_text, at, c);
        const bool opens = at + n < to && !m_text.at(at + n).isSpace()
            && !(c == u'_' && at > 0 && m_text.at(at - 1).isLetterOrNumber());
        const bool strike = c == u'~';
        const qsizetype j = opens && !(strike && n != 2) && n <= 3 ? m_closers.emphasis(c, n, at + n + 1) : -1;
        if (j < 0 || j + n > to) {
            Emoji::appendHtml(out, m_text.mid(at, n), m_emojiFamily);
            return at + n;
        }
        const auto [open, close] = strike ? std::pair("<s>"_L1, "</s>"_L1)
            : n == 1                      ? std::pair("<i>"_L1, "</i>"_L1)
            : n == 2                      ? std::pair("<b>"_L1, "</b>"_L1)
                                          : std::pair("<b><i>"_L1, "</i></b>"_L1);
        out += open;
        parse(at + n, j, depth + 1, out);
        out += close;
        return j + n;
    }

    QStringView m_text;
    Closers m_closers;
    QString m_linkStyle;
    QString m_emojiFamily;
};

} // namespace

QString toHtml(const QString &line, const QColor &linkColor, const QString &emojiFamily)
{
    QString out;
    out.reserve(line.size() + line.size() / 8);
    Parser(line, linkColor, emojiFamily).parse(0, line.size(), 0, out);
    return out;
}

QString linesToHtml(const QStringList &lines, const QColor &linkColor, const QString &emojiFamily)
{
    QStringList html;
    html.reserve(lines.size());
    for (const QString &line : lines)
        html.append(toHtml(line, linkColor, emojiFamily));
    return "<span style=\"white-space:pre-wrap\">"_L1 + html.join("<br>"_L1) + "</span>"_L1;
}

} // namespace InlineMarkdown
