#!/usr/bin/env node
// How the player page fares on a viewer's link: for each link and browser, the profiles played
// in turn, the delay from the navigation to the first picture, the profile changes, the total and
// the longest stall (and the stall once the last profile played has begun), the share of play
// time spent stalled, how far ahead of the position the page had downloaded, and the pictures
// drawn a second.
//
//   ARDENTCAST_BUILD_DIR=build node bench/player_links.mjs [--clip FILE.acf] [--seconds 60]
//       [--links first-1m,cached-1m,...] [--browsers chromium,firefox,webkit] [--waterfall] [--verbose]
//
// Without --clip it makes a 150 s clip with every profile (ffmpeg and this build's encoder,
// some minutes). The .acf file goes over a paced loopback link with a round trip before each
// answer; on a first visit the page and the player's files go over it too (nothing of the
// site cached, in a browser that has already shown a page of another site, as a viewer's has),
// otherwise they do not, as for a viewer who has them cached. The server answers
// with the precompressed copies of the player's files, as a server set up for them does, except
// on the links marked "plain". --waterfall prints every request of each run with its times.
// Run it on an otherwise idle machine: the decoder's pace is the machine's.

import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

import { AcfFile, HttpByteSource, SeekMap } from '../player/src/acf-reader.js';
import { buildDir, encode, makeClip, temporaryFolder } from '../player/tests/fixtures.js';
import { browserPath, launchBrowser } from '../player/tests/browsers.js';
import { profilesPlayed, recordPlayer, recordedSamples } from '../player/tests/page-helpers.js';
import { PacedLink, startRangeServer } from '../player/tests/range-server.js';

const steady = (bitsPerSecond) => [{ at: 0, bitsPerSecond }];
// Each link: its schedule, the round trip before each answer, whether the player's files go
// over it too (a first visit), whether the server ignores Range or serves plain files only,
// and Chromium's CPU slowed by a factor. change: when the link's rate changes.
const LINKS = {
    'first-1m': { label: 'first visit, 1 Mbit/s, 300 ms', schedule: steady(1e6), roundTrip: 300, firstVisit: true },
    'first-1m-plain': {
        label: 'first visit, 1 Mbit/s, 300 ms, no compression', schedule: steady(1e6), roundTrip: 300, firstVisit: true, plain: true,
    },
    'cached-1m': { label: '1 Mbit/s, 300 ms', schedule: steady(1e6), roundTrip: 300 },
    'fast-first': { label: 'unthrottled, first visit', schedule: steady(0), roundTrip: 0, firstVisit: true },
    'norange-1m': {
        label: 'no Range, first visit, 1 Mbit/s, 300 ms', schedule: steady(1e6), roundTrip: 300, firstVisit: true, ignoreRange: true,
    },
    cpu4x: { label: '1 Mbit/s, CPU slowed 4\u00D7', schedule: steady(1e6), cpuSlowdown: 4, browsers: ['chromium'] },
    '56k': { label: '56 kbit/s', schedule: steady(56000) },
    '64k': { label: '64 kbit/s', schedule: steady(64000) },
    drop: { label: '2 Mbit/s, 64 kbit/s from 8 s', schedule: [{ at: 0, bitsPerSecond: 2e6 }, { at: 8, bitsPerSecond: 64000 }], change: 8 },
    rise: { label: '64 kbit/s, 2 Mbit/s from 30 s', schedule: [{ at: 0, bitsPerSecond: 64000 }, { at: 30, bitsPerSecond: 2e6 }], change: 30 },
    fast: { label: 'unthrottled', schedule: steady(0) },
};
const ROUND_TRIP_MILLISECONDS = 100;
const SAMPLE_MILLISECONDS = 50;

const { values } = parseArgs({
    options: {
        clip: { type: 'string' },
        seconds: { type: 'string', default: '60' },
        links: { type: 'string', default: 'first-1m,first-1m-plain,cached-1m,fast-first,norange-1m,cpu4x,56k,drop,rise,fast' },
        browsers: { type: 'string', default: 'chromium,firefox,webkit' },
        waterfall: { type: 'boolean', default: false },
        verbose: { type: 'boolean', default: false },
    },
});
const playSeconds = Number(values.seconds);

