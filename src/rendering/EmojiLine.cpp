#include "rendering/EmojiLine.h"

#include "rendering/Emoji.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// The rich text of the first line of `text` in `font`, no wider than `width` (any width when it is
// not positive), drawing emoji in `family`; empty without emoji or family.
QString elidedEmojiLine(const QString &text, const QFont &font, qreal width, const QString &family)
{
    if (family.isEmpty())
        return {};
    qsizetype lineEnd = 0;
    while (lineEnd < text.size() && text.at(lineEnd) != u'\n' && text.at(lineEnd) != u'\r'
           && text.at(lineEnd) != QChar::LineSeparator && text.at(lineEnd) != QChar::ParagraphSeparator)
        ++lineEnd;
    const QString line = text.left(lineEnd);
    const QList<Emoji::Sequence> sequences = Emoji::sequences(line);
    if (sequences.isEmpty())
        return {};

    // Measured as it will be drawn: emoji in the colour font, the rest in the text font.
    QTextCharFormat emoji;
    emoji.setFontFamilies({family});
    QList<QTextLayout::FormatRange> formats;
    for (const Emoji::Sequence &sequence : sequences)
        formats.append({int(sequence.start), int(sequence.length), emoji});
    QTextLayout layout(line, font);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine drawn = layout.createLine();
    layout.endLayout();

    qsizetype kept = line.size();
    const bool cut = lineEnd < text.size();
    if (width > 0 && (cut || drawn.naturalTextWidth() > width)) {
        // The longest start, ended between two characters as the user sees them, that leaves
        // room for the ellipsis.
        const qreal room = width - QFontMetricsF(font).horizontalAdvance(QChar(0x2026));
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
        kept = 0;
        for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
            if (drawn.cursorToX(int(at)) > room)
                break;
            kept = at;
        }
    }
    QString html = u"<span style=\"white-space:pre\">"_s;
    Emoji::appendHtml(html, QStringView(line).left(kept), family);
    if (kept < line.size() || cut)
        html += QChar(0x2026);
    html += "</span>"_L1;
    return html;
}

} // namespace

EmojiLine::EmojiLine(QObject *parent)
    : QObject(parent)
{
}

void EmojiLine::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    update();
}

void EmojiLine::setFont(const QFont &font)
{
    if (m_font == font)
        return;
    m_font = font;
    Q_EMIT fontChanged();
    update();
}

void EmojiLine::setWidth(qreal width)
{
    if (qFuzzyCompare(m_width, width))
        return;
    m_width = width;
    Q_EMIT widthChanged();
    update();
}

void EmojiLine::update()
{
    QString html = elidedEmojiLine(m_text, m_font, m_width, Emoji::colorFamily());
    if (html == m_html)
        return;
    m_html = std::move(html);
    Q_EMIT htmlChanged();
}

