// Writes a compressed tar archive from a JSON list of members, so tests can build
// good archives and hostile ones (absolute names, "..", links leading outside): zstd
// when OUTPUT ends in .tar.zst or .tzst, as Ollama's releases publish it, else gzip.
// Usage: node make-archive.mjs OUTPUT.tgz|OUTPUT.tar.zst MEMBERS.json
// A member: { "name": "a/b", "type": "file"|"dir"|"symlink"|"hardlink"|"fifo",
//             "content": "text", "mode": 493, "target": "link target" }
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync, zstdCompressSync } from 'node:zlib';

const TYPES = { file: '0', hardlink: '1', symlink: '2', dir: '5', fifo: '6' };

function octal(value, width) {
  return value.toString(8).padStart(width - 1, '0') + '\0';
}

function header(member, size) {
  const block = Buffer.alloc(512);
  const put = (text, offset, width) => block.write(text, offset, Math.min(Buffer.byteLength(text), width), 'utf8');
  let name = member.name;
  let prefix = '';
  if (Buffer.byteLength(name) > 100) {
    const cut = name.lastIndexOf('/', 155);
    prefix = name.slice(0, cut);
    name = name.slice(cut + 1);
  }
  put(name, 0, 100);
  put(octal(member.mode ?? (member.type === 'dir' ? 0o755 : 0o644), 8), 100, 8);
  put(octal(0, 8), 108, 8);
  put(octal(0, 8), 116, 8);
  put(octal(size, 12), 124, 12);
  put(octal(1700000000, 12), 136, 12);
  block.fill(' ', 148, 156);
  put(TYPES[member.type ?? 'file'], 156, 1);
  put(member.target ?? '', 157, 100);
  put('ustar\0', 257, 6);
  put('00', 263, 2);
  put(prefix, 345, 155);
  let sum = 0;
  for (const byte of block) sum += byte;
  put(sum.toString(8).padStart(6, '0') + '\0 ', 148, 8);
  return block;
}

// compression: 'gzip' or 'zstd'.
export function makeArchive(members, compression = 'gzip') {
  const parts = [];
  for (const member of members) {
    const body = member.type === undefined || member.type === 'file' ? Buffer.from(member.content ?? '', 'utf8') : Buffer.alloc(0);
    parts.push(header(member, body.length), body, Buffer.alloc((512 - (body.length % 512)) % 512));
  }
  parts.push(Buffer.alloc(1024));
  const tar = Buffer.concat(parts);
  return compression === 'zstd' ? zstdCompressSync(tar) : gzipSync(tar);
}

export const compressionOf = (file) => (/\.(tar\.zst|tzst)$/.test(file) ? 'zstd' : 'gzip');

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].split('/').pop())) {
  const [output, spec] = process.argv.slice(2);
  writeFileSync(output, makeArchive(JSON.parse(readFileSync(spec, 'utf8')), compressionOf(output)));
}
