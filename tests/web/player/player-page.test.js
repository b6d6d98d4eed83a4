// The generated player page in headless Chromium, served from a loopback server that answers
// Range requests and logs them: playback with picture and sound, seeking through the seek index,
// profile choice, and the messages for files that cannot be played.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
    closeSync, openSync, truncateSync, unlinkSync, writeFileSync, writeSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

import { AcfFile, HttpByteSource, keyframeOffset } from '../../../web/player/acf-reader.js';
import { encode, inspectJson, makeClip, temporaryFolder } from './fixtures.js';
import { startRangeServer } from './range-server.js';

const require = createRequire(new URL('../../../web/player/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

function chromiumPath() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'],
        { encoding: 'utf8' }).trim();
}

const folder = temporaryFolder();
let browser;
let fast;
let file;

before(async () => {
    const clip = makeClip(folder, 8);
    encode(clip, join(folder, 'clip.acf'), ['--html']);
    for (const name of ['cut', 'gone', 'text', 'garbled']) {
        encode(clip, join(folder, `${name}.acf`), ['--html', '--profiles', 'Modem']);
    }
    // Cut in the middle of the body (half of the whole file would only cut the zero padding).
    const cut = inspectJson(join(folder, 'cut.acf')).streams[0];
    truncateSync(join(folder, 'cut.acf'), Math.floor((cut.start + cut.end) / 2));
    unlinkSync(join(folder, 'gone.acf'));
    const garbled = inspectJson(join(folder, 'garbled.acf')).streams[0];
    const handle = openSync(join(folder, 'garbled.acf'), 'r+');
    writeSync(handle, Buffer.alloc(4096, 0x5a), 0, 4096, garbled.start);
    closeSync(handle);
    writeFileSync(join(folder, 'text.acf'), 'This is a text file, not a video.\n');
    fast = await startRangeServer(folder);
    file = await AcfFile.open(new HttpByteSource(`${fast.url}/clip.acf`));
    browser = await puppeteer.launch({
        executablePath: chromiumPath(),
        headless: true,
        args: ['--no-sandbox', '--disable-dev-shm-usage', '--mute-audio'],
    });
});

after(async () => {
    await browser?.close();
    await fast?.close();
});

async function openPage(url, prepare) {
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 600 });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    if (prepare) await prepare(page);
    await page.goto(url);
    page.errors = errors;
    return page;
}

function player(page) {
    return page.evaluate(() => {
        const p = document.getElementById('ardentcast-player');
        return {
            currentTime: p.currentTime,
            duration: p.duration,
            paused: p.paused,
            profile: p.getAttribute('data-profile'),
            message: document.getElementById('ardentcast-message').textContent,
        };
    });
}

// Starts playback the way a visitor does: a click on the picture's play button. A browser that
// lets the page start its sound may have started playback already, and then hides the button.
async function clickPlay(page) {
    await page.waitForFunction(() => {
        const p = document.getElementById('ardentcast-player');
        return !p.paused || !p.querySelector('.ardentcast-start').hidden;
    }, { timeout: 20000, polling: 50 });
    try {
        await page.click('#ardentcast-player .ardentcast-start');
    } catch (error) {
        if ((await player(page)).paused) throw error;
    }
}

async function waitForTime(page, seconds, timeout = 20000) {
    try {
        await page.waitForFunction((s) => document.getElementById('ardentcast-player').currentTime > s,
            { timeout, polling: 50 }, seconds);
    } catch (error) {
        throw new Error(`never past ${seconds} s: ${JSON.stringify(await player(page))} (${error.message})`);
    }
}

// How much of the picture is neither black nor grey: the test picture is colour bars.
async function pictureColours(page) {
    const video = await page.$('#ardentcast-player .ardentcast-video');
    const png = await video.screenshot({ encoding: 'base64' });
    return page.evaluate(async (data) => {
        const image = new Image();
        image.src = `data:image/png;base64,${data}`;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        const { data: pixels } = context.getImageData(0, 0, image.width, image.height);
        let bright = 0;
        const hues = new Set();
        for (let i = 0; i < pixels.length; i += 4) {
            const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
            const max = Math.max(r, g, b);
            const min = Math.min(r, g, b);
            if (max > 60) ++bright;
            if (max > 100 && max - min > 80) hues.add(`${r > 127}${g > 127}${b > 127}`);
        }
        return { brightShare: bright / (pixels.length / 4), hues: hues.size };
    }, png);
}

