/*
 * Supplies the texts a preview page needs: a policy prefix, a script that measures the page, and a
 * call that switches its trimming. The script posts the content height to the previewSize handler
 * and defines window.__setTrim, which trimCall() calls. Trimming fills or empties the script's own
 * style element, so it needs no reload.
 */
#include "rendering/PreviewPage.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace PreviewPage {

QString head()
{
    // No directive names a network host: what the page uses has to be inline or come from a data
    // or blob address.
    return uR"(<!doctype html><meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval' data: blob:; style-src 'unsafe-inline'; img-src data: blob:; font-src data:; media-src data: blob:; connect-src 'none'; form-action 'none'; frame-src 'none'; worker-src 'none'; base-uri 'none'">)"_s;
}

QString fitScript()
{
    // The height is the lowest point of the body or a visible child, with scrollY added so that
    // scrolling does not change it. If a child ends at 300 and its margin of 20 collapses through
    // a body without padding, the body's box also ends at 300 and the result is 320. Without a
    // body it is 0. Reports are repeated on load, on resize and after 120 and 600 milliseconds,
    // since content can settle late.
    static const QStringList lines{
        u"(function () {"_s,
        u"  var style = document.createElement('style');"_s,
        u"  style.id = '__previewFit';"_s,
        u"  document.documentElement.appendChild(style);"_s,
        QString(),
        u"  function contentHeight() {"_s,
        u"    var body = document.body;"_s,
        u"    if (!body) return 0;"_s,
        // The body's own box holds the line boxes of inline content; a child's bottom margin
        // reaches past it when it collapses through the body.
        u"    var padding = parseFloat(getComputedStyle(body).paddingBottom) || 0;"_s,
        u"    var bottom = body.getBoundingClientRect().bottom + window.scrollY, found = false;"_s,
        u"    for (var i = 0; i < body.children.length; i++) {"_s,
        u"      var el = body.children[i];"_s,
        u"      if (el.id === '__previewFit') continue;"_s,
        u"      var r = el.getBoundingClientRect();"_s,
        u"      if (r.width === 0 && r.height === 0) continue;"_s,
        u"      var margin = parseFloat(getComputedStyle(el).marginBottom) || 0;"_s,
        u"      bottom = Math.max(bottom, r.bottom + Math.max(margin, 0) + padding + window.scrollY);"_s,
        u"      found = true;"_s,
        u"    }"_s,
        u"    if (!found) return body.scrollHeight;"_s,
        u"    return Math.ceil(bottom);"_s,
        u"  }"_s,
        QString(),
        u"  function report() {"_s,
        u"    window.webkit.messageHandlers.previewSize.postMessage(contentHeight());"_s,
        u"  }"_s,
        QString(),
        // A page's own background stays, so its colours keep their contrast in either
        // appearance; a page that sets none is transparent anyway and shows the card behind it.
        u"  window.__setTrim = function (on) {"_s,
        u"    style.textContent = on"_s,
        u"      ? 'html,body{margin:0 !important;min-height:0 !important;height:auto !important;}'"_s,
        u"      : '';"_s,
        u"    report();"_s,
        u"  };"_s,
        QString(),
        u"  report();"_s,
        u"  window.addEventListener('load', report);"_s,
        u"  if (window.ResizeObserver) {"_s,
        u"    new ResizeObserver(report).observe(document.documentElement);"_s,
        u"    if (document.body) new ResizeObserver(report).observe(document.body);"_s,
        u"  }"_s,
        u"  setTimeout(report, 120);"_s,
        u"  setTimeout(report, 600);"_s,
        u"})();"_s,
    };
    return lines.join(u'\n');
}

QString trimCall(bool trim)
{
    // The guard makes the call do nothing, rather than raise an error, in a page where the fit
    // script has not run.
    return u"window.__setTrim && window.__setTrim("_s + (trim ? u"true"_s : u"false"_s) + u')';
}

} // namespace PreviewPage
