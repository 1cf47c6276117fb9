#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <variant>

// One block of a chat reply as the reply view draws it. Replies are parsed line by line into an
// ordered list of blocks; inline syntax (emphasis, links, inline code and math) stays in the texts.
struct MarkdownBlock
{
    // A heading line: the text after the run of "#", trimmed.
    struct Heading
    {
        int level = 1;
        QString text;
        bool operator==(const Heading &) const = default;
    };
    // Consecutive text lines, each exactly as written.
    struct Paragraph
    {
        QStringList lines;
        bool operator==(const Paragraph &) const = default;
    };
    // A table or a display-math block, its lines as written; drawn by the rich reply web view.
    struct Rich
    {
        QString text;
        bool operator==(const Rich &) const = default;
    };
    // A fenced block's body, or preformatted text after dedenting.
    struct Code
    {
        QString text;
        bool operator==(const Code &) const = default;
    };
    // The body of a fence holding a Mermaid diagram.
    struct Diagram
    {
        QString text;
        bool operator==(const Diagram &) const = default;
    };
    // A runnable web page: the complete document, and the fence bodies it was built from.
    struct App
    {
        QString html;
        QString source;
        bool operator==(const App &) const = default;
    };
    struct Bullets
    {
        QStringList items;
        bool operator==(const Bullets &) const = default;
    };
    // The marker is the item's number as written followed by a full stop.
    struct NumberedItem
    {
        QString marker;
        QString text;
        bool operator==(const NumberedItem &) const = default;
    };
    struct Numbered
    {
        QList<NumberedItem> items;
        bool operator==(const Numbered &) const = default;
    };
    struct Rule
    {
        bool operator==(const Rule &) const = default;
    };

    using Content = std::variant<Heading, Paragraph, Rich, Code, Diagram, App, Bullets, Numbered, Rule>;
    Content content;

    bool operator==(const MarkdownBlock &) const = default;

    // Derived from the content, so equal blocks (two rules, say) share one.
    [[nodiscard]] QString id() const;

    // The blocks of a reply in text order. Pure and total: any text gives a list, a text without a
    // non-blank line an empty one.
    [[nodiscard]] static QList<MarkdownBlock> parse(QStringView text);

    // Fence languages (lower case) that mean a Mermaid diagram.
    [[nodiscard]] static const QSet<QString> &diagramLanguages();
    // Fence languages (lower case) of web content.
    [[nodiscard]] static const QSet<QString> &webLanguages();
    // The style element that opens the head of every runnable page.
    [[nodiscard]] static const QString &basePageStyle();
};
