// Reads {"elements": [...], "attributes": [...], "cases": [{"original", "output"}]} on
// stdin and prints a JSON list, one entry per case, of what independent readers
// find in the sanitised output:
//   problems: what parse5 finds outside the allow-lists (elements, attributes,
//             link and picture schemes, comments, style values);
//   reserialised: parse5's own serialisation of the body it parsed (equal to the
//             output when a re-parse gives the same tree);
//   purifiedSame: whether DOMPurify (on jsdom), given the same allow-lists,
//             leaves the same tree;
//   visibleText: the original's body text, as parse5 reads it, without the
//             elements a reader never sees (dropped or hidden).
import { parse, serialize } from 'parse5';
import { JSDOM } from 'jsdom';
import createDOMPurify from 'dompurify';

const purify = createDOMPurify(new JSDOM('').window);

const droppedWhole = new Set(
  ('script noscript template style iframe frame frameset object embed applet param form input button select option ' +
    'optgroup textarea label fieldset legend datalist output progress meter keygen svg math audio video source track ' +
    'canvas picture title meta link base head noembed noframes xmp plaintext dialog').split(' '),
);

const attr = (node, name) => node.attrs?.find((a) => a.name === name)?.value;
const zero = (value) => /^[+-]?0*\.?0*(px|em|rem|pt|%|ex|ch|vh|vw|cm|mm|in)?$/i.test(value.replace(/!important/i, '').trim()) && /0/.test(value);

function hidden(node) {
  if (attr(node, 'hidden') !== undefined) return true;
  for (const name of ['width', 'height']) if (attr(node, name) !== undefined && zero(attr(node, name))) return true;
  for (const declaration of (attr(node, 'style') ?? '').split(';')) {
    const colon = declaration.indexOf(':');
    if (colon <= 0) continue;
    const property = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).replace(/!important/i, '').trim().toLowerCase();
    if (property === 'display' && value === 'none') return true;
    if (property === 'visibility' && (value === 'hidden' || value === 'collapse')) return true;
    if (['opacity', 'width', 'height', 'max-width', 'max-height', 'font-size'].includes(property) && zero(value)) return true;
  }
  return false;
}

const html5 = 'http://www.w3.org/1999/xhtml';
const bodyOf = (html) => parse(html).childNodes.find((n) => n.tagName === 'html').childNodes.find((n) => n.tagName === 'body');

// Without recursion: a message may nest thousands of elements.
function visibleText(body) {
  let text = '';
  const stack = [...body.childNodes].reverse();
  while (stack.length) {
    const node = stack.pop();
    if (node.nodeName === '#text') text += node.value;
    else if (node.tagName && node.namespaceURI === html5 && !droppedWhole.has(node.tagName) && !hidden(node))
      stack.push(...[...node.childNodes].reverse());
  }
  return text;
}

function problems(body, elements, attributes) {
  const found = [];
  const stack = [...body.childNodes];
  while (stack.length) {
    const node = stack.pop();
    if (node.nodeName === '#comment') found.push('comment');
    if (!node.tagName) continue;
    if (node.namespaceURI !== html5 || !elements.has(node.tagName)) found.push(`element ${node.tagName}`);
    for (const { name, value } of node.attrs) {
      if (!attributes.has(name)) found.push(`attribute ${name}`);
      if (name === 'href' && !/^(https?|mailto|tel):/i.test(value)) found.push(`href ${value}`);
      if (name === 'src' && !/^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/=]+$/.test(value)) found.push(`src ${value.slice(0, 60)}`);
      if (name === 'src' && node.tagName !== 'img') found.push(`src on ${node.tagName}`);
      if (name === 'style' && /url\(|expression|@import|\\/i.test(value)) found.push(`style ${value}`);
    }
    stack.push(...node.childNodes);
  }
  return found;
}

function tree(node) {
  if (node.nodeName === '#text') return JSON.stringify(node.value);
  if (!node.tagName) return `#${node.nodeName}`;
  const attrs = node.attrs.length ? `[${node.attrs.map((a) => `${a.name}=${a.value}`).join(',')}]` : '';
  return `${node.tagName}${attrs}(${node.childNodes.map(tree).join(',')})`;
}

let input = '';
process.stdin.setEncoding('utf8');
for await (const chunk of process.stdin) input += chunk;
const request = JSON.parse(input);
const elements = new Set(request.elements);
const attributes = new Set(request.attributes);
const answers = request.cases.map(({ original, output }) => {
  const body = bodyOf(output);
  const purified = purify.sanitize(output, {
    ALLOWED_TAGS: request.elements,
    ALLOWED_ATTR: request.attributes,
    // DOMPurify tests every attribute value against it: a value that names no
    // scheme passes, as in its default; a scheme must be one of the four.
    ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto|tel):|[^a-z]|[a-z+.\-]+(?:[^a-z+.\-:]|$))/i,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
  });
  return {
    problems: problems(body, elements, attributes),
    reserialised: serialize(body),
    purifiedSame: tree(bodyOf(purified)) === tree(body),
    visibleText: visibleText(bodyOf(original)),
  };
});
process.stdout.write(JSON.stringify(answers));
