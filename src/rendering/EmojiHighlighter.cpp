#include "rendering/EmojiHighlighter.h"

#include "rendering/Emoji.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace {

class EmojiFormats final : public QSyntaxHighlighter
{
public:
    EmojiFormats(const QString &family, QTextDocument *document)
        : QSyntaxHighlighter(document)
    {
        m_emoji.setFontFamilies({family});
    }

protected:
    void highlightBlock(const QString &text) override
    {
        for (const Emoji::Sequence &emoji : Emoji::sequences(text))
            setFormat(int(emoji.start), int(emoji.length), m_emoji);
    }

private:
    QTextCharFormat m_emoji;
};

} // namespace

EmojiHighlighter::EmojiHighlighter(QObject *parent)
    : QObject(parent)
{
}

EmojiHighlighter::~EmojiHighlighter()
{
    delete m_highlighter;
}

void EmojiHighlighter::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    delete m_highlighter;
    const QString &family = Emoji::colorFamily();
    if (document && document->textDocument() && !family.isEmpty()) {
        m_highlighter = new EmojiFormats(family, document->textDocument());
        // At once rather than on the next turn of the event loop: the first frame already shows
        // the colours, and a text without emoji is left as it was laid out.
        m_highlighter->rehighlight();
    }
    Q_EMIT documentChanged();
}