// The clip and a page for it, in a folder the server serves.
function prepareFolder() {
    const folder = temporaryFolder();
    let clip = values.clip ? resolve(values.clip) : null;
    if (!clip) {
        process.stderr.write('Making a 150 s clip with every profile (this takes a few minutes)...\n');
        clip = join(folder, 'bench.acf');
        encode(makeClip(folder, 150), clip, ['--html']);
    } else {
        // The page names its file: both keep their names.
        copyFileSync(clip, join(folder, 'bench.acf'));
        const page = readFileSync(clip.replace(/\.acf$/, '-player.html'), 'utf8');
        writeFileSync(join(folder, 'bench-player.html'), page.replace(/src="[^"]*\.acf"/, 'src="bench.acf"'));
    }
    const player = join(folder, 'ardentcast-player');
    try {
        mkdirSync(player);
        for (const name of readdirSync(join(buildDir, 'ardentcast-player'))) {
            copyFileSync(join(buildDir, 'ardentcast-player', name), join(player, name));
        }
    } catch (error) {
        if (error.code !== 'EEXIST') throw error;
    }
    return folder;
}

// A viewer comes to the site in a browser already running: its own start (its processes, the
// graphics process a desktop browser has running for its compositor, which a headless one
// starts only for a page's first WebGL drawing) is not the page's to count. One page of another
// site (another port: nothing of it is cached for the player's) draws once and is closed.
const ANOTHER_SITE = '<!DOCTYPE html><title>Another site</title><canvas id="c" width="16" height="16"></canvas>'
    + '<script>const gl = document.getElementById("c").getContext("webgl");'
    + ' if (gl) { gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT); gl.finish(); }</script>';
let anotherSite = null;

async function warmUp(browser) {
    if (!anotherSite) {
        anotherSite = temporaryFolder();
        writeFileSync(join(anotherSite, 'index.html'), ANOTHER_SITE);
    }
    const server = await startRangeServer(anotherSite);
    try {
        const page = await browser.newPage();
        await page.goto(`${server.url}/index.html`);
        await page.close();
    } finally {
        await server.close();
    }
}

async function run(browser, folder, link, maps) {
    if (link.firstVisit) await warmUp(browser);
    const paced = new PacedLink(link.schedule, { roundTrip: link.roundTrip ?? ROUND_TRIP_MILLISECONDS });
    const server = await startRangeServer(folder, {
        link: paced,
        paced: link.firstVisit ? () => true : (path) => path.endsWith('.acf') || path.endsWith('.html'),
        ignoreRange: Boolean(link.ignoreRange),
        precompressed: !link.plain,
    });
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 600 });
    if (link.cpuSlowdown) await page.emulateCPUThrottling(link.cpuSlowdown);
    await recordPlayer(page, SAMPLE_MILLISECONDS);
    const aheadSamples = [];
    paced.start();
    const navigated = performance.now();
    // Not waited for: on a slow link the page's scripts take seconds, which the samples show.
    const navigation = page.goto(`${server.url}/bench-player.html`, { timeout: 0, waitUntil: 'domcontentloaded' }).catch(() => {});
    const started = Date.now();
    while (Date.now() - started < (playSeconds + 10) * 1000) {
        await new Promise((r) => setTimeout(r, 500));
        // Until the page has committed, there is nothing to read (or the old one goes).
        const [last] = await page.evaluate(() => globalThis.playerSamples?.slice(-1) ?? []).catch(() => []);
        if (!last) continue;
        const map = maps.get(last.profile);
        if (map) {
            let delivered = 0;
            for (const e of server.log) {
                if (e.path !== '/bench.acf') continue;
                const first = e.range ? e.range[0] : 0;
                if (first <= map.start + delivered && first + e.sent > map.start) {
                    delivered = Math.max(delivered, Math.min(map.end, first + e.sent) - map.start);
                }
            }
            aheadSamples.push(map.map.timeAt(delivered) / 1000 - last.position);
        }
        if (last.message && last.state === 'failed') break;
        const firstPlaying = await page.evaluate(() => globalThis.playerSamples.find((s) => s.state === 'playing')?.t);
        if (firstPlaying !== undefined && last.t - firstPlaying >= playSeconds) break;
    }
    await navigation;
    const samples = await recordedSamples(page);
    const firstPictureAt = await page.evaluate(() => document.getElementById('ardentcast-player').firstPictureAt ?? null);
    await page.close();
    await server.close();
    const result = summarize(samples, aheadSamples, link);
    if (firstPictureAt !== null) result.firstPicture = firstPictureAt / 1000;
    result.requests = server.log.map((e) => ({ ...e, at: e.at - navigated, answeredAt: e.answeredAt - navigated, endedAt: e.endedAt - navigated }));
    return result;
}

