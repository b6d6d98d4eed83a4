// What the browser tests do with a player page, in any of the browsers: open it, read the
// player's state, start it as a visitor does, wait for pictures, and check which parts of the
// file it asked the server for.

import assert from 'node:assert/strict';

import { FIRST_READ_BYTES } from '../src/acf-reader.js';

// Opens url in a new page of browser; prepare(page) runs before the page loads. pageErrors()
// and consoleLines() read what the page reported since.
export async function openPage(browser, url, prepare, viewport = { width: 800, height: 600 }) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    // WebKit's pages collect their errors and console lines themselves; puppeteer's report them
    // as events.
    if (!page.errorsSoFar) {
        const errors = [];
        const lines = [];
        page.on('pageerror', (error) => errors.push(error.message));
        page.on('console', (message) => lines.push(`${message.type()}: ${message.text()}`));
        page.errorsSoFar = async () => [...errors];
        page.consoleSoFar = async () => [...lines];
    }
    if (prepare) await prepare(page);
    await page.goto(url);
    return page;
}

// The page's uncaught errors and rejections so far.
export function pageErrors(page) {
    return page.errorsSoFar();
}

// The page's console lines so far, each "type: text" (warn, error, log...).
export function consoleLines(page) {
    return page.consoleSoFar();
}

export function player(page) {
    return page.evaluate(() => {
        const p = document.getElementById('ardentcast-player');
        return {
            currentTime: p.currentTime,
            duration: p.duration,
            paused: p.paused,
            profile: p.getAttribute('data-profile'),
            state: p.getAttribute('data-state'),
            pictures: p.getVideoPlaybackQuality ? p.getVideoPlaybackQuality().totalVideoFrames : 0,
            sound: p.querySelector('.ardentcast-mute')?.getAttribute('aria-label'),
            message: document.getElementById('ardentcast-message').textContent,
        };
    });
}

export async function picturesDrawn(page) {
    return (await player(page)).pictures;
}

// Starts playback the way a visitor does: a click on the picture's play button. A page that
// started on its own (silent, as browsers allow) has hidden the button.
export async function clickPlay(page) {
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

export async function waitForTime(page, seconds, timeout = 20000) {
    try {
        await page.waitForFunction((s) => document.getElementById('ardentcast-player').currentTime > s,
            { timeout, polling: 50 }, seconds);
    } catch (error) {
        throw new Error(`never past ${seconds} s: ${JSON.stringify(await player(page))} (${error.message})`);
    }
}

// Waits until count more pictures than now have been drawn.
export async function waitForPictures(page, count, timeout = 20000) {
    const from = await picturesDrawn(page);
    try {
        await page.waitForFunction((n) => document.getElementById('ardentcast-player').getVideoPlaybackQuality().totalVideoFrames >= n,
            { timeout, polling: 50 }, from + count);
    } catch (error) {
        throw new Error(`not ${count} pictures more than ${from}: ${JSON.stringify(await player(page))} (${error.message})`);
    }
}

export function acfRequests(server, name) {
    return server.log.filter((entry) => entry.path === `/${name}`);
}

// Every request for the file lies in its first read (the header and a little more) or in one
// of streams (entries of its stream table: bodies and seek indexes), and the first is that read.
export function assertOnlyFileStreamsRequested(requests, file, streams) {
    const allowed = [[0, FIRST_READ_BYTES], ...streams.map((s) => [s.start, s.end])];
    assert.deepEqual(requests[0].range, [0, FIRST_READ_BYTES - 1]);
    for (const { range } of requests) {
        assert.ok(range, 'every request asks for a range');
        assert.ok(allowed.some(([from, to]) => range[0] >= from && range[1] < to),
            `${range} lies outside the header and the streams ${streams.map((s) => s.name).join(', ')}`);
    }
}

// Makes the page record the player's state every interval ms from the moment it opens, into
// globalThis.playerSamples: {t (seconds since the navigation began), position, state, profile,
// pictures, sound, message}. Call before the page loads.
export function recordPlayer(page, interval = 50) {
    return page.evaluateOnNewDocument((every) => {
        globalThis.playerSamples = [];
        setInterval(() => {
            const p = document.getElementById('ardentcast-player');
            if (!p || !p.getVideoPlaybackQuality) return;
            const network = p.getNetworkState();
            globalThis.playerSamples.push({
                t: performance.now() / 1000,
                position: p.currentTime,
                state: p.getAttribute('data-state'),
                profile: p.getAttribute('data-profile'),
                pictures: p.getVideoPlaybackQuality().totalVideoFrames,
                dropped: p.getVideoPlaybackQuality().droppedVideoFrames,
                ahead: network.ahead,
                estimate: network.estimate,
                switching: network.switching,
                sound: p.querySelector('.ardentcast-mute')?.getAttribute('aria-label'),
                message: document.getElementById('ardentcast-message')?.textContent || '',
            });
        }, every);
    }, interval);
}

export function recordedSamples(page) {
    return page.evaluate(() => globalThis.playerSamples);
}

// The profiles that played, in turn, from recorded samples.
export function profilesPlayed(samples) {
    const played = [];
    for (const s of samples) if (s.state === 'playing' && played.at(-1) !== s.profile) played.push(s.profile);
    return played;
}
