// The deciphering body stream the decoder reads from, against a file the encoder of this build
// wrote: the bytes it hands out, when it asks the server for more (in bounded requests, within
// a window ahead of the play position), what it keeps, what it measures, and how it fails.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { AcfFile, FIRST_READ_BYTES, HttpByteSource, SeekMap, keyframeOffset } from '../src/acf-reader.js';
import { AcfBodyStream, HEAD_BYTES, SMALLEST_REQUEST } from '../src/acf-body-stream.js';
import { ThroughputEstimator } from '../src/throughput-estimator.js';
import { encode, extract, makeClip, temporaryFolder } from './fixtures.js';
import { PacedLink, startRangeServer } from './range-server.js';
import { waitUntil } from './wait-until.js';

const folder = temporaryFolder();
let server;
let plain;

before(async () => {
    encode(makeClip(folder, 4), join(folder, 'clip.acf'), ['--profiles', 'LoFi']);
    plain = readFileSync(extract(join(folder, 'clip.acf'), 0, join(folder, 'clip.ogg')));
    server = await startRangeServer(folder);
});

after(() => server.close());

async function openStream(name = 'clip.acf', options) {
    const source = new HttpByteSource(`${server.url}/${name}`, options);
    const file = await AcfFile.open(source);
    const stream = new AcfBodyStream(source, file.profiles[0]);
    const failures = [];
    stream.onfailure = (error) => failures.push(error);
    await stream.load();
    return { stream, file, failures };
}

function bodyRequests(file, log = server.log) {
    const profile = file.profiles[0];
    return log.filter((e) => e.path === '/clip.acf' && e.range && e.range[0] >= profile.start && e.range[0] < profile.end)
        .map((e) => e.range[0] - profile.start);
}

// The body's requests as [first, last] offsets in the body.
function bodyRanges(file, log) {
    const profile = file.profiles[0];
    return log.filter((e) => e.path === '/clip.acf' && e.range && e.range[0] >= profile.start && e.range[0] < profile.end)
        .map((e) => [e.range[0] - profile.start, e.range[1] - profile.start]);
}

// Resolves once the stream's download loop has nothing to fetch: no request under way, and
// the loop asleep until the anchor moves or the decoder asks.
function idle(stream) {
    return waitUntil(() => stream.request === null && stream.wakeLoader !== null, 'the download to go idle');
}

// A stream that knows the body's seek index, as the player makes it.
async function windowedStream(url, options) {
    const source = new HttpByteSource(url);
    const file = await AcfFile.open(source);
    const profile = file.profiles[0];
    const entries = await file.seekIndex(profile);
    const map = new SeekMap(entries, profile.length, profile.duration);
    const stream = new AcfBodyStream(source, profile, { seekMap: map, entries, ...options });
    return { stream, file, map, entries };
}

describe('reading', () => {
    for (const size of [1, 4096, 32768, 100000]) {
        test(`reads of ${size} bytes give the deciphered body to its end`, async () => {
            const { stream } = await openStream();
            assert.equal(stream.length, plain.length);
            const pieces = [];
            while (!stream.eof) pieces.push(Buffer.from(await stream.read(size)));
            assert.deepEqual(Buffer.concat(pieces), plain);
            assert.equal((await stream.read(size)).byteLength, 0);
            stream.close();
        });
    }

    test('the duration is offered the way the decoder looks for it', async () => {
        const { stream, file } = await openStream();
        assert.equal(stream.headers['x-content-duration'], String(file.profiles[0].duration / 1000));
        stream.close();
    });
});

describe('seeking', () => {
    test('back into what has arrived, or a little ahead, needs no new request', async () => {
        const local = await startRangeServer(folder);
        try {
            const source = new HttpByteSource(`${local.url}/clip.acf`);
            const file = await AcfFile.open(source);
            const stream = new AcfBodyStream(source, file.profiles[0]);
            await stream.load();
            while (stream.offset < 50000) await stream.read(50000 - stream.offset);
            for (const position of [10, 49999, 60000]) {
                await stream.seek(position);
                assert.deepEqual(Buffer.from(await stream.read(100)), plain.subarray(position, position + 100));
            }
            // The download goes on in bounded requests, each where the one before ended, the
            // first where the first read of the file ended.
            const ranges = bodyRanges(file, local.log);
            assert.equal(ranges[0][0], FIRST_READ_BYTES - file.profiles[0].start);
            ranges.slice(1).forEach(([first], i) => assert.equal(first, ranges[i][1] + 1, JSON.stringify(ranges)));
            stream.close();
        } finally {
            await local.close();
        }
    });

    test('far ahead of what has arrived asks from there, and abort keeps the stream usable', async () => {
        const probe = await AcfFile.open(new HttpByteSource(`${server.url}/clip.acf`));
        const bodyStart = probe.profiles[0].start;
        // The first download crawls, so the end of the body is far ahead of it.
        const slow = await startRangeServer(folder, {
            throttle: (path, first) => (first === FIRST_READ_BYTES ? 4096 : 0),
        });
        try {
            const source = new HttpByteSource(`${slow.url}/clip.acf`);
            const file = await AcfFile.open(source);
            const stream = new AcfBodyStream(source, file.profiles[0]);
            await stream.load();
            await waitUntil(() => slow.log.some((e) => e.range?.[0] === FIRST_READ_BYTES), 'the body\'s first request');
            const target = plain.length - 1000;
            await stream.seek(target);
            const pending = stream.read(500);
            assert.deepEqual(Buffer.from(await pending), plain.subarray(target, target + 500));
            const started = slow.log.map((e) => e.range[0] - bodyStart).filter((at) => at >= 0);
            assert.deepEqual(started, [FIRST_READ_BYTES - bodyStart, target]);

            await stream.seek(0);
            const aborted = stream.read(plain.length);
            stream.abort();
            await assert.rejects(aborted, { name: 'AbortError' });
            assert.equal(stream.buffering, false);
            await stream.seek(0);
            assert.deepEqual(Buffer.from(await stream.read(64)), plain.subarray(0, 64));
            stream.close();
        } finally {
            await slow.close();
        }
    });
});

