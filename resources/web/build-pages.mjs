// Builds the pages the application carries: the reply page, the script libraries it loads (markdown-it
// and KaTeX, whose styles carry the fonts as data addresses), and a checked copy of Mermaid. The
// libraries are served once under a fixed address of the page scheme, so every page of a renderer
// shares one parsed and compiled copy. Nothing they need is fetched from outside.
// Usage: node build-pages.mjs <node_modules> <source folder> <output folder>
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

const [modules, sources, out] = process.argv.slice(2);
const read = (path) => readFileSync(path, 'utf8');

function inlineScript(name, text) {
  if (/<\/script/i.test(text))
    throw new Error(`${name} holds "</script" and cannot stand inside a script element`);
  return text;
}

const katexDist = join(modules, 'katex', 'dist');
// Only the woff2 fonts: every source of a font face becomes one data address.
const katexCss = read(join(katexDist, 'katex.min.css')).replace(
  /src:([^;}]*)/g,
  (all, list) => {
    const woff2 = /url\((fonts\/[^)]+\.woff2)\)/.exec(list);
    if (!woff2) throw new Error('a KaTeX font face without a woff2 source');
    const data = readFileSync(join(katexDist, woff2[1])).toString('base64');
    return `src:url(data:font/woff2;base64,${data}) format("woff2")`;
  });
if (/url\((?!data:)/.test(katexCss)) throw new Error('KaTeX styles still refer to outside files');

const page = read(join(sources, 'rich-markdown.template.html'))
  .replace('/*PAGE*/', () => inlineScript('the page script', read(join(sources, 'rich-markdown.js'))));
const markdownIt = read(join(modules, 'markdown-it', 'dist', 'browser', 'markdown-it.umd.min.js'));
const katex = read(join(katexDist, 'katex.min.js'));

const mermaid = inlineScript('mermaid.min.js', read(join(modules, 'mermaid', 'dist', 'mermaid.min.js')));

mkdirSync(out, { recursive: true });
writeFileSync(join(out, 'rich-markdown.html'), page);
writeFileSync(join(out, 'katex.min.css'), katexCss);
writeFileSync(join(out, 'katex.min.js'), katex);
writeFileSync(join(out, 'markdown-it.min.js'), markdownIt);
writeFileSync(join(out, 'mermaid.min.js'), mermaid);
