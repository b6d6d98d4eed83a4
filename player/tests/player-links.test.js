// The player page on a viewer's link, in both browsers where the browser matters: a loopback
// server paces the .acf file's bytes over one link whose rate follows a schedule, with a round
// trip before every answer. For each link, the profiles that play in turn, that pictures keep
// being drawn, and that nothing outside the header, the bodies and their seek indexes is asked
// for. The numbers a viewer would notice (delays, stalls) are the benchmark's business
// (bench/player_links.mjs); here the margins are wide enough for a busy machine.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { AcfFile, HttpByteSource } from '../src/acf-reader.js';
import { browserNames, launchBrowser, missing } from './browsers.js';
import { encode, makeClip, temporaryFolder } from './fixtures.js';
import {
    acfRequests, assertOnlyFileStreamsRequested, consoleLines, openPage, profilesPlayed, recordPlayer, recordedSamples,
} from './page-helpers.js';
import { PacedLink, startRangeServer } from './range-server.js';
import { waitUntil } from './wait-until.js';

const CLIP_SECONDS = 40;
const ROUND_TRIP_MILLISECONDS = 50;
const kbits = 1000;

const folder = temporaryFolder();
let file;

before(async () => {
    encode(makeClip(folder, CLIP_SECONDS), join(folder, 'links.acf'), ['--html']);
    const server = await startRangeServer(folder);
    file = await AcfFile.open(new HttpByteSource(`${server.url}/links.acf`));
    await server.close();
});

// The best profile the page may end on: HiFi, unless the page said this machine cannot decode it
// in time (a busy test machine drops HiFi's pictures), and then the best below the ones it named.
function bestDecodable(consoleLines) {
    const heavy = new Set(consoleLines.map((line) => /profile (\w+) drops pictures on this device/.exec(line)?.[1]).filter(Boolean));
    return ['HiFi', 'LoFi', 'Modem'].find((name) => !heavy.has(name)) ?? 'Modem';
}

// Each link: its schedule, how long to watch, the browsers it runs in, and what must hold of
// the recorded samples (played: the profiles in turn).
const links = [
    {
        name: '56 kbit/s', browsers: ['chromium', 'webkit'], seconds: 25,
        schedule: [{ at: 0, bitsPerSecond: 56 * kbits }],
        check: ({ played, bodies }) => {
            assert.deepEqual(played, ['Modem']);
            assert.deepEqual(bodies, ['Modem'], 'only the Modem body is fetched');
        },
    },
    {
        name: '64 kbit/s', browsers: ['firefox'], seconds: 25,
        schedule: [{ at: 0, bitsPerSecond: 64 * kbits }],
        check: ({ played, bodies }) => {
            assert.deepEqual(played, ['Modem']);
            assert.deepEqual(bodies, ['Modem']);
        },
    },
    {
        name: '2 Mbit/s dropping to 64 kbit/s at 8 s', browsers: ['chromium', 'webkit'], seconds: 40,
        schedule: [{ at: 0, bitsPerSecond: 2000 * kbits }, { at: 8, bitsPerSecond: 64 * kbits }],
        check: ({ played, requestedAfter }) => {
            assert.equal(played.at(-1), 'Modem', played.join());
            assert.ok(played.some((p) => p !== 'Modem'), `something better played before the drop: ${played.join()}`);
            // The step down reads no seek index and no body from its start over the slowed link:
            // those were read while it was fast, and the lower profile starts at a keyframe. Counted
            // from the drop itself: a step down soon after it may fetch the rest of the small
            // Modem body in one request.
            const late = requestedAfter(8);
            assert.ok(late.length > 0 && late.every((r) => r.body && r.offset > 0), JSON.stringify(late));
        },
    },
    {
        name: '64 kbit/s rising to 2 Mbit/s at 8 s', browsers: ['chromium', 'webkit'], seconds: 38,
        schedule: [{ at: 0, bitsPerSecond: 64 * kbits }, { at: 8, bitsPerSecond: 2000 * kbits }],
        check: ({ played, best }) => {
            assert.equal(played[0], 'Modem', played.join());
            assert.equal(played.at(-1), best, played.join());
        },
    },
    {
        name: 'unthrottled', browsers: ['chromium', 'firefox', 'webkit'], seconds: 8,
        schedule: [{ at: 0, bitsPerSecond: 0 }],
        check: ({ played, best }) => assert.equal(played.at(-1), best, played.join()),
    },
];

for (const browserName of browserNames) {
    describe(`on a paced link in ${browserName}`, { skip: missing(browserName), timeout: 300000 }, () => {
        let browser;
        before(async () => {
            browser = await launchBrowser(browserName);
        });
        after(() => browser?.close());

        for (const link of links.filter((l) => l.browsers.includes(browserName))) {
            test(link.name, async () => {
                const paced = new PacedLink(link.schedule, { roundTrip: ROUND_TRIP_MILLISECONDS });
                const server = await startRangeServer(folder, { link: paced });
                try {
                    // The player's own files come from the cache for a returning viewer: only
                    // the .acf goes over the link, from the moment the page is opened.
                    paced.start();
                    const page = await openPage(browser, `${server.url}/links-player.html`, recordPlayer);
                    // Watched as a viewer would: for link.seconds by the page's own clock.
                    await waitUntil(async () => (await recordedSamples(page)).at(-1)?.t >= link.seconds,
                        `${link.seconds} s of the page`, { deadlineMs: (link.seconds + 60) * 1000, intervalMs: 250 });
                    const samples = await recordedSamples(page);
                    const lines = await consoleLines(page);
                    await page.close();
                    const last = samples.at(-1);
                    const trace = () => JSON.stringify(samples.filter((s, i) => i % 20 === 0).map((s) => [
                        Math.round(s.t), s.state, s.profile, s.pictures, Math.round(s.position * 10) / 10]));
                    assert.equal(last.message, '', last.message);
                    // Playback goes on: pictures in the last five seconds, at least one a second.
                    const recent = samples.filter((s) => s.t >= last.t - 5);
                    assert.ok(recent.at(-1).pictures - recent[0].pictures >= 5, `pictures stood still: ${trace()}`);
                    const requests = acfRequests(server, 'links.acf');
                    assertOnlyFileStreamsRequested(requests, file, file.streams);
                    const bodies = file.profiles
                        .filter((p) => requests.some((r) => r.range[0] >= p.start && r.range[0] < p.end))
                        .map((p) => p.name);
                    // The requests made later than seconds after the link started, each with the
                    // profile whose body it reads (null for anything else) and where in it.
                    const requestedAfter = (seconds) => requests.filter((r) => r.at - paced.started > seconds * 1000)
                        .map((r) => {
                            const profile = file.profiles.find((p) => r.range[0] >= p.start && r.range[0] < p.end);
                            return { body: profile?.name ?? null, offset: profile ? r.range[0] - profile.start : null };
                        });
                    link.check({
                        played: profilesPlayed(samples), bodies, samples, trace, requestedAfter, best: bestDecodable(lines),
                    });
                    if (browserName === 'firefox') {
                        // No sound device on a test machine: the picture plays silent, and the
                        // sound control says why.
                        assert.match(last.sound, /^(Unmute: the browser keeps the sound off|No sound: )/);
                    }
                } finally {
                    await server.close();
                }
            });
        }
    });
}