describe('the window ahead of the play position', () => {
    test('is fetched no further than its end, moves with the anchor, and releases what was read', async () => {
        const local = await startRangeServer(folder);
        try {
            const { stream, file, map } = await windowedStream(`${local.url}/clip.acf`,
                { ahead: 1, keepBehind: 4096 });
            await stream.load();
            await idle(stream);
            const firstEnd = map.offsetAt(1000);
            let ranges = bodyRanges(file, local.log);
            assert.ok(ranges.every(([, last]) => last < Math.max(firstEnd, SMALLEST_REQUEST)), JSON.stringify(ranges));

            stream.anchor = 2;
            await idle(stream);
            ranges = bodyRanges(file, local.log);
            const reached = Math.max(...ranges.map(([, last]) => last + 1));
            assert.ok(reached > firstEnd && reached <= map.offsetAt(3000), `${reached} for ${map.offsetAt(3000)}`);
            // Every request follows on from the one before: nothing is fetched twice.
            ranges.slice(1).forEach(([first], i) => assert.equal(first, ranges[i][1] + 1));

            const pieces = [];
            while (stream.offset < reached) pieces.push(Buffer.from(await stream.read(8192)));
            assert.deepEqual(Buffer.concat(pieces), plain.subarray(0, reached));
            const kept = stream.received - stream.first;
            assert.ok(stream.first > 0 && kept < reached, `kept ${stream.first} to ${stream.received}`);
            stream.close();
        } finally {
            await local.close();
        }
    });

    test('a stream that takes over later reads its headers, then only from the anchor\'s keyframe', async () => {
        const local = await startRangeServer(folder);
        try {
            const { stream, file, entries } = await windowedStream(`${local.url}/clip.acf`, { anchor: 3 });
            await stream.load();
            await stream.read(1024);
            const start = keyframeOffset(entries, 3000);
            await stream.seek(start);
            assert.deepEqual(Buffer.from(await stream.read(4096)), plain.subarray(start, start + 4096));
            await idle(stream);
            const ranges = bodyRanges(file, local.log);
            const before = ranges.filter(([first]) => first < start);
            assert.ok(before.every(([first, last]) => last - first < SMALLEST_REQUEST && last < start),
                `before the keyframe: ${JSON.stringify(before)}`);
            assert.ok(ranges.some(([first]) => first === start), JSON.stringify(ranges));
            stream.close();
        } finally {
            await local.close();
        }
    });

    test('keeps the body\'s first bytes as its head; a stream started from a head asks for none of them', async () => {
        const local = await startRangeServer(folder);
        try {
            const { stream: first } = await windowedStream(`${local.url}/clip.acf`);
            await first.load();
            while (first.offset < HEAD_BYTES + 1000) await first.read(HEAD_BYTES);
            assert.deepEqual(Buffer.from(first.head), plain.subarray(0, HEAD_BYTES));
            first.close();

            // The link looked fast a moment ago, so the hand-over keyframe lies within what a
            // running download "soon" brings; it is still fetched from there, not through the
            // bytes between the head and it, which would never be played.
            const estimator = new ThroughputEstimator();
            for (let i = 0; i < 4; ++i) estimator.sample(1e6, 10);
            const head = first.head.subarray(0, 8192);
            const before = local.log.length;
            const { stream, file, entries } = await windowedStream(`${local.url}/clip.acf`, { anchor: 3, head, estimator });
            await stream.load();
            assert.deepEqual(Buffer.from(await stream.read(8192)), plain.subarray(0, 8192));
            const start = keyframeOffset(entries, 3000);
            assert.ok(start > 8192 + SMALLEST_REQUEST, `the keyframe at ${start} lies beyond the head`);
            await stream.seek(start);
            assert.deepEqual(Buffer.from(await stream.read(4096)), plain.subarray(start, start + 4096));
            const ranges = bodyRanges(file, local.log.slice(before));
            assert.ok(ranges.length > 0 && ranges.every(([from]) => from >= start), JSON.stringify(ranges));
            stream.close();
        } finally {
            await local.close();
        }
    });

    test('requests last a few seconds at the estimated rate, and every answer is measured', async () => {
        const link = new PacedLink([{ at: 0, bitsPerSecond: 400000 }]);
        const paced = await startRangeServer(folder, { link });
        try {
            const estimator = new ThroughputEstimator();
            const { stream, file } = await windowedStream(`${paced.url}/clip.acf`, { estimator });
            const pieces = [];
            await stream.load();
            while (!stream.eof) pieces.push(Buffer.from(await stream.read(65536)));
            assert.deepEqual(Buffer.concat(pieces), plain);
            const estimate = estimator.estimate();
            assert.ok(estimate > 300000 && estimate < 480000, `estimate ${estimate}`);
            const ranges = bodyRanges(file, paced.log);
            // After the first, each request is sized to about four seconds at 400 kbit/s.
            for (const [first, last] of ranges.slice(1, -1)) {
                assert.ok(last - first + 1 <= 4 * 50000 * 1.3, `${first}-${last}`);
            }
            stream.close();
        } finally {
            await paced.close();
        }
    });

    test('giving up stops the request under way; resuming goes on from what arrived', async () => {
        const link = new PacedLink([{ at: 0, bitsPerSecond: 80000 }]);
        const paced = await startRangeServer(folder, { link });
        try {
            const { stream, file } = await windowedStream(`${paced.url}/clip.acf`);
            await stream.load();
            await waitUntil(() => stream.received > 4096, 'some of the body to arrive');
            stream.stopDownloading();
            // Given up: the request is gone and the loop sleeps with nothing it wants.
            await idle(stream);
            assert.equal(stream.wanted(), false);
            const received = stream.received;
            const requests = bodyRanges(file, paced.log);
            await waitUntil(() => paced.log.every((e) => e.ended), 'the server to see the request closed');
            assert.equal(stream.received, received, 'nothing arrives once given up');
            assert.equal(bodyRanges(file, paced.log).length, requests.length);
            assert.ok(paced.log.filter((e) => e.range).every((e) => e.done || e.sent < e.range[1] - e.range[0] + 1));
            stream.resumeDownloading();
            await waitUntil(() => bodyRanges(file, paced.log).length > requests.length, 'a request after resuming');
            assert.equal(bodyRanges(file, paced.log).at(-1)[0], received, 'the next request starts where the last one stopped');
            stream.close();
        } finally {
            await paced.close();
        }
    });

    test('a request left to finish arrives whole, and nothing is asked for after it', async () => {
        const link = new PacedLink([{ at: 0, bitsPerSecond: 800000 }]);
        const paced = await startRangeServer(folder, { link });
        try {
            const { stream, file } = await windowedStream(`${paced.url}/clip.acf`);
            await stream.load();
            await waitUntil(() => stream.inFlight > 0 && bodyRanges(file, paced.log).length > 0, 'the body\'s first request');
            const [[, last]] = bodyRanges(file, paced.log);
            assert.ok(stream.inFlight > 0 && stream.inFlight === last + 1 - stream.received, `${stream.inFlight} to come`);
            stream.stopDownloading({ finishRequest: true });
            await idle(stream);
            assert.equal(stream.received, last + 1, 'the request arrived to its end');
            assert.equal(stream.inFlight, 0);
            assert.equal(stream.wanted(), false, 'the loop sleeps with nothing it wants');
            assert.equal(bodyRanges(file, paced.log).length, 1, 'nothing more was asked for');
            stream.close();
        } finally {
            await paced.close();
        }
    });
});

