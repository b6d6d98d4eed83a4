// The generated player page in headless Chromium (and the parts where the browser matters in
// Firefox ESR too), served from a loopback server that answers Range requests and logs them:
// playback judged by the pictures drawn, seeking through the seek index, profile choice and
// pinning, buffering shown, the controls by keyboard and on a phone's screen, silent play where
// sound cannot start, and the messages for files that cannot be played.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
    closeSync, openSync, truncateSync, unlinkSync, writeFileSync, writeSync,
} from 'node:fs';
import { join } from 'node:path';

import { AcfFile, FIRST_READ_BYTES, HttpByteSource, keyframeOffset } from '../src/acf-reader.js';
import { launchBrowser, missing } from './browsers.js';
import { encode, inspectJson, makeClip, temporaryFolder } from './fixtures.js';
import {
    acfRequests, assertOnlyFileStreamsRequested, clickPlay, consoleLines, openPage, pageErrors, player, waitForPictures, waitForTime,
} from './page-helpers.js';
import { PacedLink, startRangeServer } from './range-server.js';
import { waitUntil } from './wait-until.js';

const folder = temporaryFolder();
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
});

after(() => fast?.close());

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

// Every request for the file lies in its header, the profile's body or that body's seek index.
function assertOnlyProfileRequested(requests, profile) {
    const index = file.seekIndexStreamFor(profile);
    assertOnlyFileStreamsRequested(requests, file, [profile, index]);
    assert.ok(requests.some((r) => r.range[0] === index.start), 'the seek index was read');
    // From its start, or from where the file's first read ended when that read held its start.
    const from = Math.max(profile.start, FIRST_READ_BYTES);
    assert.ok(requests.some((r) => r.range[0] === from), 'the body was read from its start');
}

