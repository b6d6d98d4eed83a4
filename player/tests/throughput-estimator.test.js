// The throughput estimate, fed with the arrivals a paced link produces: pieces of a packet at
// the link's rate, an answer's headers a round trip after its request, and the page now and
// then too busy to read, so that what arrived meanwhile comes in one piece.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
    SAMPLE_BYTES, ThroughputEstimator, TransferMeter, TRUSTED_BYTES,
} from '../src/throughput-estimator.js';

const PACKET = 1400;

// The arrivals of one answer of bytes over a link whose rate (bits per second) follows
// rateAt(seconds), from time start (ms): [{bytes, at}] plus the answer's own start.
function arrivals({ bytes, start = 0, rateAt, busy = [] }) {
    const pieces = [];
    let at = start;
    let left = bytes;
    while (left > 0) {
        const size = Math.min(PACKET, left);
        at += (1000 * 8 * size) / rateAt(at / 1000);
        left -= size;
        pieces.push({ bytes: size, at });
    }
    // While the page is busy nothing is read; then all that came is read at once.
    const read = [];
    for (const piece of pieces) {
        const stall = busy.find(([from, to]) => piece.at >= from && piece.at < to);
        const at = stall ? stall[1] : piece.at;
        const last = read.at(-1);
        if (last && last.at === at) last.bytes += piece.bytes;
        else read.push({ bytes: piece.bytes, at });
    }
    return { start, pieces: read, end: at };
}

function measure(estimator, answer) {
    const meter = new TransferMeter(estimator);
    meter.begin(answer.start);
    for (const piece of answer.pieces) meter.arrived(piece.bytes, piece.at);
    meter.end(answer.end);
}

// Answers of size bytes one after another, a round trip apart, until until ms; returns the
// estimate after each answer with the time it ended.
function run(estimator, { size, rateAt, until, roundTrip = 100, busy = [] }) {
    const trace = [];
    for (let start = roundTrip; start < until;) {
        const answer = arrivals({ bytes: size, start, rateAt, busy });
        measure(estimator, answer);
        trace.push({ at: answer.end, estimate: estimator.estimate(), latest: estimator.latest() });
        start = answer.end + roundTrip;
    }
    return trace;
}

const steady = (bitsPerSecond) => () => bitsPerSecond;
const step = (before, after, atSeconds) => (seconds) => (seconds < atSeconds ? before : after);

describe('the estimate', () => {
    const links = [
        ['56 kbit/s', 56000, 64 * 1024],
        ['300 kbit/s', 300000, 128 * 1024],
        ['2 Mbit/s', 2e6, 512 * 1024],
    ];
    for (const [name, rate, size] of links) {
        test(`on a steady ${name} link it settles within 10 % of the rate`, () => {
            const trace = run(new ThroughputEstimator(), { size, rateAt: steady(rate), until: 30000 });
            const last = trace.at(-1).estimate;
            assert.ok(Math.abs(last - rate) / rate < 0.1, `${last} for ${rate}`);
        });
    }

    test('nothing is estimated before enough has been measured, and too small a sample counts not', () => {
        const estimator = new ThroughputEstimator();
        assert.equal(estimator.estimate(), null);
        assert.equal(estimator.sample(SAMPLE_BYTES - 1, 10), false);
        assert.equal(estimator.estimate(), null);
        assert.equal(estimator.sample(SAMPLE_BYTES, 100), true);
        assert.equal(estimator.estimate(), null, `${SAMPLE_BYTES} of ${TRUSTED_BYTES} bytes measured`);
        while (estimator.measuredBytes < TRUSTED_BYTES) estimator.sample(SAMPLE_BYTES, 100);
        assert.ok(Math.abs(estimator.estimate() - (8 * SAMPLE_BYTES) / 0.1) < 1);
    });

    test('a drop from 2 Mbit/s to 64 kbit/s shows within seconds, first in the latest sample', () => {
        const trace = run(new ThroughputEstimator(), {
            size: 64 * 1024, rateAt: step(2e6, 64000, 10), until: 40000,
        });
        const after = trace.filter((t) => t.at > 10000);
        const latestLow = after.find((t) => t.latest < 100000);
        const estimateLow = after.find((t) => t.estimate < 560000);
        assert.ok(latestLow && latestLow.at < 15000, `latest sample low at ${latestLow?.at}`);
        assert.ok(estimateLow && estimateLow.at < 18000, `estimate below HiFi at ${estimateLow?.at}`);
        assert.ok(latestLow.at <= estimateLow.at);
        assert.ok(trace.at(-1).estimate < 80000, `${trace.at(-1).estimate}`);
    });

    test('a rise is believed only once it has lasted: one fast answer does not lift it', () => {
        const estimator = new ThroughputEstimator();
        run(estimator, { size: 32 * 1024, rateAt: steady(64000), until: 30000 });
        const burst = arrivals({ bytes: 64 * 1024, start: 31000, rateAt: steady(2e6) });
        measure(estimator, burst);
        assert.ok(estimator.estimate() < 300000, `one burst gave ${estimator.estimate()}`);
        assert.ok(estimator.fastEstimate() > estimator.estimate(), 'the fast average moves first');
        const trace = run(estimator, { size: 256 * 1024, rateAt: steady(2e6), until: 15000 });
        assert.ok(trace.at(-1).estimate > 1.5e6, `after 15 s ${trace.at(-1).estimate}`);
    });
});

