// Decodes a multi-part yEnc post given as body files (headers, CRLF lines,
// as a fetch stores them) with the npm package yencode, writing each part at
// its offset. Usage: node yencode_decode.js MODULE_DIR OUTDIR FILE...
'use strict';
const fs = require('fs');
const path = require('path');
const y = require(path.join(process.argv[2], 'node_modules', 'yencode'));
const outDir = process.argv[3];
let fd = -1;
let total = 0;
for (const file of process.argv.slice(4)) {
  const raw = fs.readFileSync(file);
  const bodyAt = raw.indexOf('\r\n\r\n');
  const post = y.from_post(bodyAt >= 0 ? raw.subarray(bodyAt + 4) : raw, true);
  if (post instanceof Error) throw post;
  const crc = post.crc32.toString('hex');
  if (post.props.end.pcrc32 && post.props.end.pcrc32.toLowerCase() !== crc) throw new Error('crc ' + file);
  if (fd < 0) fd = fs.openSync(path.join(outDir, post.props.begin.name), 'w');
  const offset = post.props.part ? Number(post.props.part.begin) - 1 : 0;
  fs.writeSync(fd, post.data, 0, post.data.length, offset);
  total += post.data.length;
}
fs.closeSync(fd);
console.log(total);
