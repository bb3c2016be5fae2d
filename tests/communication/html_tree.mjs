// Reads {"mode": "text" | "tree", "inputs": [...]} on stdin and prints a JSON
// list, one entry per input, as another HTML parser (parse5) reads it:
//   text: the body's text nodes in order, once style, script and title are removed;
//   tree: the fragment's nodes, an element as tag[name=value,...](children), a text as its JSON string.
import { parse, parseFragment } from 'parse5';

const skipped = new Set(['style', 'script', 'title']);

// Without recursion: a message may nest thousands of elements.
function bodyText(root) {
  let text = '';
  const stack = [root];
  while (stack.length) {
    const node = stack.pop();
    if (node.nodeName === '#text') text += node.value;
    else if (node.childNodes && !skipped.has(node.tagName)) stack.push(...[...node.childNodes].reverse());
  }
  return text;
}

function tree(node) {
  if (node.nodeName === '#text') return JSON.stringify(node.value);
  if (!node.tagName) return '';
  const attrs = node.attrs.length ? `[${node.attrs.map((a) => `${a.name}=${a.value}`).join(',')}]` : '';
  const children = node.childNodes.length ? `(${node.childNodes.map(tree).join(',')})` : '';
  return node.tagName + attrs + children;
}

let input = '';
process.stdin.setEncoding('utf8');
for await (const chunk of process.stdin) input += chunk;
const { mode, inputs } = JSON.parse(input);
const answers = inputs.map((html) => {
  if (mode === 'text') {
    const html5 = parse(html).childNodes.find((n) => n.tagName === 'html');
    const body = html5?.childNodes.find((n) => n.tagName === 'body');
    return body ? bodyText(body) : '';
  }
  return parseFragment(html).childNodes.map(tree).join(',');
});
process.stdout.write(JSON.stringify(answers));
