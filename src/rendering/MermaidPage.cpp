/*
 * Builds the text of a web page that draws one diagram in the browser and posts its height back.
 * html() fills fixed lines with the parts that vary: the script address, which library() gives
 * when the resource exists, the colours, and the source, which goes through literal() so that it
 * stays one JavaScript string. The page answers through a message handler named sizing, so its
 * view has to offer one.
 */
#include "rendering/MermaidPage.h"

#include "core/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace MermaidPage {

const std::optional<QString> &library()
{
    static const std::optional<QString> address = []() -> std::optional<QString> {
        // This looks at the resource alone; the address resolves only if the scheme handler also
        // has a library added at /mermaid.min.js.
        if (QFile::exists(u":/web/mermaid.min.js"_s))
            return u"vantry-page://lib/mermaid.min.js"_s;
        logLine(u"Diagram", u"mermaid.min.js missing from the bundle"_s, LogLevel::Warning);
        return std::nullopt;
    }();
    return address;
}

QString literal(const QString &source)
{
    // The JSON writer writes no bare string: write a one-element array and take its inside.
    const QByteArray array = QJsonDocument(QJsonArray{source}).toJson(QJsonDocument::Compact);
    // Cutting the first and last byte removes the brackets and leaves the quotes: a source of a<b
    // gives ["a<b"], 7 bytes, of which the middle 5 are kept. An empty source gives 4 bytes and so
    // a pair of quotes, the same as the fallback.
    QString text = array.size() >= 4 ? QString::fromUtf8(array.mid(1, array.size() - 2)) : u"\"\""_s;
    // The HTML parser looks for a closing script tag even inside a string, so the markup
    // characters become escapes that JavaScript reads back as the same characters. This has to
    // follow the JSON step, which would otherwise double the new backslashes.
    text.replace(u'<', "\\u003c"_L1)
        .replace(u'>', "\\u003e"_L1)
        .replace(u'&', "\\u0026"_L1)
        .replace(QChar(0x2028), "\\u2028"_L1)
        .replace(QChar(0x2029), "\\u2029"_L1);
    return text;
}

// The library address goes into the src attribute unescaped, so it must hold no quote.
QString html(const QString &source, const QString &library, bool dark)
{
    // The diagram's colours follow the window's: its surface, border, secondary and primary text.
    const auto pick = [dark](const char *inDark, const char *inLight) {
        return QString::fromLatin1(dark ? inDark : inLight);
    };
    // The policy stands ahead of the style and scripts because a meta policy governs only what
    // comes after it. The library's script element blocks parsing, so mermaid exists when the
    // inline script starts; if it did not load, the first use throws inside the try and the page
    // reports ok as false. literal() brings its own quotes, so none are written around it.
    const QStringList lines{
        u"<!doctype html>"_s,
        u"<html>"_s,
        u"<head>"_s
            + uR"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval' vantry-page://lib; style-src 'unsafe-inline'; img-src data:; font-src data:; connect-src 'none'; form-action 'none'; frame-src 'none'; base-uri 'none'">)"_s
            + uR"(<meta charset="utf-8">)"_s,
        u"<style>"_s,
        u"  html, body { margin:0; padding:0; background:transparent; }"_s,
        u"  #wrap { padding:12px; display:flex; justify-content:center; }"_s,
        u"  #wrap svg { max-width:100%; height:auto; }"_s,
        u"</style>"_s,
        u"</head>"_s,
        u"<body>"_s,
        uR"(  <div id="wrap"><div id="target"></div></div>)"_s,
        u"  <script src=\""_s + library + u"\"></script>"_s,
        u"  <script>"_s,
        u"    function report(ok) {"_s,
        u"      const h = Math.max(60, Math.ceil(document.body.scrollHeight));"_s,
        u"      window.webkit.messageHandlers.sizing.postMessage({ height: h, ok: ok });"_s,
        u"    }"_s,
        u"    (async () => {"_s,
        u"      try {"_s,
        u"        mermaid.initialize({"_s,
        u"          startOnLoad: false,"_s,
        u"          securityLevel: 'strict',"_s,
        u"          theme: '"_s + pick("dark", "default") + u"',"_s,
        u"          darkMode: "_s + pick("true", "false") + u","_s,
        u"          themeVariables: {"_s,
        u"            background: 'transparent',"_s,
        u"            primaryColor: '"_s + pick("#1a1a1a", "#f2f2f5") + u"',"_s,
        u"            primaryTextColor: '"_s + pick("#ffffff", "#111111") + u"',"_s,
        u"            primaryBorderColor: '"_s + pick("#3a3a3a", "#c7c7cc") + u"',"_s,
        u"            lineColor: '"_s + pick("#8a8a8a", "#6e6e73") + u"',"_s,
        u"            fontFamily: '-apple-system, system-ui, sans-serif'"_s,
        u"          }"_s,
        u"        });"_s,
        u"        const { svg } = await mermaid.render('d', "_s + literal(source) + u");"_s,
        u"        document.getElementById('target').innerHTML = svg;"_s,
        u"        requestAnimationFrame(() => report(true));"_s,
        u"      } catch (e) {"_s,
        u"        report(false);"_s,
        u"      }"_s,
        u"    })();"_s,
        u"  </script>"_s,
        u"</body>"_s,
        u"</html>"_s,
    };
    return lines.join(u'\n');
}

} // namespace MermaidPage