for (const engine of ['chromium', 'webkit']) describe(`the player page in ${engine}`, { skip: missing(engine), timeout: 120000 }, () => {
    let browser;
    before(async () => {
        browser = await launchBrowser(engine);
    });
    after(() => browser?.close());

    test('a generated clip plays past 2 s with its pictures and its sound decoded', async () => {
        const before = fast.log.length;
        const page = await openPage(browser, `${fast.url}/clip-player.html`);
        await clickPlay(page);
        await waitForTime(page, 2.2);
        await waitForPictures(page, 10);
        const state = await player(page);
        assert.equal(state.paused, false);
        assert.equal(state.message, '');
        assert.ok(Math.abs(state.duration - 8) < 0.5, `duration ${state.duration}`);
        const colours = await pictureColours(page);
        assert.ok(colours.brightShare > 0.5 && colours.hues >= 4, JSON.stringify(colours));
        // A phone's Safari takes a <video> without playsinline to full screen when it plays.
        assert.ok(await page.$$eval('video', (videos) => videos.every((v) => v.playsInline)), 'a <video> lacks playsinline');
        const stats = await page.evaluate(() => document.getElementById('ardentcast-player').getPlaybackStats());
        assert.ok(stats.audioBytes > 0 && stats.audioDecodingTime > 0, JSON.stringify(stats));
        // Header, bodies and seek indexes: the page switches on its own on this fast link.
        const requests = acfRequests({ log: fast.log.slice(before) }, 'clip.acf');
        assertOnlyFileStreamsRequested(requests, file, file.streams);
        const playing = file.profileNamed(state.profile);
        assert.ok(requests.some((r) => r.range[0] >= playing.start && r.range[0] < playing.end));
        assert.deepEqual(await pageErrors(page), []);
        await page.close();
    });

    test('seeking to the middle starts at the indexed keyframe, lands near the target and plays on', async () => {
        const lofi = file.profileNamed('LoFi');
        const entries = await file.seekIndex(lofi);
        // LoFi is stored first: its first bytes come with the file's first read, and the rest
        // of its first download crawls, so the middle has not arrived when the seek comes.
        assert.equal(lofi, file.firstStored);
        const slowStart = await startRangeServer(folder, {
            throttle: (path, first) => (path === '/clip.acf' && first === FIRST_READ_BYTES ? 2048 : 0),
        });
        try {
            const page = await openPage(browser, `${slowStart.url}/clip-player.html?profile=LoFi`);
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

            // The body from where the first read ended, then from the keyframe on; any other
            // request carries on where one before it ended.
            const body = acfRequests(slowStart, 'clip.acf').map((r) => r.range)
                .filter(([first]) => first >= lofi.start && first < lofi.end);
            const ends = new Set(body.map(([, last]) => last + 1));
            const fresh = body.map(([first]) => first).filter((first) => !ends.has(first));
            assert.deepEqual(fresh, [FIRST_READ_BYTES, lofi.start + keyframeOffset(entries, middle * 1000)], JSON.stringify(body));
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
            const page = await openPage(browser, `${slow.url}/clip-player.html?profile=Modem`);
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
            const page = await openPage(browser, `${plain.url}/clip-player.html?profile=LoFi`);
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
        const page = await openPage(browser, `${fast.url}/clip-player.html?profile=Modem`);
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
            const page = await openPage(browser, `${vanishing.url}/clip-player.html?profile=Modem`);
            await page.waitForFunction(() => document.getElementById('ardentcast-message').textContent !== '',
                { timeout: 20000, polling: 50 });
            // A later error (of the decoder, of a request still under way) must not replace it.
            await waitUntil(() => vanishing.log.every((e) => e.ended), 'every answer to end');
            assert.equal((await player(page)).state, 'failed');
            assert.match((await player(page)).message, /"clip\.acf" was not found on the server/);
            await page.close();
        } finally {
            await vanishing.close();
        }
    });

    test('the profile buttons pin a profile, Auto lets the page choose again', async () => {
        const page = await openPage(browser, `${fast.url}/clip-player.html?profile=Modem`);
        await waitForPictures(page, 5);
        const pressed = () => page.$$eval('#ardentcast-player .ardentcast-profiles button',
            (buttons) => buttons.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.textContent));
        assert.deepEqual((await pressed()).map((t) => t.split(' ')[0]), ['Modem']);
        assert.equal((await player(page)).profile, 'Modem');
        await page.click('#ardentcast-player .ardentcast-auto');
        assert.deepEqual(await pressed(), ['Auto']);
        // On this fast link the page moves up on its own.
        await page.waitForFunction(() => document.getElementById('ardentcast-player').getAttribute('data-profile') !== 'Modem',
            { timeout: 30000, polling: 100 });
        await page.click('#ardentcast-player button[data-profile="Modem"]');
        await page.waitForFunction(() => document.getElementById('ardentcast-player').getAttribute('data-profile') === 'Modem',
            { timeout: 20000, polling: 100 });
        await waitForPictures(page, 5);
        assert.deepEqual(await pageErrors(page), []);
        await page.close();
    });

    test('keys: Space and K pause and play, Left and Right seek 5 s, M turns the sound on and off', async () => {
        const page = await openPage(browser, `${fast.url}/clip-player.html?profile=LoFi`);
        await clickPlay(page);
        await waitForTime(page, 1);
        await page.focus('#ardentcast-player');
        const paused = async () => (await player(page)).paused;
        for (const key of ['k', 'K', 'Space', ' ']) {
            const before = await paused();
            await page.keyboard.press(key === ' ' ? 'Space' : key);
            assert.equal(await paused(), !before, `${key} toggles`);
        }
        await page.keyboard.press('k');
        assert.equal(await paused(), true);
        const at = (await player(page)).currentTime;
        await page.keyboard.press('ArrowRight');
        assert.ok(Math.abs((await player(page)).currentTime - (at + 5)) < 0.1);
        await page.keyboard.press('ArrowLeft');
        assert.ok(Math.abs((await player(page)).currentTime - at) < 0.1);
        // A key press lets the sound out (the K that started playback already did): M turns
        // it off and on, and the control's label follows.
        const labels = [];
        for (let i = 0; i < 3; ++i) {
            const before = (await player(page)).sound;
            await page.keyboard.press('m');
            await page.waitForFunction((b) => document.querySelector('#ardentcast-player .ardentcast-mute').getAttribute('aria-label') !== b,
                { timeout: 5000, polling: 50 }, before);
            labels.push((await player(page)).sound);
        }
        assert.deepEqual(labels.slice(-2).sort(), ['Mute', 'Unmute'], labels.join());
        assert.deepEqual(await pageErrors(page), []);
        await page.close();
    });

    test('a press held as long as a tap on a phone works the play and sound buttons', async () => {
        const page = await openPage(browser, `${fast.url}/clip-player.html?profile=LoFi`);
        await waitForPictures(page, 5);
        // While it plays, the bar is redrawn several times during such a press.
        const hold = async (control) => page.click(`#ardentcast-player .ardentcast-${control}`, { delay: 500 });
        const becomes = (condition, ...args) => page.waitForFunction(condition, { timeout: 5000, polling: 50 }, ...args);
        await hold('play');
        await becomes(() => document.getElementById('ardentcast-player').paused);
        await hold('play');
        await becomes(() => !document.getElementById('ardentcast-player').paused);
        const sound = (await player(page)).sound;
        await hold('mute');
        await becomes((before) => document.querySelector('#ardentcast-player .ardentcast-mute').getAttribute('aria-label') !== before,
            sound);
        assert.deepEqual(await pageErrors(page), []);
        await page.close();
    });

    // An iPhone has no full screen but its own video element's.
    for (const [what, fullscreen] of [['a browser that can go full screen', true], ['a phone that cannot', false]]) {
        test(`the Full button is there for ${what}${fullscreen ? '' : ', and F does nothing'}`, async () => {
            const page = await openPage(browser, `${fast.url}/clip-player.html?profile=Modem`, fullscreen ? null
                : (p) => p.evaluateOnNewDocument(() => {
                    for (const name of ['fullscreenEnabled', 'webkitFullscreenEnabled']) {
                        Object.defineProperty(Document.prototype, name, { configurable: true, get: () => false });
                    }
                    delete Element.prototype.requestFullscreen;
                    delete Element.prototype.webkitRequestFullscreen;
                }));
            await waitForPictures(page, 3);
            assert.equal(await page.$eval('#ardentcast-player .ardentcast-fullscreen', (b) => b.hidden), !fullscreen);
            if (!fullscreen) {
                await page.focus('#ardentcast-player');
                await page.keyboard.press('f');
                await waitForPictures(page, 3);
                assert.deepEqual(await pageErrors(page), []);
            }
            await page.close();
        });
    }

    test('a seek before any sound has played leaves the sound path working', async () => {
        const page = await openPage(browser, `${fast.url}/clip-player.html?profile=LoFi`);
        await clickPlay(page);
        await waitForTime(page, 0.5);
        // The click on play may have let the sound out already (a browser that allows it after
        // a click); else M does, and the decoder makes its sound output.
        await page.focus('#ardentcast-player');
        if ((await player(page)).sound !== 'Mute') await page.keyboard.press('m');
        await page.waitForFunction(() => document.getElementById('ardentcast-player').current?.media._audioFeeder,
            { timeout: 10000, polling: 50 });
        const flushed = await page.evaluate(async () => {
            const { guardTempoFlush } = await import(new URL('ardentcast-player/ardentcast-player.js', document.baseURI).href);
            const Output = document.getElementById('ardentcast-player').current.media._audioFeeder.constructor;
            // A sound output given sound that it has not played yet (never started), flushed
            // as a seek does, then given more.
            const attempt = (guard) => {
                const output = new Output({ audioContext: new OfflineAudioContext(2, 44100, 44100) });
                output.init(2, 44100);
                if (guard) guardTempoFlush(output);
                output.bufferData([new Float32Array(8192), new Float32Array(8192)]);
                try {
                    output.flush();
                    output.bufferData([new Float32Array(4096), new Float32Array(4096)]);
                    return { position: output.getPlaybackState().playbackPosition, queued: output.durationBuffered };
                } catch (error) {
                    return { error: String(error.message || error) };
                }
            };
            return { plain: attempt(false), guarded: attempt(true) };
        });
        // The decoder's own flaw that the guard is for; should an update of the decoder mend it,
        // this says the guard can go.
        assert.match(flushed.plain.error ?? '', /out_time/, JSON.stringify(flushed.plain));
        assert.deepEqual(flushed.guarded, { position: 0, queued: 4096 / 44100 });

        // With the sound on: paused, seeked, played on.
        await page.keyboard.press('k');
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('k');
        await waitForPictures(page, 10);
        assert.equal((await player(page)).sound, 'Mute');
        assert.deepEqual(await pageErrors(page), []);
        await page.close();
    });

    test('controls keep the focus, speak their state and fit a phone\'s screen', {
        skip: engine === 'webkit' && 'MiniBrowser\'s window is at least about 450 pixels wide, and WebDriver emulates no phone',
    }, async () => {
        const page = await openPage(browser, `${fast.url}/clip-player.html?profile=HiFi`, async (p) => {
            await p.evaluateOnNewDocument(() => {
                customElements.whenDefined('ardentcast-player').then(() => {
                    document.getElementById('ardentcast-player').setAttribute('autoplay', 'false');
                });
            });
        }, { width: 360, height: 640, isMobile: true, hasTouch: true });
        await page.waitForSelector('#ardentcast-player .ardentcast-start:not([hidden])');
        await page.focus('#ardentcast-player .ardentcast-start');
        await page.keyboard.press('Enter');
        await waitForPictures(page, 5);
        const focused = await page.evaluate(() => document.activeElement.className);
        assert.equal(focused, 'ardentcast-play', 'the play button took the focus of the hidden start button');
        const layout = await page.evaluate(() => {
            const p = document.getElementById('ardentcast-player');
            const box = (e) => e.getBoundingClientRect();
            const screen = box(p.querySelector('.ardentcast-screen'));
            return {
                player: box(p).width,
                aspect: screen.width / screen.height,
                controls: [...p.querySelectorAll('.ardentcast-bar button, .ardentcast-seek')]
                    .map((e) => [e.className, box(e).width, box(e).height]),
                playLabel: p.querySelector('.ardentcast-play').getAttribute('aria-label'),
                position: p.querySelector('.ardentcast-seek').getAttribute('aria-valuetext'),
            };
        });
        const largest = file.profileNamed('HiFi');
        assert.ok(layout.player <= 360, `player ${layout.player} px wide`);
        assert.ok(Math.abs(layout.aspect - largest.width / largest.height) < 0.02, `aspect ${layout.aspect}`);
        for (const [name, width, height] of layout.controls) {
            assert.ok(width >= 24 && height >= 24, `${name} is ${width} x ${height}`);
        }
        assert.equal(layout.playLabel, 'Pause');
        assert.match(layout.position, /^\d+ s of \d+ s$/);
        assert.deepEqual(await pageErrors(page), []);
        await page.close();
    });

    test('while pictures wait for data the page says so, and its clock stands still', async () => {
        // HiFi needs about 570 kbit/s: the link carries it at first, so it starts after a short
        // buffer, and then falls to 100 kbit/s, where it must stop.
        const link = new PacedLink([{ at: 0, bitsPerSecond: 650000 }], { roundTrip: 50 });
        const slow = await startRangeServer(folder, { link });
        try {
            const page = await openPage(browser, `${slow.url}/clip-player.html?profile=HiFi`, (p) => p.evaluateOnNewDocument(() => {
                globalThis.events = [];
                customElements.whenDefined('ardentcast-player').then(() => {
                    const p = document.getElementById('ardentcast-player');
                    for (const type of ['waiting', 'playing']) p.addEventListener(type, () => globalThis.events.push(type));
                });
            }));
            await page.waitForFunction(() => globalThis.events.includes('playing'), { timeout: 40000, polling: 100 });
            link.schedule = [{ at: 0, bitsPerSecond: 100000 }];
            await page.waitForFunction(() => document.getElementById('ardentcast-player').getAttribute('data-state') === 'buffering',
                { timeout: 40000, polling: 50 });
            const during = [];
            for (let i = 0; i < 8; ++i) {
                during.push(await page.evaluate(() => {
                    const p = document.getElementById('ardentcast-player');
                    const busy = p.querySelector('.ardentcast-buffering');
                    return {
                        state: p.getAttribute('data-state'),
                        time: p.currentTime,
                        pictures: p.getVideoPlaybackQuality().totalVideoFrames,
                        shown: !busy.hidden && busy.textContent,
                    };
                }));
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
            const buffering = during.filter((d) => d.state === 'buffering');
            assert.ok(buffering.length >= 2, JSON.stringify(during));
            assert.equal(new Set(buffering.map((d) => d.time)).size, 1, `the clock ran: ${JSON.stringify(buffering)}`);
            assert.equal(new Set(buffering.map((d) => d.pictures)).size, 1);
            assert.ok(buffering.every((d) => d.shown === 'Buffering\u2026'), JSON.stringify(buffering));
            await page.waitForFunction(() => globalThis.events.at(-1) === 'playing', { timeout: 40000, polling: 100 });
            // As on a media element: waiting while data is missing, playing when it goes on.
            const events = await page.evaluate(() => globalThis.events);
            const first = events.indexOf('playing');
            assert.deepEqual(events.slice(first, first + 3), ['playing', 'waiting', 'playing'], events.join());
            assert.ok(events.every((e, i) => i === 0 || e !== events[i - 1]), events.join());
            await page.close();
        } finally {
            await slow.close();
        }
    });

    // [what, page, prepare, the viewer's words, the detail on the console]
    const messages = [
        ['a file cut in its only profile', 'cut-player.html', null,
            /^The video file "cut\.acf" is incomplete: it was cut short/, /stream 0 ends at byte \d+ but the file has only \d+ bytes/],
        ['a damaged body', 'garbled-player.html', null,
            /^The video "garbled\.acf" is damaged and cannot be played\.$/, /the body of profile Modem does not decipher to a video/],
        ['a missing file', 'gone-player.html', null, /^The video "gone\.acf" was not found on the server\.$/, /not on the server/],
        ['a file that is not an .acf', 'text-player.html', null,
            /^"text\.acf" is not an Ardentcast video\.$/, /too short for an \.acf header \(34 bytes\)/],
        ['a browser without WebAssembly', 'clip-player.html',
            (page) => page.evaluateOnNewDocument(() => { delete globalThis.WebAssembly; }),
            /does not support WebAssembly/, /no WebAssembly/],
    ];
    for (const [what, pageName, prepare, expected, detail] of messages) {
        test(`${what} is explained in #ardentcast-message, the detail on the console`, async () => {
            const page = await openPage(browser, `${fast.url}/${pageName}`, prepare);
            await page.waitForFunction(() => document.getElementById('ardentcast-message').textContent !== '',
                { timeout: 20000, polling: 50 });
            const state = await player(page);
            assert.match(state.message, expected);
            assert.equal(state.state, 'failed');
            await waitUntil(async () => (await consoleLines(page)).some((line) => line.startsWith('error: ') && detail.test(line)),
                'the detail on the console', { deadlineMs: 10000 });
            assert.ok(await page.$eval('#ardentcast-message', (m) => !m.hidden && m.offsetHeight > 0));
            await page.close();
        });
    }
});

describe('the player page in Firefox', { skip: missing('firefox'), timeout: 120000 }, () => {
    let firefox;
    before(async () => {
        firefox = await launchBrowser('firefox');
    });
    after(() => firefox?.close());

    test('without a sound output the picture plays silent, and Unmute says why sound stays off', async () => {
        const page = await openPage(firefox, `${fast.url}/clip-player.html?profile=LoFi`);
        await waitForPictures(page, 10);
        await page.click('#ardentcast-player .ardentcast-mute');
        await page.waitForFunction(() => /could not start/.test(
            document.querySelector('#ardentcast-player .ardentcast-mute').getAttribute('aria-label')), { timeout: 10000, polling: 100 });
        await waitForPictures(page, 20);
        const state = await player(page);
        assert.equal(state.state, 'playing');
        assert.equal(state.paused, false);
        assert.match(state.sound, /^No sound: this browser could not start its sound output$/);
        assert.deepEqual(await pageErrors(page), []);
        await page.close();
    });
});