function acfRequests(server, name) {
    return server.log.filter((entry) => entry.path === `/${name}`);
}

// Every request for the file lies in its header, the profile's body or that body's seek index.
function assertOnlyProfileRequested(requests, profile) {
    const index = file.seekIndexStreamFor(profile);
    const allowed = [[0, file.headerLength], [profile.start, profile.end], [index.start, index.end]];
    assert.deepEqual(requests.slice(0, 2).map((r) => r.range), [[0, 63], [64, file.headerLength - 1]]);
    for (const { range } of requests) {
        assert.ok(range, 'every request asks for a range');
        assert.ok(allowed.some(([from, to]) => range[0] >= from && range[1] < to),
            `${range} lies outside the header, the ${profile.name} body and its seek index`);
    }
    assert.ok(requests.some((r) => r.range[0] === index.start), 'the seek index was read');
    assert.ok(requests.some((r) => r.range[0] === profile.start), 'the body was read from its start');
}

describe('the player page', { timeout: 120000 }, () => {
    test('a generated clip plays past 2 s with its picture and its sound', async () => {
        const before = fast.log.length;
        const page = await openPage(`${fast.url}/clip-player.html`);
        await clickPlay(page);
        await waitForTime(page, 2.2);
        const state = await player(page);
        assert.equal(state.paused, false);
        assert.equal(state.message, '');
        assert.ok(Math.abs(state.duration - 8) < 0.5, `duration ${state.duration}`);
        const colours = await pictureColours(page);
        assert.ok(colours.brightShare > 0.5 && colours.hues >= 4, JSON.stringify(colours));
        const stats = await page.evaluate(() => document.getElementById('ardentcast-player').getPlaybackStats());
        assert.ok(stats.audioBytes > 0 && stats.audioDecodingTime > 0, JSON.stringify(stats));
        assertOnlyProfileRequested(acfRequests({ log: fast.log.slice(before) }, 'clip.acf'),
            file.profileNamed(state.profile));
        assert.deepEqual(page.errors, []);
        await page.close();
    });

    test('seeking to the middle starts at the indexed keyframe, lands near the target and plays on', async () => {
        const lofi = file.profileNamed('LoFi');
        const entries = await file.seekIndex(lofi);
        // The first download crawls, so the middle has not arrived when the seek comes.
        const slowStart = await startRangeServer(folder, {
            throttle: (path, first) => (path === '/clip.acf' && first === lofi.start ? 2048 : 0),
        });
        try {
            const page = await openPage(`${slowStart.url}/clip-player.html?profile=LoFi`);
            await page.waitForFunction(() => document.getElementById('ardentcast-player').getAttribute('data-profile'),
                { timeout: 20000, polling: 50 });
            const middle = (await player(page)).duration / 2;
            // Every position the page reports from the seek on.
            await page.evaluate((t) => {
                const p = document.getElementById('ardentcast-player');
                p.currentTime = t;
                globalThis.positions = [];
                setInterval(() => globalThis.positions.push(p.currentTime), 20);
            }, middle);
            await clickPlay(page);
            await waitForTime(page, middle + 1);
            const positions = await page.evaluate(() => globalThis.positions);
            const fps = Number(lofi.properties.find((p) => p.key === 'video-fps-num').value) / 1000;
            const keyframeInterval = 64 / fps;
            const lowest = Math.min(...positions);
            assert.ok(Math.abs(lowest - middle) <= keyframeInterval, `went to ${lowest} for ${middle}`);
            assert.equal((await player(page)).profile, 'LoFi');
            assert.equal((await player(page)).paused, false);

            const bodyStarts = acfRequests(slowStart, 'clip.acf')
                .map((r) => r.range[0]).filter((first) => first >= lofi.start && first < lofi.end);
            assert.deepEqual(bodyStarts, [lofi.start, lofi.start + keyframeOffset(entries, middle * 1000)]);
            assertOnlyProfileRequested(acfRequests(slowStart, 'clip.acf'), lofi);
            await page.close();
        } finally {
            await slowStart.close();
        }
    });

    test('?profile=Modem plays Modem while its body is still arriving', async () => {
        const modem = file.profileNamed('Modem');
        const slow = await startRangeServer(folder, {
            throttle: (path) => (path === '/clip.acf' ? 12 * 1024 : 0),
        });
        try {
            const page = await openPage(`${slow.url}/clip-player.html?profile=Modem`);
            await clickPlay(page);
            await waitForTime(page, 0.5);
            const body = () => acfRequests(slow, 'clip.acf').find((r) => r.range[0] === modem.start);
            assert.equal(body().done, false, 'playback started before the body had arrived');
            await waitForTime(page, 2.2);
            assert.equal((await player(page)).profile, 'Modem');
            assertOnlyProfileRequested(acfRequests(slow, 'clip.acf'), modem);
            await page.close();
        } finally {
            await slow.close();
        }
    });

    test('a server that ignores Range serves one whole download that plays', async () => {
        const plain = await startRangeServer(folder, { ignoreRange: true });
        try {
            const page = await openPage(`${plain.url}/clip-player.html?profile=LoFi`);
            await clickPlay(page);
            await waitForTime(page, 1.5);
            await page.evaluate(() => { document.getElementById('ardentcast-player').currentTime = 6; });
            await waitForTime(page, 6.3);
            assert.equal(acfRequests(plain, 'clip.acf').length, 1);
            await page.close();
        } finally {
            await plain.close();
        }
    });

    test('another profile takes over from the same position', async () => {
        const page = await openPage(`${fast.url}/clip-player.html?profile=Modem`);
        await clickPlay(page);
        await waitForTime(page, 1.5);
        const before = (await player(page)).currentTime;
        await page.click('#ardentcast-player button[data-profile="HiFi"]');
        await page.waitForFunction(() => document.getElementById('ardentcast-player').getAttribute('data-profile') === 'HiFi');
        await waitForTime(page, before + 0.5);
        const after = await player(page);
        assert.ok(after.currentTime < before + 3, `restarted near ${before}, now ${after.currentTime}`);
        assert.equal(after.paused, false);
        await page.close();
    });

    test('a body that goes missing after the header is reported as missing', async () => {
        const modem = file.profileNamed('Modem');
        const vanishing = await startRangeServer(folder, {
            refuse: (path, first) => path === '/clip.acf' && first === modem.start,
        });
        try {
            const page = await openPage(`${vanishing.url}/clip-player.html?profile=Modem`);
            await page.waitForFunction(() => document.getElementById('ardentcast-message').textContent !== '',
                { timeout: 20000, polling: 50 });
            await new Promise((resolve) => setTimeout(resolve, 500));  // a later error must not replace it
            assert.match((await player(page)).message, /"clip\.acf" was not found on the server/);
            await page.close();
        } finally {
            await vanishing.close();
        }
    });

    const messages = [
        ['a truncated file', 'cut-player.html', null, /"cut\.acf" is damaged: .*cut short/],
        ['a damaged body', 'garbled-player.html', null, /"garbled\.acf" is damaged: .*does not decipher/],
        ['a missing file', 'gone-player.html', null, /"gone\.acf" was not found/],
        ['a file that is not an .acf', 'text-player.html', null, /"text\.acf" is not an Ardentcast video/],
        ['a browser without WebAssembly', 'clip-player.html',
            (page) => page.evaluateOnNewDocument(() => { delete globalThis.WebAssembly; }),
            /does not support WebAssembly/],
    ];
    for (const [what, pageName, prepare, expected] of messages) {
        test(`${what} is explained in #ardentcast-message`, async () => {
            const page = await openPage(`${fast.url}/${pageName}`, prepare);
            await page.waitForFunction(() => document.getElementById('ardentcast-message').textContent !== '',
                { timeout: 20000, polling: 50 });
            const state = await player(page);
            assert.match(state.message, expected);
            assert.ok(await page.$eval('#ardentcast-message', (m) => !m.hidden && m.offsetHeight > 0));
            await page.close();
        });
    }
});
