/*
 * Builds a repeatable Markdown reply by cycling through nine fixed pieces in order until the text
 * holds at least the requested number of UTF-16 code units.
 */
#pragma once

#include <QString>
#include <QStringList>

// About 100 kB of what models write: prose with inline styles, lists, code, tables and math.
inline QString mixedReply(qsizetype size)
{
    const QStringList pieces{
        QStringLiteral("## Section\n"),
        QStringLiteral("A paragraph with **bold**, *italic*, `code` and a [link](https://example.com). It goes on for a "
        "while so that the line wraps in the reply view, as answers do.\nA second line of the paragraph.\n\n"),
        QStringLiteral("- First point with *emphasis*\n- Second point\n- Third point\n\n"),
        QStringLiteral("1. One\n2. Two\n3. Three\n\n"),
        QStringLiteral("```python\nfor i in range(10):\n    print(i * i)\n```\n"),
        QStringLiteral("| Name | Value |\n|---|---|\n| a | 1 |\n| b | 2 |\n\n"),
        QStringLiteral("$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$\n"),
        QStringLiteral("---\n"),
        QStringLiteral("```mermaid\ngraph TD\n  A[Request] --> B{Cached?}\n  B -->|yes| C[Reply]\n  B -->|no| D[Fetch]\n```\n"),
    };
    QString text;
    // The length is checked only between pieces, so the text ends on a whole piece and may exceed
    // the size; zero or less gives an empty string. After the ninth piece the modulo starts again
    // at the heading.
    for (qsizetype i = 0; text.size() < size; ++i)
        text += pieces.at(i % pieces.size());
    return text;
}
