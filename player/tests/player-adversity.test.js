// The player page where things go against it, as a table: a server that ignores Range, a viewer
// who clicks play while it loads, a device too slow to decode the best profile, files damaged in
// ways that still leave parts whole, and the page opened from disk. Each case says what the
// viewer must see; the margins are wide enough for a busy machine.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, openSync, readFileSync, truncateSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { AcfFile, HttpByteSource } from '../src/acf-reader.js';
import { launchBrowser, missing } from './browsers.js';
import { encode, makeClip, temporaryFolder } from './fixtures.js';
import {
    acfRequests, consoleLines, openPage, pageErrors, player, profilesPlayed, recordPlayer, recordedSamples,
} from './page-helpers.js';
import { PacedLink, startRangeServer } from './range-server.js';
import { waitUntil } from './wait-until.js';

const folder = temporaryFolder();
let file;

// A copy of clip.acf as name, with a page of its own; change(bytes) edits the copy.
function variant(name, change) {
    const bytes = Buffer.from(readFileSync(join(folder, 'clip.acf')));
    writeFileSync(join(folder, `${name}.acf`), change(bytes) ?? bytes);
    const page = readFileSync(join(folder, 'clip-player.html'), 'utf8');
    writeFileSync(join(folder, `${name}-player.html`), page.replaceAll('clip.acf', `${name}.acf`));
}

// Bytes that no Ogg page survives, the same on every run.
function noise(length) {
    const bytes = Buffer.alloc(length);
    let state = 12345;
    for (let i = 0; i < length; ++i) {
        state = (1103515245 * state + 12345) % 2147483648;
        bytes[i] = state >> 16;
    }
    return bytes;
}

before(async () => {
    encode(makeClip(folder, 12), join(folder, 'clip.acf'), ['--html']);
    const server = await startRangeServer(folder);
    file = await AcfFile.open(new HttpByteSource(`${server.url}/clip.acf`));
    await server.close();
    const hifi = file.profileNamed('HiFi');
    const lofi = file.profileNamed('LoFi');
    // Cut in the middle of the body stored last, the best one, after which only the seek
    // indexes came.
    assert.equal(file.streams.filter((s) => s.contentType === 'zephra-av').at(-1), hifi);
    variant('cut', (bytes) => bytes.subarray(0, hifi.start + Math.floor(hifi.length / 2)));
    // LoFi's seek index with one time of 2^63-1 ms.
    const lofiIndex = file.seekIndexStreamFor(lofi);
    variant('badindex', (bytes) => {
        bytes.writeBigInt64BE(2n ** 63n - 1n, lofiIndex.start + 24 + 28 * 2 + 20);
    });
    // 60 KB of noise in the middle of LoFi's body.
    variant('holed', (bytes) => {
        noise(60000).copy(bytes, lofi.start + Math.floor(lofi.length * 0.4));
    });
});

// The picture's longest standstill (seconds) while the player said it played, from samples.
function longestStandstill(samples) {
    let longest = 0;
    let since = null;
    for (let i = 1; i < samples.length; ++i) {
        const [a, b] = [samples[i - 1], samples[i]];
        if (b.state === 'playing' && a.state === 'playing' && b.pictures === a.pictures) {
            since ??= a.t;
            longest = Math.max(longest, b.t - since);
        } else {
            since = null;
        }
    }
    return longest;
}