function summarize(samples, aheadSamples, link) {
    const sequence = profilesPlayed(samples);
    const firstPicture = samples.find((s) => s.pictures > 0)?.t ?? null;
    const firstPlaying = samples.find((s) => s.state === 'playing')?.t ?? null;
    // A stall: from the first playing on, time in the buffering state, or pictures standing
    // still for more than half a second while the player says it plays.
    let total = 0;
    let longest = 0;
    let run = 0;
    let afterChange = 0;
    let onLast = 0;
    const lastStart = lastProfileStart(samples);
    let lastPictures = -1;
    let still = 0;
    for (let i = 1; i < samples.length; ++i) {
        const s = samples[i];
        const dt = s.t - samples[i - 1].t;
        if (firstPlaying === null || s.t <= firstPlaying) continue;
        still = s.pictures === lastPictures ? still + dt : 0;
        lastPictures = s.pictures;
        const stalled = s.state === 'buffering' || (s.state === 'playing' && still > 0.5);
        if (stalled) {
            total += dt;
            run += dt;
            longest = Math.max(longest, run);
            if (link.change !== undefined && s.t >= link.change) afterChange += dt;
            if (lastStart !== null && s.t > lastStart) onLast += dt;
        } else {
            run = 0;
        }
    }
    const transitions = samples.filter((s, i) => i === 0 || s.state !== samples[i - 1].state
        || s.profile !== samples[i - 1].profile || s.switching !== samples[i - 1].switching
        || Math.floor(s.t / 5) !== Math.floor(samples[i - 1].t / 5));
    const end = samples.at(-1);
    const played = firstPlaying === null ? 0 : end.t - firstPlaying;
    // Every change of the profile shown once pictures were drawn.
    const shown = samples.filter((s) => s.pictures > 0 && s.profile);
    const changes = shown.filter((s, i) => i > 0 && s.profile !== shown[i - 1].profile).length;
    return {
        sequence: sequence.join(' \u2192 ') || '(none)',
        changes,
        firstPicture,
        total,
        longest,
        afterChange: link.change !== undefined ? afterChange : null,
        onLast: link.change !== undefined ? onLast : null,
        share: played > 0 ? total / played : null,
        ahead: aheadSamples.length ? Math.max(...aheadSamples) : null,
        frameRate: frameRate(samples),
        // When the profile played last began to play, counted from the link's change.
        lastProfileAfterChange: link.change === undefined || lastStart === null ? null : lastStart - link.change,
        message: end?.message || '',
        transitions,
    };
}

// Pictures drawn a second over the last 20 s of play, against the frame rate of the profile
// then playing.
function frameRate(samples) {
    const end = samples.at(-1);
    const window = samples.filter((s) => s.t >= end.t - 20 && s.state === 'playing' && s.profile === end.profile);
    if (window.length < 2) return null;
    const drawn = (window.at(-1).pictures - window[0].pictures) / (window.at(-1).t - window[0].t);
    return { drawn, profile: end.profile };
}

function lastProfileStart(samples) {
    const playing = samples.filter((s) => s.state === 'playing');
    if (!playing.length) return null;
    let i = playing.length - 1;
    while (i > 0 && playing[i - 1].profile === playing.at(-1).profile) --i;
    return playing[i].t;
}

function seconds(value) {
    return value === null || value === undefined ? '\u2013' : `${value.toFixed(1)} s`;
}

