#include "rendering/InlineMarkdown.h"

#include "rendering/LinkPolicy.h"

#include <QColor>
#include <QStringList>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace InlineMarkdown {

namespace {

QString escaped(QStringView text)
{
    return text.toString().toHtmlEscaped();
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

class Parser
{
public:
    Parser(QStringView text, const QColor &linkColor)
        : m_text(text)
        , m_linkStyle(linkColor.isValid() ? u" style=\"color:%1\""_s.arg(linkColor.name()) : QString())
    {
    }

    QString parse(qsizetype from, qsizetype to) const
    {
        QString out;
        qsizetype i = from;
        while (i < to) {
            const QChar c = m_text.at(i);
            if (c == u'\\' && i + 1 < to && isPunctuation(m_text.at(i + 1))) {
                out += escaped(m_text.mid(i + 1, 1));
                i += 2;
            } else if (c == u'`') {
                i = code(i, to, out);
            } else if (const qsizetype next = linkAt(i, to, out); next > i) {
                i = next;
            } else if (c == u'*' || c == u'_' || c == u'~') {
                i = emphasis(i, to, out);
            } else {
                out += escaped(m_text.mid(i, 1));
                ++i;
            }
        }
        return out;
    }

private:
    qsizetype code(qsizetype at, qsizetype to, QString &out) const
    {
        const qsizetype n = runLength(m_text, at, u'`');
        for (qsizetype j = at + n; j < to;) {
            const qsizetype m = runLength(m_text, j, u'`');
            if (m == 0) {
                ++j;
                continue;
            }
            if (m == n && j + m <= to) {
                QStringView body = m_text.mid(at + n, j - at - n);
                if (body.size() >= 2 && body.startsWith(u' ') && body.endsWith(u' '))
                    body = body.mid(1, body.size() - 2);
                out += "<code>"_L1 + escaped(body) + "</code>"_L1;
                return j + m;
            }
            j += m;
        }
        out += escaped(m_text.mid(at, n));
        return at + n;
    }

    // The end of a link or picture that starts at `at`, written to `out`; `at` when none does.
    qsizetype linkAt(qsizetype at, qsizetype to, QString &out) const
    {
        const bool picture = m_text.at(at) == u'!' && at + 1 < to && m_text.at(at + 1) == u'[';
        if (!picture && m_text.at(at) != u'[')
            return at;
        const qsizetype end = link(picture ? at + 1 : at, to, out, !picture);
        return end < 0 ? at : end;
    }

    // A link, or with `linked` false a picture, which shows as its text only; -1 when the text at
    // `at` is no link.
    qsizetype link(qsizetype at, qsizetype to, QString &out, bool linked) const
    {
        // [text](address): the text may hold brackets in pairs, the address parentheses in pairs.
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype j = at; j < to; ++j) {
            const QChar c = m_text.at(j);
            if (c == u'\\') {
                ++j;
            } else if (c == u'[') {
                ++depth;
            } else if (c == u']' && --depth == 0) {
                close = j;
                break;
            }
        }
        if (close < 0 || close + 1 >= to || m_text.at(close + 1) != u'(')
            return -1;
        depth = 0;
        qsizetype end = -1;
        for (qsizetype j = close + 1; j < to; ++j) {
            const QChar c = m_text.at(j);
            if (c == u'(') {
                ++depth;
            } else if (c == u')' && --depth == 0) {
                end = j;
                break;
            }
        }
        if (end < 0)
            return -1;
        QString address = m_text.mid(close + 2, end - close - 2).trimmed().toString();
        if (address.startsWith(u'<') && address.endsWith(u'>'))
            address = address.mid(1, address.size() - 2);
        // A title after the address is not part of it.
        if (const qsizetype blank = address.indexOf(u' '); blank > 0)
            address.truncate(blank);
        const QString label = parse(at + 1, close);
        const QUrl url(address);
        if (linked && LinkPolicy::opensLink(url))
            out += "<a href=\""_L1 + address.toHtmlEscaped() + u'"' + m_linkStyle + u'>' + label + "</a>"_L1;
        else
            out += label; // a link that may not open is shown as its text
        return end + 1;
    }

    qsizetype emphasis(qsizetype at, qsizetype to, QString &out) const
    {
        const QChar c = m_text.at(at);
        const qsizetype n = runLength(m_text, at, c);
        const bool opens = at + n < to && !m_text.at(at + n).isSpace()
            && !(c == u'_' && at > 0 && m_text.at(at - 1).isLetterOrNumber());
        const bool strike = c == u'~';
        if (!opens || (strike && n != 2) || n > 3) {
            out += escaped(m_text.mid(at, n));
            return at + n;
        }
        for (qsizetype j = at + n; j < to;) {
            if (m_text.at(j) == u'`') {
                j += std::max<qsizetype>(1, runLength(m_text, j, u'`'));
                continue;
            }
            if (m_text.at(j) == u'\\') {
                j += 2;
                continue;
            }
            const qsizetype m = runLength(m_text, j, c);
            if (m == 0) {
                ++j;
                continue;
            }
            const bool closes = !m_text.at(j - 1).isSpace()
                && !(c == u'_' && j + m < to && m_text.at(j + m).isLetterOrNumber());
            if (m == n && closes && j > at + n) {
                const QString inner = parse(at + n, j);
                if (strike)
                    out += "<s>"_L1 + inner + "</s>"_L1;
                else if (n == 1)
                    out += "<i>"_L1 + inner + "</i>"_L1;
                else if (n == 2)
                    out += "<b>"_L1 + inner + "</b>"_L1;
                else
                    out += "<b><i>"_L1 + inner + "</i></b>"_L1;
                return j + m;
            }
            j += m;
        }
        out += escaped(m_text.mid(at, n));
        return at + n;
    }

    QStringView m_text;
    QString m_linkStyle;
};

} // namespace

QString toHtml(const QString &line, const QColor &linkColor)
{
    return Parser(line, linkColor).parse(0, line.size());
}

QString linesToHtml(const QStringList &lines, const QColor &linkColor)
{
    QStringList html;
    html.reserve(lines.size());
    for (const QString &line : lines)
        html.append(toHtml(line, linkColor));
    return "<span style=\"white-space:pre-wrap\">"_L1 + html.join("<br>"_L1) + "</span>"_L1;
}

} // namespace InlineMarkdown