const cases = [
    {
        what: 'a server that ignores Range: one download, front to back, and the profile stored first plays from its first pictures',
        browsers: ['chromium', 'firefox'],
        server: () => ({ ignoreRange: true, link: new PacedLink([{ at: 0, bitsPerSecond: 1e6 }], { roundTrip: 100 }) }),
        async check({ page, server }) {
            await waitUntil(async () => (await player(page)).pictures > 0, 'a first picture');
            const [answer] = acfRequests(server, 'clip.acf');
            assert.equal(answer.done, false, 'the picture came while the file was still arriving');
            await waitUntil(async () => (await player(page)).pictures > 30, 'pictures going on');
            const state = await player(page);
            assert.equal(state.profile, file.firstStored.name);
            assert.equal(state.message, '');
            assert.equal(acfRequests(server, 'clip.acf').length, 1, 'the file was asked for once');
        },
    },
    {
        what: 'a click on play while the video loads plays it: the button said Play, and nothing pauses',
        browsers: ['chromium', 'firefox'],
        // Every answer about the file is slow to begin, so the loading lasts.
        server: () => ({ link: new PacedLink([{ at: 0, bitsPerSecond: 0 }], { roundTrip: 1500 }) }),
        prepare: (page) => page.evaluateOnNewDocument(() => {
            globalThis.events = [];
            customElements.whenDefined('ardentcast-player').then(() => {
                const p = document.getElementById('ardentcast-player');
                for (const type of ['play', 'pause', 'playing']) p.addEventListener(type, () => globalThis.events.push(type));
            });
        }),
        async check({ page }) {
            await page.waitForSelector('#ardentcast-player[data-state="loading"] .ardentcast-play', { timeout: 20000 });
            const label = await page.$eval('#ardentcast-player .ardentcast-play', (b) => b.getAttribute('aria-label'));
            assert.equal(label, 'Play');
            await page.click('#ardentcast-player .ardentcast-play');
            assert.equal((await player(page)).state, 'loading', 'the click came while it loaded');
            await waitUntil(async () => (await player(page)).pictures > 10, 'pictures after the click');
            const state = await player(page);
            assert.equal(state.paused, false);
            assert.equal(state.state, 'playing');
            const events = await page.evaluate(() => globalThis.events);
            assert.ok(!events.includes('pause'), events.join());
            assert.equal(await page.$eval('#ardentcast-player .ardentcast-play', (b) => b.getAttribute('aria-label')), 'Pause');
        },
    },
    {
        what: 'a device too slow to decode a profile leaves it for one below and does not go back, though the link carries it',
        browsers: ['chromium'],
        server: () => ({}),
        // The page's own thread is kept busy most of the time, as on a slow phone: the decoder
        // draws its pictures late and drops them.
        prepare: (page) => page.evaluateOnNewDocument(() => {
            setInterval(() => {
                const end = performance.now() + 70;
                while (performance.now() < end);
            }, 90);
        }),
        async check({ page }) {
            await waitUntil(async () => (await player(page)).currentTime > 9, 'nine seconds of play', { deadlineMs: 90000 });
            const samples = await recordedSamples(page);
            const played = profilesPlayed(samples);
            assert.ok((await consoleLines(page)).some((line) => /drops pictures on this device/.test(line)), played.join());
            // Left for lower ones, never climbed back to, though the link would carry it.
            const rates = played.map((name) => file.profileNamed(name).requiredBitrate);
            const highest = rates.indexOf(Math.max(...rates));
            assert.ok(rates.slice(highest).every((r, i, all) => i === 0 || r < all[i - 1]), played.join(' \u2192 '));
            assert.ok(played.length >= 2 || played[0] !== 'HiFi', played.join(' \u2192 '));
            const { estimate } = await page.evaluate(() => document.getElementById('ardentcast-player').getNetworkState());
            assert.ok(estimate > 2 * file.profileNamed('HiFi').requiredBitrate, `the link read as ${estimate} bit/s`);
        },
    },
    {
        what: 'a file cut in its best profile plays the others, and says so',
        browsers: ['chromium', 'firefox'],
        name: 'cut',
        server: () => ({}),
        async check({ page }) {
            await waitUntil(async () => (await player(page)).pictures > 20, 'pictures');
            const state = await player(page);
            assert.notEqual(state.profile, 'HiFi');
            assert.equal(state.message,
                'This video file is incomplete: the high quality version is cut short. Playing the lower quality. '
                + 'This video plays from the start only: the part of the file that finds a position in it is damaged.');
            assert.ok((await consoleLines(page)).some((line) => /stream \d ends at byte \d+ but the file has only \d+ bytes/.test(line)));
            const buttons = await page.$$eval('#ardentcast-player .ardentcast-profiles button', (b) => b.map((x) => x.dataset.profile));
            assert.ok(!buttons.includes('HiFi'), buttons.join());
        },
    },
    {
        what: 'a seek index with an impossible time: the video plays from the start, and says it cannot seek',
        browsers: ['chromium'],
        name: 'badindex',
        query: '?profile=LoFi',
        server: () => ({}),
        async check({ page }) {
            await waitUntil(async () => (await player(page)).pictures > 20, 'pictures');
            const state = await player(page);
            assert.equal(state.profile, 'LoFi');
            assert.match(state.message, /plays from the start only/);
            assert.equal(await page.$eval('#ardentcast-player .ardentcast-seek', (s) => s.disabled), true);
            assert.ok((await consoleLines(page)).some((line) => /seek index entry 2: its time beyond 2\^53 ms/.test(line)),
                (await consoleLines(page)).join(' | '));
            // A seek asked for all the same changes nothing.
            const before = state.currentTime;
            await page.evaluate(() => { document.getElementById('ardentcast-player').currentTime = 9; });
            assert.ok((await player(page)).currentTime < before + 2);
        },
    },
    {
        what: 'noise in the middle of a body is noticed within a second, said in words, and skipped past',
        browsers: ['chromium', 'firefox'],
        name: 'holed',
        query: '?profile=LoFi',
        server: () => ({}),
        async check({ page }) {
            const lofi = file.profileNamed('LoFi');
            const past = (0.4 * lofi.duration) / 1000 + 4;
            await page.waitForFunction(() => /damaged: skipping/.test(document.getElementById('ardentcast-message').textContent),
                { timeout: 30000, polling: 50 });
            await waitUntil(async () => (await player(page)).currentTime > past, `play past ${past} s`, { deadlineMs: 60000 });
            const samples = await recordedSamples(page);
            assert.ok(samples.every((s) => s.state !== 'failed'));
            assert.ok(longestStandstill(samples) < 1.5, `the picture stood ${longestStandstill(samples).toFixed(1)} s`);
            assert.ok((await consoleLines(page)).some((line) => /profile LoFi does not decode from/.test(line)));
        },
    },
];

