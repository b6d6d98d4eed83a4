// "Show video" from the command line, end to end: ardentcast-inspect --play serves a generated
// file's page through the program's own loopback server, the printed address plays in headless
// Chromium (and in Firefox ESR and WebKitGTK), the browser opened through the private
// forwarding page lands on it, a file beside the page that is not part of it is refused, and
// Ctrl-C ends the program with 130.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { launchBrowser, missing } from './browsers.js';
import { encode, makeClip, program, temporaryFolder } from './fixtures.js';
import { clickPlay, openPage, pageErrors, waitForPictures } from './page-helpers.js';
import { waitUntil } from './wait-until.js';

const folder = temporaryFolder();
const video = join(folder, 'out', 'clip.acf');
const running = new Set();
let browser;

// Starts ardentcast-inspect --play; resolves to {child, address, errors()} once it serves.
function play(extraArguments, environment = {}) {
    const child = spawn(program('ardentcast-inspect'), ['--play', ...extraArguments, video], {
        stdio: ['ignore', 'pipe', 'pipe'],
        env: { ...process.env, ...environment },
    });
    let output = '';
    let errors = '';
    child.stderr.on('data', (data) => { errors += data; });
    running.add(child);
    child.ended = new Promise((resolve) => child.on('exit', (code, signal) => {
        running.delete(child);
        resolve({ code, signal });
    }));
    return new Promise((resolve, reject) => {
        child.stdout.on('data', (data) => {
            output += data;
            const address = output.split('\n').find((line) => line.startsWith('http://'));
            if (address) resolve({ child, address, errors: () => errors });
        });
        child.ended.then(({ code }) => reject(new Error(`ended with ${code} before serving: ${errors}`)));
    });
}

async function stop(child) {
    child.kill('SIGINT');
    return child.ended;
}

before(async () => {
    mkdirSync(join(folder, 'out'));
    // No page yet: --play writes it.
    encode(makeClip(folder, 4), video, ['--profiles', 'Modem']);
    writeFileSync(join(folder, 'out', 'notes.txt'), 'not part of the page');
    browser = await launchBrowser('chromium');
});

after(async () => {
    // A test that failed half-way leaves no server behind.
    for (const child of running) child.kill('SIGKILL');
    await browser?.close();
});

describe('ardentcast-inspect --play', { timeout: 120000 }, () => {
    test('the printed address plays, nothing else of the folder is served, and Ctrl-C ends it with 130', async () => {
        const { child, address, errors } = await play(['--no-browser']);
        assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/clip-player\.html$/);
        assert.ok(existsSync(join(folder, 'out', 'clip-player.html')), 'the page was written');

        const page = await openPage(browser, address);
        await clickPlay(page);
        // Pictures drawn by the decoder: playback shown, not a clock running.
        await waitForPictures(page, 25, 30000);
        assert.equal(await page.$eval('#ardentcast-message', (m) => m.textContent), '');
        assert.deepEqual(await pageErrors(page), []);

        // Asked for by the page itself: the same server, the same secret.
        const refused = await page.evaluate(async () => (await fetch('notes.txt')).status);
        assert.equal(refused, 404);
        await page.close();
        const denied = await fetch(new URL('notes.txt', address));
        assert.equal(denied.status, 404);
        assert.equal(await denied.text(), '');

        const started = Date.now();
        const { code } = await stop(child);
        assert.equal(code, 130);
        assert.ok(Date.now() - started < 10000, `took ${Date.now() - started} ms to stop`);
        // The browser's own guess at an icon fails too, outside the page.
        const failed = errors().trim().split('\n').filter((line) => !line.endsWith('GET /favicon.ico'));
        assert.deepEqual(failed, [
            'ardentcast-inspect: 404 Not Found: GET /notes.txt',
            'ardentcast-inspect: 404 Not Found: GET /notes.txt',
        ]);
        await assert.rejects(fetch(address));
    });

    // The program's server answers each engine's own pattern of requests (WebKit's above all,
    // which no other server of the tests meets).
    for (const engine of ['firefox', 'webkit']) {
        test(`the printed address plays in ${engine}`, { skip: missing(engine) }, async () => {
            const { child, address } = await play(['--no-browser']);
            const other = await launchBrowser(engine);
            try {
                const page = await openPage(other, address);
                await clickPlay(page);
                await waitForPictures(page, 25, 30000);
                assert.equal(await page.$eval('#ardentcast-message', (m) => m.textContent), '');
                assert.deepEqual(await pageErrors(page), []);
                await page.close();
            } finally {
                await other.close();
                assert.equal((await stop(child)).code, 130);
            }
        });
    }

    test('the browser opened through the private forwarding page lands on the playing page', async () => {
        // An opener that only says where it was sent; the browser of this test goes there.
        const bin = join(folder, 'bin');
        const runtime = join(folder, 'runtime');
        mkdirSync(bin);
        mkdirSync(runtime, { mode: 0o700 });
        const record = join(folder, 'opened');
        writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\necho "$1" > '${record}'\n`);
        chmodSync(join(bin, 'xdg-open'), 0o755);
        const { child, address } = await play([], {
            PATH: `${bin}:${process.env.PATH}`,
            XDG_RUNTIME_DIR: runtime,
        });
        try {
            const opened = await waitUntil(() => {
                const text = existsSync(record) ? readFileSync(record, 'utf8') : '';
                return text.endsWith('\n') && text;
            }, 'the browser to be opened', { deadlineMs: 10000 });
            const forwarding = opened.trim();
            assert.match(forwarding, /^file:\/\/.*\/ardentcast-show-\w+\.html$/);
            assert.ok(!forwarding.includes(address.split('/')[3]), 'the secret stays off the command line');

            const page = await openPage(browser, forwarding);
            await page.waitForFunction((target) => location.href === target, { timeout: 20000, polling: 50 }, address);
            await clickPlay(page);
            await waitForPictures(page, 25, 30000);
            await page.close();
            assert.ok(!existsSync(decodeURIComponent(forwarding.slice('file://'.length))),
                'the forwarding page is gone once the browser came through');
        } finally {
            assert.equal((await stop(child)).code, 130);
        }
    });
});
