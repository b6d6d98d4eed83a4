// The page starts to fetch every file the player runs, so none waits for the one that imports
// it: the lists in the page generator against the player's own files and the decoder's loader.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';

import { CORE_FILE, DECODER_FILES } from '../src/decoder-loader.js';

const generator = readFileSync(new URL('../../page/PlayerPageGenerator.h', import.meta.url), 'utf8');

// The strings of the C++ array named name.
function listed(name) {
    const match = new RegExp(`${name}\\[\\]\\s*=\\s*\\{([^}]*)\\}`).exec(generator);
    assert.ok(match, `${name} in PlayerPageGenerator.h`);
    return [...match[1].matchAll(/"([^"]+)"/g)].map((m) => m[1]);
}

test('every module of the player, and nothing else, is preloaded as a module', () => {
    const modules = readdirSync(new URL('../src/', import.meta.url)).filter((name) => name.endsWith('.js'));
    assert.deepEqual([...listed('kPlayerModules')].sort(), modules.sort());
});

test('the decoder files the page fetches are those the player takes from it', () => {
    assert.deepEqual(listed('kDecoderFiles'), DECODER_FILES);
    assert.match(generator, new RegExp(`kDecoderCore = "${CORE_FILE.replace('.', '\\.')}"`));
});