const folder = prepareFolder();
const probe = await startRangeServer(folder);
const file = await AcfFile.open(new HttpByteSource(`${probe.url}/bench.acf`));
const maps = new Map();
for (const profile of file.profiles) {
    maps.set(profile.name, {
        start: profile.start,
        end: profile.end,
        map: new SeekMap(await file.seekIndex(profile), profile.length, profile.duration),
        fps: Number(profile.properties.find((p) => p.key === 'video-fps-num').value)
            / Number(profile.properties.find((p) => p.key === 'video-fps-den').value),
    });
}
await probe.close();

const rows = [];
for (const name of values.browsers.split(',')) {
    if (!browserPath(name)) {
        process.stderr.write(`${name} is not installed; skipped\n`);
        continue;
    }
    for (const key of values.links.split(',')) {
        const link = LINKS[key];
        if (!link) throw new Error(`no link "${key}"; the links are ${Object.keys(LINKS).join(', ')}`);
        if (link.browsers && !link.browsers.includes(name)) continue;
        // WebKit holds a page's load while requests begun before it run, and the player reads
        // its body all along: WebKitWebDriver would hold every command until the load.
        const browser = await launchBrowser(name, { webkit: { pageLoadStrategy: 'none' } });
        try {
            const load = loadavg()[0];
            process.stderr.write(`${name}, ${link.label} (load average ${load.toFixed(2)})...\n`);
            const result = await run(browser, folder, link, maps);
            result.load = [load, loadavg()[0]];
            rows.push({ name, link, result });
            if (values.verbose) {
                for (const s of result.transitions) process.stderr.write(`  ${JSON.stringify(s)}\n`);
            }
        } finally {
            await browser.close();
        }
    }
}

function milliseconds(value) {
    return value === null || value === undefined || !Number.isFinite(value) ? '\u2013' : `${(value / 1000).toFixed(2)}`;
}

console.log(`Player on paced links (${playSeconds} s of play, clip ${basename(values.clip || 'generated 150 s')})`);
console.log('');
console.log('| Browser | Link | Load average | Profiles played | First picture | Profile changes | Stalled in all | Longest stall | Stalled after the change | Stalled on the last profile | Share stalled | Most downloaded ahead | Pictures a second | Last profile from |');
console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|');
for (const { name, link, result } of rows) {
    const share = result.share === null ? '\u2013' : `${(100 * result.share).toFixed(1)} %`;
    console.log(`| ${name} | ${link.label} | ${result.load.map((l) => l.toFixed(1)).join(' \u2192 ')} | ${result.sequence}${result.message ? ` (${result.message})` : ''} | ${seconds(result.firstPicture)} | ${result.changes} | `
        + `${seconds(result.total)} | ${seconds(result.longest)} | ${seconds(result.afterChange)} | ${seconds(result.onLast)} | ${share} | ${seconds(result.ahead)} | `
        + `${result.frameRate ? `${result.frameRate.drawn.toFixed(1)} of ${maps.get(result.frameRate.profile).fps}` : '\u2013'} | `
        + `${result.lastProfileAfterChange === null ? '\u2013' : `${seconds(result.lastProfileAfterChange)} after the change`} |`);
}
if (values.waterfall) {
    for (const { name, link, result } of rows) {
        console.log('');
        console.log(`Requests, ${name}, ${link.label}; first picture at ${seconds(result.firstPicture)} (times in seconds from the navigation)`);
        console.log('');
        console.log('| # | File | Range | Status | Bytes | Asked | Answer began | Ended |');
        console.log('|---|---|---|---|---|---|---|---|');
        result.requests.forEach((r, i) => {
            const range = r.range ? `${r.range[0]}\u2013${r.range[1]}` : (r.asked ?? '\u2013');
            console.log(`| ${i + 1} | ${r.path.replace(/^\/(ardentcast-player\/)?/, '')} | ${range} | ${r.status}${r.encoding ? ` ${r.encoding}` : ''} | `
                + `${r.sent} | ${milliseconds(r.at)} | ${milliseconds(r.answeredAt)} | ${r.done ? milliseconds(r.endedAt) : `${milliseconds(r.endedAt)} (broken off)`} |`);
        });
    }
}
