// A sanitizer's report, written by a program that runs with symbolize=0,
// read back with the module and offset of each frame and symbolised here,
// after the program has ended: symbolising inside a crashing program reads
// the debug information of every library and, on a loaded machine, outlasts
// the walk's time limit, which then kills it before the stack is out.
import { execFileSync } from 'node:child_process';

// "    #3 0x7f12a4b5c6d7  (/path/libapp.so+0x1a2b3c)" or "(... +0x...) (BuildId: ...)".
const framePattern = /^\s*#(\d+)\s+0x[0-9a-f]+\s+(?:in \S+\s+)?\((.+?)\+0x([0-9a-f]+)\)/;

export function frameOf(line) {
  const found = framePattern.exec(line);
  return found ? { number: Number(found[1]), module: found[2], offset: `0x${found[3]}` } : null;
}

// Each frame with its function and source place, asked of llvm-symbolizer
// (addr2line where it is missing), one call per module; a frame that cannot
// be read keeps its module and offset.
export function symbolise(frames, { timeoutMs = 30000 } = {}) {
  const byModule = new Map();
  for (const frame of frames) {
    if (!byModule.has(frame.module)) byModule.set(frame.module, []);
    byModule.get(frame.module).push(frame);
  }
  const names = new Map();
  for (const [module, inModule] of byModule) {
    const offsets = [...new Set(inModule.map((f) => f.offset))];
    let places = null;
    try {
      const out = execFileSync('llvm-symbolizer', ['--demangle', '--inlining=false', `--obj=${module}`, ...offsets],
        { timeout: timeoutMs, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      places = out.trim().split(/\n\s*\n/).map((block) => block.split('\n').join(' '));
    } catch {
      try {
        const out = execFileSync('addr2line', ['-f', '-C', '-e', module, ...offsets],
          { timeout: timeoutMs, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
        const lines = out.trim().split('\n');
        places = offsets.map((_, i) => `${lines[2 * i] ?? '??'} ${lines[2 * i + 1] ?? '??'}`);
      } catch {
        places = null;
      }
    }
    offsets.forEach((offset, i) => names.set(`${module}+${offset}`, places?.[i] ?? '??'));
  }
  return frames.map((f) => `#${f.number} ${names.get(`${f.module}+${f.offset}`) ?? '??'} (${f.module}+${f.offset})`);
}

// The sanitizer's own options with symbolising left to symbolise(); an
// option given later wins.
export function withoutInProcessSymbols(options) {
  return `${options ?? ''}${options ? ':' : ''}symbolize=0`;
}