for (const browserName of ['chromium', 'firefox', 'webkit']) {
    describe(`against the odds in ${browserName}`, { skip: missing(browserName), timeout: 600000 }, () => {
        let browser;
        before(async () => {
            browser = await launchBrowser(browserName);
        });
        after(() => browser?.close());

        for (const c of cases.filter((x) => x.browsers.includes(browserName))) {
            test(c.what, async () => {
                const server = await startRangeServer(folder, c.server());
                try {
                    server.link?.start();
                    const page = await openPage(browser, `${server.url}/${c.name ?? 'clip'}-player.html${c.query ?? ''}`,
                        async (p) => {
                            await recordPlayer(p);
                            await c.prepare?.(p);
                        });
                    await c.check({ page, server });
                    assert.deepEqual(await pageErrors(page), []);
                    await page.close();
                } finally {
                    await server.close();
                }
            });
        }

        test('opened from disk, the page says how to play it', async () => {
            const page = await openPage(browser, pathToFileURL(join(folder, 'clip-player.html')).href);
            // Chromium runs no module from disk: the words stay. A browser that plays it anyway
            // takes them away once the picture shows.
            const outcome = await waitUntil(() => page.evaluate(() => {
                const m = document.getElementById('ardentcast-message');
                const p = document.getElementById('ardentcast-player');
                const drawn = p.getVideoPlaybackQuality?.().totalVideoFrames > 0;
                return (drawn && m.hidden && 'played') || (!m.hidden && m.textContent);
            }), 'the words or a picture', { deadlineMs: 20000, intervalMs: 100 });
            if (outcome !== 'played') {
                assert.match(outcome, /To watch it on this computer, run: ardentcast-inspect --play clip\.acf /);
                if (browserName === 'chromium') {
                    assert.equal(await page.$eval('#ardentcast-message', (m) => m.getAttribute('data-reason')), 'from-disk');
                }
            }
            await page.close();
        });
    });
}