describe('failures', () => {
    test('a body shorter than the header says is reported as cut short', async () => {
        // A file cut inside its body, behind a source that keeps believing the header.
        const whole = readFileSync(join(folder, 'clip.acf'));
        const source = new HttpByteSource(`${server.url}/clip.acf`);
        const file = await AcfFile.open(source);
        const profile = file.profiles[0];
        writeFileSync(join(folder, 'short.acf'), whole.subarray(0, profile.start + 20000));
        source.url = `${server.url}/short.acf`;
        source.prefix = null;
        const stream = new AcfBodyStream(source, profile);
        const failures = [];
        stream.onfailure = (error) => failures.push(error);
        await stream.load();
        // What did arrive is handed out; the read after it fails.
        let handed = 0;
        await assert.rejects(async () => {
            for (;;) handed += (await stream.read(plain.length)).byteLength;
        }, /cut short at byte 20000/);
        assert.equal(handed, 20000);
        assert.equal(failures.length, 1);
        assert.equal(failures[0].kind, 'damaged');
        stream.close();
    });

    test('a body that does not decipher to Ogg is refused when it loads', async () => {
        const whole = Buffer.from(readFileSync(join(folder, 'clip.acf')));
        const source = new HttpByteSource(`${server.url}/clip.acf`);
        const file = await AcfFile.open(source);
        whole.fill(0, file.profiles[0].start, file.profiles[0].start + 8);
        writeFileSync(join(folder, 'garbled.acf'), whole);
        source.url = `${server.url}/garbled.acf`;
        source.prefix = null;
        const stream = new AcfBodyStream(source, file.profiles[0]);
        await assert.rejects(stream.load(), /does not decipher to a video/);
        stream.close();
    });
});
