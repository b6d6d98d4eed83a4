#!/usr/bin/env node
// How the player page fares on a viewer's link: for each link and browser, the profiles played
// in turn, the delay to the first picture, the total and the longest stall (and the stall once
// the last profile played has begun), the share of play time spent stalled, and how far ahead
// of the position the page had downloaded.
//
//   ARDENTCAST_BUILD_DIR=build node bench/player_links.mjs [--clip FILE.acf] [--seconds 60]
//       [--links 56k,drop,rise,fast] [--browsers chromium,firefox,webkit]
//
// Without --clip it makes a 150 s clip with every profile (ffmpeg and this build's encoder,
// some minutes). The .acf file goes over a paced loopback link with a 100 ms round trip; the
// page and the player's files do not, as for a viewer who has them cached. Run it on an
// otherwise idle machine: the decoder's pace is the machine's.

import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

import { AcfFile, HttpByteSource, SeekMap } from '../player/src/acf-reader.js';
import { buildDir, encode, makeClip, temporaryFolder } from '../player/tests/fixtures.js';
import { browserPath, launchBrowser } from '../player/tests/browsers.js';
import { profilesPlayed, recordPlayer, recordedSamples } from '../player/tests/page-helpers.js';
import { PacedLink, startRangeServer } from '../player/tests/range-server.js';

const LINKS = {
    '56k': { label: '56 kbit/s', schedule: [{ at: 0, bitsPerSecond: 56000 }] },
    '64k': { label: '64 kbit/s', schedule: [{ at: 0, bitsPerSecond: 64000 }] },
    drop: { label: '2 Mbit/s, 64 kbit/s from 8 s', schedule: [{ at: 0, bitsPerSecond: 2e6 }, { at: 8, bitsPerSecond: 64000 }], change: 8 },
    rise: { label: '64 kbit/s, 2 Mbit/s from 30 s', schedule: [{ at: 0, bitsPerSecond: 64000 }, { at: 30, bitsPerSecond: 2e6 }], change: 30 },
    fast: { label: 'unthrottled', schedule: [{ at: 0, bitsPerSecond: 0 }] },
};
const ROUND_TRIP_MILLISECONDS = 100;
const SAMPLE_MILLISECONDS = 50;

const { values } = parseArgs({
    options: {
        clip: { type: 'string' },
        seconds: { type: 'string', default: '60' },
        links: { type: 'string', default: '56k,drop,rise,fast' },
        browsers: { type: 'string', default: 'chromium,firefox,webkit' },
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

async function run(browser, folder, link, maps) {
    const paced = new PacedLink(link.schedule, { roundTrip: ROUND_TRIP_MILLISECONDS });
    const server = await startRangeServer(folder, { link: paced });
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 600 });
    await recordPlayer(page, SAMPLE_MILLISECONDS);
    // Pages and player files are cached for a returning viewer: load them once unpaced.
    await page.goto(`${server.url}/ardentcast-player/ardentcast-player.css`);
    const aheadSamples = [];
    paced.start();
    await page.goto(`${server.url}/bench-player.html`);
    const started = Date.now();
    while (Date.now() - started < (playSeconds + 10) * 1000) {
        await new Promise((r) => setTimeout(r, 500));
        const [last] = await page.evaluate(() => globalThis.playerSamples.slice(-1));
        if (!last) continue;
        const map = maps.get(last.profile);
        if (map) {
            let delivered = 0;
            for (const e of server.log) {
                if (e.path !== '/bench.acf' || !e.range) continue;
                if (e.range[0] >= map.start && e.range[0] < map.end) delivered = Math.max(delivered, e.range[0] - map.start + e.sent);
            }
            aheadSamples.push(map.map.timeAt(delivered) / 1000 - last.position);
        }
        if (last.message) break;
        const firstPlaying = await page.evaluate(() => globalThis.playerSamples.find((s) => s.state === 'playing')?.t);
        if (firstPlaying !== undefined && last.t - firstPlaying >= playSeconds) break;
    }
    const samples = await recordedSamples(page);
    await page.close();
    await server.close();
    return summarize(samples, aheadSamples, link);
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
    return {
        sequence: sequence.join(' \u2192 ') || '(none)',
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
        const browser = await launchBrowser(name);
        try {
            process.stderr.write(`${name}, ${link.label}...\n`);
            const result = await run(browser, folder, link, maps);
            rows.push({ name, link, result });
            if (values.verbose) {
                for (const s of result.transitions) process.stderr.write(`  ${JSON.stringify(s)}\n`);
            }
        } finally {
            await browser.close();
        }
    }
}

console.log(`Player on paced links (${playSeconds} s of play, ${ROUND_TRIP_MILLISECONDS} ms round trip, clip ${basename(values.clip || 'generated 150 s')})`);
console.log('');
console.log('| Browser | Link | Profiles played | First picture | Stalled in all | Longest stall | Stalled after the change | Stalled on the last profile | Share stalled | Most downloaded ahead | Pictures a second | Last profile from |');
console.log('|---|---|---|---|---|---|---|---|---|---|---|---|');
for (const { name, link, result } of rows) {
    const share = result.share === null ? '\u2013' : `${(100 * result.share).toFixed(1)} %`;
    console.log(`| ${name} | ${link.label} | ${result.sequence}${result.message ? ` (${result.message})` : ''} | ${seconds(result.firstPicture)} | `
        + `${seconds(result.total)} | ${seconds(result.longest)} | ${seconds(result.afterChange)} | ${seconds(result.onLast)} | ${share} | ${seconds(result.ahead)} | `
        + `${result.frameRate ? `${result.frameRate.drawn.toFixed(1)} of ${maps.get(result.frameRate.profile).fps}` : '\u2013'} | `
        + `${result.lastProfileAfterChange === null ? '\u2013' : `${seconds(result.lastProfileAfterChange)} after the change`} |`);
}
