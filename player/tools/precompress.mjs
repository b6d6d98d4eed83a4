#!/usr/bin/env node
// Writes a gzip and a brotli copy beside every script, style sheet and WebAssembly file of a
// folder (NAME.gz, NAME.br), for servers that answer with a copy the browser accepts instead of
// compressing each answer themselves:
//   node precompress.mjs FOLDER
// A copy that would not be smaller than its file is not written. The copies are written aside
// and renamed into place, so a build that stops half-way leaves no half copy.

import { readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const COMPRESSIBLE = new Set(['.js', '.css', '.wasm', '.html']);

const folder = process.argv[2];
if (!folder) {
    console.error('usage: precompress.mjs FOLDER');
    process.exit(2);
}

function writeBeside(path, bytes) {
    const aside = `${path}.part`;
    writeFileSync(aside, bytes);
    renameSync(aside, path);
}

for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (!COMPRESSIBLE.has(extname(name)) || !statSync(path).isFile()) continue;
    const plain = readFileSync(path);
    const copies = [
        ['.gz', gzipSync(plain, { level: 9 })],
        ['.br', brotliCompressSync(plain, {
            params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: plain.length },
        })],
    ];
    for (const [suffix, bytes] of copies) {
        if (bytes.length < plain.length) writeBeside(path + suffix, bytes);
        else rmSync(path + suffix, { force: true });
    }
}
