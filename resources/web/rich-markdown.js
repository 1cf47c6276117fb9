// The reply page: renders one piece of Markdown with math and tables, and reports its height.
(function () {
  'use strict';
  var content = document.getElementById('content');
  var baseFonts = getComputedStyle(document.body).fontFamily;

  function escapeHtml(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
  }

  // Sizes a formula gives itself (\rule, \kern, \\[...]) are capped, in ems: a short formula
  // could otherwise ask for a page hundreds of thousands of pixels tall.
  var maxFormulaSize = 40;

  function tex(source, display) {
    return katex.renderToString(source, {
      displayMode: display, throwOnError: false, trust: false, output: 'htmlAndMathml',
      maxSize: maxFormulaSize
    });
  }

  // "$x$" is math only when the opening "$" is followed by a non-blank and the closing one is
  // preceded by a non-blank and not followed by a digit, so "$5 and $6" stays text.
  function inlineMath(state, silent) {
    var src = state.src, pos = state.pos, max = state.posMax;
    var open, close, display;
    if (src.startsWith('\\(', pos)) { open = '\\('; close = '\\)'; display = false; }
    else if (src.startsWith('\\[', pos)) { open = '\\['; close = '\\]'; display = true; }
    else if (src.startsWith('$$', pos)) { open = '$$'; close = '$$'; display = true; }
    else if (src.charCodeAt(pos) === 0x24) { open = '$'; close = '$'; display = false; }
    else return false;
    var start = pos + open.length;
    if (open === '$') {
      if (start >= max || /\s/.test(src[start])) return false;
      var end = start;
      for (;;) {
        end = src.indexOf('$', end);
        if (end < 0 || end >= max) return false;
        if (src[end - 1] === '\\') { end += 1; continue; }
        if (/\s/.test(src[end - 1]) || /[0-9]/.test(src[end + 1] || '')) return false;
        break;
      }
    } else {
      var end = src.indexOf(close, start);
      if (end < 0 || end >= max) return false;
    }
    if (end === start) return false;
    if (!silent) {
      var token = state.push('math', 'math', 0);
      token.content = src.slice(start, end);
      token.meta = { display: display };
    }
    state.pos = end + close.length;
    return true;
  }

  // Display math on lines of its own: "$$ ... $$", "\[ ... \]" and "\begin{env} ... \end{env}".
  function blockMath(state, startLine, endLine, silent) {
    var first = state.src.slice(state.bMarks[startLine] + state.tShift[startLine],
      state.eMarks[startLine]);
    var close, keep = false, open;
    if (first.startsWith('$$')) { open = '$$'; close = '$$'; }
    else if (first.startsWith('\\[')) { open = '\\['; close = '\\]'; }
    else {
      var env = /^\\begin\{([^}]*)\}/.exec(first);
      if (!env) return false;
      open = ''; close = '\\end{' + env[1] + '}'; keep = true;
    }
    var lines = [], line = startLine, rest = first.slice(open.length), found = false;
    for (;;) {
      var at = rest.indexOf(close, line === startLine && keep ? 1 : 0);
      if (at >= 0) {
        lines.push(keep ? rest.slice(0, at + close.length) : rest.slice(0, at));
        found = true;
        break;
      }
      lines.push(rest);
      line += 1;
      if (line >= endLine) break;
      rest = state.src.slice(state.bMarks[line] + state.tShift[line], state.eMarks[line]);
    }
    // An opening without its closing is text: the lines after it stay what they are.
    if (!found) return false;
    if (silent) return true;
    var token = state.push('math', 'math', 0);
    token.block = true;
    token.content = lines.join('\n');
    token.meta = { display: true };
    state.line = line + 1;
    return true;
  }

  var md = window.markdownit({ html: false, linkify: false, typographer: false });
  md.inline.ruler.before('escape', 'math', inlineMath);
  md.block.ruler.before('fence', 'math', blockMath, { alt: ['paragraph', 'reference', 'blockquote'] });
  md.renderer.rules.math = function (tokens, idx) {
    var token = tokens[idx];
    var html = tex(token.content, token.meta.display);
    return token.block ? '<div class="math">' + html + '</div>' : html;
  };
  // Pictures are never fetched: a picture shows as its alternative text.
  md.renderer.rules.image = function (tokens, idx, options, env, self) {
    return '<span class="alt">' + escapeHtml(self.renderInlineAsText(tokens[idx].children, options, env)) +
      '</span>';
  };
  md.renderer.rules.table_open = function () { return '<div class="table"><table>'; };
  md.renderer.rules.table_close = function () { return '</table></div>'; };

  // Blocks nested as deep as the parser goes end its parse there, and the text after them would
  // be lost: such a text is shown as written.
  function tooDeep(tokens) {
    for (var i = 0; i < tokens.length; i++) {
      if (tokens[i].nesting === 1 && tokens[i].level >= md.options.maxNesting - 1) return true;
    }
    return false;
  }

  var lastHeight = -1, rendered = false;
  function report() {
    if (!rendered) return;
    var height = Math.ceil(content.getBoundingClientRect().height);
    if (height === lastHeight) return;
    lastHeight = height;
    window.webkit.messageHandlers.replySize.postMessage(height);
  }

  // `style`: the window's appearance (dark), body font family (font) and link colour (link).
  window.renderReply = function (source, color, size, style) {
    style = style || {};
    var dark = typeof style.dark === 'boolean' ? style.dark : color === '#ffffff';
    document.body.style.color = color;
    document.documentElement.style.colorScheme = dark ? 'dark' : 'light';
    document.body.style.fontSize = size + 'px';
    // The emoji font stays first: it holds only emoji.
    document.body.style.fontFamily = style.font
      ? '"Colour Emoji", "' + String(style.font).replace(/["\\]/g, '') + '", ' + baseFonts : baseFonts;
    document.body.style.setProperty('--link', style.link || color);
    var text = String(source), env = {};
    var tokens = md.parse(text, env);
    content.innerHTML = tooDeep(tokens) ? '<p class="literal">' + escapeHtml(text) + '</p>'
      : md.renderer.render(tokens, md.options, env);
    lastHeight = -1;
    rendered = true;
    report();
  };

  if (window.ResizeObserver) {
    new ResizeObserver(report).observe(content);
    new ResizeObserver(report).observe(document.documentElement);
  }
})();