describe('cutting answers into samples', () => {
    test('within an answer, the latest rate shows a drop a second or two after it', () => {
        const estimator = new ThroughputEstimator();
        run(estimator, { size: 256 * 1024, rateAt: steady(2e6), until: 5000 });
        const answer = arrivals({ bytes: 512 * 1024, start: 6000, rateAt: step(2e6, 64000, 6.5) });
        const meter = new TransferMeter(estimator);
        meter.begin(answer.start);
        let seen = null;
        for (const piece of answer.pieces) {
            meter.arrived(piece.bytes, piece.at);
            if (seen === null && estimator.latest() < 100000) seen = piece.at;
        }
        assert.ok(seen !== null && seen - 6500 <= 2000, `the drop at 6500 ms showed at ${seen}`);
    });

    test('the round trip before an answer is not counted as transfer time', () => {
        for (const roundTrip of [0, 100, 600]) {
            const trace = run(new ThroughputEstimator(), { size: 24 * 1024, rateAt: steady(300000), until: 20000, roundTrip });
            const last = trace.at(-1).estimate;
            assert.ok(Math.abs(last - 300000) / 300000 < 0.1, `${last} with a ${roundTrip} ms round trip`);
        }
    });

    test('a page too busy to read for a second still measures the link, not its own reading', () => {
        const busy = [[3000, 4000], [9000, 10500], [15000, 15800]];
        const trace = run(new ThroughputEstimator(), { size: 128 * 1024, rateAt: steady(300000), until: 20000, busy });
        for (const t of trace.filter((x) => x.estimate !== null)) {
            assert.ok(Math.abs(t.estimate - 300000) / 300000 < 0.25, `${t.estimate} at ${t.at}`);
        }
    });

    test('an answer that arrives in one piece is one sample from the start of the answer', () => {
        const estimator = new ThroughputEstimator();
        const meter = new TransferMeter(estimator);
        meter.begin(1000);
        meter.arrived(128 * 1024, 1001);
        meter.end(1001);
        assert.equal(estimator.samples, 1);
        assert.ok(estimator.estimate() > 50e6, `${estimator.estimate()}`);
    });

    test('a long answer is cut into samples of a quarter second or more', () => {
        const estimator = new ThroughputEstimator();
        measure(estimator, arrivals({ bytes: 1024 * 1024, start: 0, rateAt: steady(2e6) }));
        // 1 MiB at 2 Mbit/s lasts about 4.2 s.
        assert.ok(estimator.samples >= 12 && estimator.samples <= 17, `${estimator.samples} samples`);
    });
});

describe('a page too busy to read', () => {
    // 2 Mbit/s, but from 10 s on the page is busy decoding for 400 ms of every second; unread,
    // the bytes back up and the server stops sending until the page reads again, when it finds
    // them waiting. waits: whether the reads' waits are known.
    function heldUp(waits) {
        const pieces = [];
        let lastRead = 100;
        for (let at = 100, left = 6e6; left > 0;) {
            const busy = at >= 10000 && at % 1000 < 400;
            if (busy) {
                at += 400 - (at % 1000);
                continue;
            }
            at += (1000 * 8 * PACKET) / 2e6;
            left -= PACKET;
            // After a busy stretch the first read finds its bytes there; others wait for them.
            const waited = at - lastRead > 100 ? 0 : at - lastRead;
            pieces.push({ bytes: PACKET, at, waited: waits ? waited : null });
            lastRead = at;
        }
        const estimator = new ThroughputEstimator();
        const meter = new TransferMeter(estimator);
        meter.begin(100);
        let before = null;
        for (const piece of pieces) {
            meter.arrived(piece.bytes, piece.at, piece.waited);
            if (before === null && piece.at >= 10000) before = estimator.estimate();
        }
        meter.end(pieces.at(-1).at);
        return { before, after: estimator.estimate() };
    }

    test('the link\'s rate stands while the page, not the link, sets the pace', () => {
        const { before, after } = heldUp(true);
        assert.ok(Math.abs(before - 2e6) < 0.1 * 2e6, `before: ${before}`);
        assert.ok(after >= before * 0.95, `${before} before the page got busy, ${after} after`);
    });

    test('taken as the link\'s, the held-up transfer would read far slower', () => {
        const { after } = heldUp(false);
        assert.ok(after < 1.5e6, `${after}`);
    });

    test('a held-up stretch faster than the estimate still raises it', () => {
        const estimator = new ThroughputEstimator();
        for (let i = 0; i < 4; ++i) estimator.sample(64000, 1000);
        const low = estimator.estimate();
        estimator.sample(64000, 100, { lowerBound: true });
        assert.ok(estimator.estimate() > low);
        const high = estimator.estimate();
        estimator.sample(64000, 5000, { lowerBound: true });
        assert.equal(estimator.estimate(), high);
    });
});
