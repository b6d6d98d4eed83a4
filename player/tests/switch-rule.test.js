// The switching rule over recorded situations: the estimate, the latest sample and the buffer
// as a player on a changing link sees them, second by second.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
    HANDOVER_MARGIN_SECONDS, LEAD_SECONDS, RICH_BUFFER_SECONDS, SETTLE_SECONDS, STEP_DOWN_BELOW_SECONDS,
    STEP_UP_FROM_SECONDS, SwitchRule, TOO_HEAVY_SECONDS, UP_HOLD_SECONDS, arrivalPace, cannotArriveInTime,
    decodingStepDownPoint, handOverDue, planStepDown, profileRate, rateGoingUp, rateNow, reconsiderPending,
    stepDownPoint, stepUpBorneOut, tooHeavy, upwardHandOver,
} from '../src/switch-rule.js';

// The profiles of a file with all three, at the rates their bodies carry.
const Modem = { name: 'Modem', rate: 53300 };
const LoFi = { name: 'LoFi', rate: 299400 };
const HiFi = { name: 'HiFi', rate: 564900 };
const profiles = [HiFi, Modem, LoFi];

describe('one decision', () => {
    const k = 1000;
    const cases = [
        // [what, current, estimate, latest, bufferAhead, started, expected, fast, {arrivalPace, fresh}]
        ['nothing measured yet: stay', Modem, null, null, 0, false, Modem],
        ['before playback: the best the estimate carries, at once', Modem, 2000 * k, 2000 * k, 1, false, HiFi],
        ['before playback on 56k: Modem', Modem, 56 * k, 56 * k, 1, false, Modem],
        ['before playback on 400k: LoFi', Modem, 400 * k, 400 * k, 1, false, LoFi],
        ['low buffer and too slow: down to what fits', HiFi, 400 * k, 400 * k, 5, true, LoFi],
        ['low buffer, the latest sample shows the drop first', HiFi, 900 * k, 60 * k, 5, true, Modem],
        ['too slow but the buffer rides it out', HiFi, 350 * k, 60 * k, STEP_DOWN_BELOW_SECONDS + 1, true, HiFi],
        ['low buffer but the link carries it', HiFi, 800 * k, 700 * k, 2, true, HiFi],
        ['just stepped up: the slow average still lags, the fast one and the link carry it', HiFi, 400 * k, 2000 * k, 3, true, HiFi, 900 * k],
        ['already lowest', Modem, 20 * k, 20 * k, 0, true, Modem],
        ['fast link but the hold has not passed', Modem, 2000 * k, 2000 * k, 20, true, Modem],
        ['everything arrived: Infinity is a healthy buffer, not a low one', HiFi, 100 * k, 100 * k, Infinity, true, HiFi],
        ['readings too low for the profile, but it arrives faster than it plays', HiFi, 500 * k, 500 * k, 5, true, HiFi, null, { arrivalPace: 1.3 }],
        ['readings too low, and it arrives slower than it plays: down', HiFi, 500 * k, 500 * k, 5, true, LoFi, null, { arrivalPace: 0.8 }],
        ['readings too low for a profile just begun: its pace is waited for', HiFi, 500 * k, 500 * k, 2, true, HiFi, null, { fresh: true }],
        ['a sudden fall steps down however it arrived until then', HiFi, 900 * k, 60 * k, 5, true, Modem, null, { arrivalPace: 1.3 }],
        ['a sudden fall steps down from a profile just begun', HiFi, 900 * k, 60 * k, 2, true, Modem, null, { fresh: true }],
    ];
    for (const [what, current, estimate, latest, bufferAhead, started, expected, fast = null, arrival = {}] of cases) {
        test(what, () => {
            const rule = new SwitchRule(profiles);
            const situation = { now: 100, current, estimate, fast, latest, bufferAhead, started, ...arrival };
            assert.equal(rule.decide(situation).name, expected.name);
        });
    }

    test('the lowest profile is the one to start on', () => {
        assert.equal(new SwitchRule(profiles).lowest, Modem);
    });
});

// Runs the rule once a second over a recorded sequence of [estimate, fast, latest, buffer]
// and carries out what it says; returns the profile of each second.
function replay(rule, start, seconds) {
    let current = start;
    return seconds.map(([estimate, fast, latest, bufferAhead], now) => {
        const next = rule.decide({ now, current, estimate, fast, latest, bufferAhead, started: true });
        if (next !== current) {
            rule.switched(now);
            current = next;
        }
        return current.name;
    });
}

describe('a profile\'s arrival pace', () => {
    const cases = [
        // [what, samples as [at, arrived], expected]
        ['nothing sampled', [], null],
        ['the samples span less than the window', [[10, 2], [11, 3], [12, 4]], null],
        ['faster than it plays', [[10, 2], [11, 3], [12, 5], [14, 8]], 1.5],
        ['slower than it plays', [[10, 6], [11.5, 6], [14, 8]], 0.5],
    ];
    for (const [what, samples, expected] of cases) {
        test(what, () => assert.equal(arrivalPace(samples.map(([at, arrived]) => ({ at, arrived }))), expected));
    }
});

describe('over time', () => {
    test('up only after the estimate has held for a while, then not again until settled', () => {
        const rule = new SwitchRule(profiles);
        // LoFi carries 400k well; after the step the estimate rises to carry HiFi.
        const seconds = [
            ...Array(6).fill([400000, 400000, 400000, 10]),
            ...Array(10).fill([1e6, 1e6, 1e6, 10]),
        ];
        const played = replay(rule, Modem, seconds);
        const firstLoFi = played.indexOf('LoFi');
        const firstHiFi = played.indexOf('HiFi');
        assert.equal(firstLoFi, UP_HOLD_SECONDS, played.join());
        assert.ok(firstHiFi >= firstLoFi + SETTLE_SECONDS, played.join());
        assert.ok(firstHiFi <= 6 + UP_HOLD_SECONDS + 1, played.join());
    });

    test('a dip shorter than the hold does not count towards it', () => {
        const rule = new SwitchRule(profiles);
        const seconds = [];
        for (let i = 0; i < 12; ++i) seconds.push(i % 2 ? [60000, 60000, 60000, 10] : [1e6, 1e6, 1e6, 10]);
        assert.deepEqual(new Set(replay(rule, Modem, seconds)), new Set(['Modem']));
    });

    test('with a rich buffer the fast average may start a step up the slow one still holds back', () => {
        const seconds = Array(5).fill([200000, 800000, 2e6, RICH_BUFFER_SECONDS + 5]);
        assert.equal(replay(new SwitchRule(profiles), Modem, seconds).at(-1), 'HiFi');
        const thin = Array(5).fill([200000, 800000, 2e6, RICH_BUFFER_SECONDS - 5]);
        assert.equal(replay(new SwitchRule(profiles), Modem, thin).at(-1), 'Modem');
    });

    test('2 Mbit/s dropping to 64 kbit/s: HiFi goes to Modem once the buffer runs low, not before', () => {
        // The buffer drains by about a second a second after the drop at 0.
        const seconds = [];
        for (let t = 0; t < 20; ++t) {
            const latest = 64000;
            const estimate = Math.max(64000, 2e6 * 0.5 ** (t / 2));
            seconds.push([estimate, estimate, latest, 20 - t]);
        }
        const played = replay(new SwitchRule(profiles), HiFi, seconds);
        assert.equal(played.at(-1), 'Modem', played.join());
        assert.ok(!played.includes('LoFi'), played.join());
        assert.equal(played.indexOf('Modem'), 20 - STEP_DOWN_BELOW_SECONDS + 1, played.join());
    });
});

// Keyframe times (seconds) of the 150 s benchmark clip's profiles.
const every = (seconds) => Array.from({ length: Math.floor(150 / seconds) + 1 }, (_, i) => Math.round(i * seconds * 1000) / 1000);
const keyframes = { Modem: every(6.4), LoFi: every(2.909), HiFi: every(2.56) };

describe('where a step down takes over', () => {
    const cases = [
        // [what, position, arrivedUntil, expected]
        ['the latest keyframe the buffer holds, not the first after the position', 8, 30, 25.6],
        ['one the buffer ends too close behind is not taken', 8, 25.6 + HANDOVER_MARGIN_SECONDS / 2, 19.2],
        ['none closer than the lead to the position', 19.2 - LEAD_SECONDS / 2, 25, 25.6],
        ['the buffer too short to hold one: the first past the lead, where it runs out', 8, 12, 12.8],
        ['no keyframe left ahead', 148, 150, null],
    ];
    for (const [what, position, arrivedUntil, expected] of cases) {
        test(what, () => assert.equal(stepDownPoint(keyframes.Modem, position, arrivedUntil), expected));
    }
});

describe('the request under way on a step down', () => {
    const cases = [
        // [what, arrivedUntil, remainingBytes, rate, giveUp]
        ['the hand-over lies within what arrived: the rest is never played', 20, 8000, 2e6, true],
        ['beyond the buffer, arriving in time: it finishes', 9.5, 8000, 64000, false],
        ['beyond the buffer, too slow to arrive before it runs out', 9.5, 200000, 64000, true],
        ['nothing under way', 20, 0, 64000, false],
    ];
    for (const [what, arrivedUntil, remainingBytes, rate, giveUp] of cases) {
        test(what, () => {
            const plan = planStepDown({ keyframes: keyframes.Modem, position: 8, arrivedUntil, remainingBytes, rate });
            assert.equal(plan.giveUp, giveUp);
        });
    }

    test('cannot arrive in time: its bytes at the rate now against the buffer ahead', () => {
        assert.equal(cannotArriveInTime({ remainingBytes: 80000, rate: 64000, bufferAhead: 9 }), true);
        assert.equal(cannotArriveInTime({ remainingBytes: 80000, rate: 64000, bufferAhead: 11 }), false);
        assert.equal(cannotArriveInTime({ remainingBytes: 1, rate: null, bufferAhead: 11 }), true);
    });
});

// Runs what the player does every quarter second over a recorded view of the link and the
// buffer while HiFi plays: asks the rule, and while a step down waits to take over, asks whether
// the link now wants a lower one still. Each reading: [position, arrivedUntil (of HiFi),
// estimate, fast, latest, bytes of HiFi's request under way still to come]. Returns the steps
// planned, with the position each was decided at.
function replayDrop(readings) {
    const rule = new SwitchRule(profiles);
    let pending = null;
    const steps = [];
    readings.forEach(([position, arrivedUntil, estimate, fast, latest, remainingBytes], i) => {
        const situation = { now: i / 4, estimate, fast, latest, bufferAhead: arrivedUntil - position, started: true };
        const target = pending
            ? rule.lower({ ...situation, current: pending.profile })
            : rule.decide({ ...situation, current: HiFi });
        if (!target || target === HiFi) return;
        rule.switched(situation.now);
        // A request given up stays given up.
        const inFlight = steps.some((s) => s.giveUp) ? 0 : remainingBytes;
        const plan = planStepDown({
            keyframes: keyframes[target.name], position, arrivedUntil, remainingBytes: inFlight, rate: rateNow(situation),
        });
        pending = { profile: target, decidedAt: position, ...plan };
        steps.push(pending);
    });
    return steps.map(({ profile, decidedAt, at, giveUp }) => ({ profile: profile.name, decidedAt, at, giveUp }));
}

describe('2 Mbit/s dropping to 64 kbit/s, as recorded in the browsers', () => {
    const k = 1000;
    // Readings as the page took them: [position, arrivedUntil, estimate, fast, latest (kbit/s),
    // bytes of HiFi that had arrived], with where HiFi's request under way ends.
    const recorded = [
        {
            what: 'the buffer runs low after the drop: Modem from the buffer\'s last keyframe, the request given up',
            // Chromium: HiFi arrived until 19.74 s, its 460 KB request crawling at 64 kbit/s.
            requestEnd: 2008060,
            readings: [
                [6.28, 19.74, 2027, 2027, 2036, 1536643],
                [6.53, 19.74, 2027, 2027, 177, 1538043],
                [6.78, 19.74, 1267, 1267, 100, 1540843],
                [7.03, 19.74, 1267, 1267, 100, 1542243],
                [7.28, 19.74, 1267, 1267, 100, 1543643],
                [7.54, 19.74, 1267, 1267, 62, 1546443],
                [7.78, 19.74, 1267, 1267, 62, 1547843],
                [8.03, 19.74, 1267, 1267, 62, 1549243],
            ],
            steps: [{ profile: 'Modem', decidedAt: 7.78, at: 19.2, giveUp: true }],
        },
        {
            what: 'the first reading after the drop still holds the old rate: straight to Modem, not LoFi',
            // Firefox: the reading that shows the drop holds a fraction of a second at 2 Mbit/s
            // and says 420 kbit/s, which LoFi would fit; the link carries 64 kbit/s. Modem takes
            // over at 12.8 s, its last keyframe before HiFi's data ends, not at 6.4 s (behind the
            // position) nor at 19.2 s (past the buffer); the rest of HiFi's request would bring
            // only bytes never played.
            requestEnd: 1513553,
            readings: [
                [7.13, 17.92, 2052, 2052, 2007, 1363893],
                [7.37, 17.92, 1793, 1793, 420, 1366693],
                [7.63, 17.92, 1793, 1793, 420, 1368093],
                [7.88, 17.92, 1793, 1793, 420, 1368093],
                [8.13, 17.92, 1793, 1793, 420, 1369493],
                [8.38, 17.92, 1793, 1793, 194, 1370893],
            ],
            steps: [{ profile: 'Modem', decidedAt: 7.37, at: 12.8, giveUp: true }],
        },
    ];
    for (const { what, requestEnd, readings, steps } of recorded) {
        test(what, () => {
            const scaled = readings.map(([position, arrivedUntil, estimate, fast, latest, received]) => [
                position, arrivedUntil, estimate * k, fast * k, latest * k, requestEnd - received]);
            assert.deepEqual(replayDrop(scaled), steps);
        });
    }

    test('a step chosen before the link has shown all of its fall goes further down while it waits', () => {
        const readings = [
            [7, 17.92, 900 * k, 700 * k, 420 * k, 100000],
            [7.25, 17.92, 800 * k, 600 * k, 380 * k, 90000],
            [7.5, 17.92, 700 * k, 500 * k, 150 * k, 90000],
        ];
        assert.deepEqual(replayDrop(readings), [
            { profile: 'LoFi', decidedAt: 7, at: 14.545, giveUp: true },
            { profile: 'Modem', decidedAt: 7.5, at: 12.8, giveUp: false },
        ]);
    });
});

// A seek index as the encoder writes it for a profile of rate bits per second: a video keyframe
// every interval seconds, each with the sound page just before it, after headers of head bytes.
function seekIndex({ rate, interval, seconds = 150, head = 8000 }) {
    const entries = [];
    for (let t = 0; t <= seconds; t += interval) {
        const offset = head + Math.round((t * rate) / 8);
        if (t > 0) entries.push({ offset: offset - 900, serial: 2, position: 0, time: Math.round(t * 1000) - 40 });
        entries.push({ offset, serial: 1, position: 0, time: Math.round(t * 1000) });
    }
    return { entries, length: head + Math.round((seconds * rate) / 8), duration: seconds * 1000 };
}

describe('where a step up takes over', () => {
    const hifi = seekIndex({ rate: HiFi.rate, interval: 2.56 });
    const cases = [
        // [what, position, arrivedUntil, readings, expected]
        ['a fast link: the first keyframe whose start can be fetched twice over before it', 10, 40,
            { estimate: 2e6 }, 12.8],
        ['a link that only just carries it: a later keyframe, with time to fetch its start', 10, 40,
            { estimate: 700000 }, 15.36],
        ['the fastest recent view of a rising link times the lead', 10, 40,
            { estimate: 300000, fast: 700000, latest: 2e6 }, 12.8],
        ['the buffer holds no keyframe far enough ahead: not now', 10, 12, { estimate: 2e6 }, null],
        ['a keyframe the buffer ends too close behind is not taken', 10, 12.8 + HANDOVER_MARGIN_SECONDS / 2,
            { estimate: 2e6 }, null],
        ['nothing measured: timed on the profile\'s own rate', 10, 40, {}, 17.92],
    ];
    for (const [what, position, arrivedUntil, readings, expected] of cases) {
        test(what, () => {
            const rate = rateGoingUp(readings, HiFi.rate);
            assert.equal(upwardHandOver({ ...hifi, position, arrivedUntil, rate }), expected);
        });
    }
});

describe('the step-up trial and the hand-over', () => {
    test('a step up is kept only when the new profile\'s own transfer carries it', () => {
        const cases = [[null, true], [HiFi.rate, true], [HiFi.rate * 0.9, false], [2e6, true]];
        for (const [fast, kept] of cases) assert.equal(stepUpBorneOut({ fast, targetRate: HiFi.rate }), kept, `${fast}`);
    });

    const cases = [
        // [what, facts, due, onTime]
        ['the viewer chose it: at once', { immediate: true, position: 3, takeover: 9 }, true, false],
        ['its keyframe reached with the picture running: on time', { position: 8.99, takeover: 9 }, true, true],
        ['not yet at its keyframe', { position: 8.5, takeover: 9 }, false, false],
        ['reached during a stall: due, not on time', { position: 9, takeover: 9, stalled: true }, true, false],
        ['the playing profile ran out of what it fetched and gets no more: early',
            { position: 7, takeover: 9, stalled: true, playingRetired: true, everPlayed: true }, true, false],
        ['stalled, but the playing profile still downloads: wait for the keyframe',
            { position: 7, takeover: 9, stalled: true, playingRetired: false, everPlayed: true }, false, false],
    ];
    for (const [what, facts, due, onTime] of cases) {
        test(what, () => {
            assert.deepEqual(handOverDue({ immediate: false, stalled: false, playingRetired: false, everPlayed: true, ...facts }),
                { due, onTime });
        });
    }
});

describe('a step waiting to take over, as the link changes', () => {
    const sorted = [Modem, LoFi, HiFi];
    const k = 1000;
    const cases = [
        // [what, playing, pending, readings, bufferAhead, expected]
        ['the link still carries the step up: kept', LoFi, HiFi, [900 * k, 900 * k, 900 * k], 6, 'keep'],
        ['the link fell under the step up, LoFi fits: cancelled, LoFi plays on', LoFi, HiFi, [400 * k, 400 * k, 400 * k], 6, 'cancel'],
        ['a step down to LoFi, then the link shows 64 kbit/s: Modem', HiFi, LoFi, [700 * k, 500 * k, 150 * k], 10, 'Modem'],
        ['a step down whose buffer is still long: kept', HiFi, LoFi, [100 * k, 100 * k, 100 * k], STEP_DOWN_BELOW_SECONDS + 1, 'keep'],
    ];
    for (const [what, playing, pending, [estimate, fast, latest], bufferAhead, expected] of cases) {
        test(what, () => {
            const decision = reconsiderPending(sorted, { playing, pending, estimate, fast, latest, bufferAhead });
            assert.equal(decision.action === 'lower' ? decision.profile.name : decision.action, expected);
        });
    }

    test('a step the viewer chose, or one before playback, is never reconsidered', () => {
        for (const extra of [{ pinned: HiFi }, { immediate: true }]) {
            const decision = reconsiderPending(sorted, {
                playing: Modem, pending: HiFi, estimate: 20 * k, fast: 20 * k, latest: 20 * k, bufferAhead: 1, ...extra,
            });
            assert.equal(decision.action, 'keep');
        }
    });
});

describe('a profile\'s rate', () => {
    test('what its body carries, or the header\'s required rate when that is more', () => {
        assert.equal(profileRate({ length: 750000, duration: 10000, requiredBitrate: 500000 }), 600000);
        assert.equal(profileRate({ length: 500000, duration: 10000, requiredBitrate: 500000 }), 500000);
        assert.equal(profileRate({ length: 500000, duration: 0, requiredBitrate: undefined }), 0);
    });
});

test('a buffer between the two bounds allows a step either way, as the link decides', () => {
    assert.ok(STEP_UP_FROM_SECONDS < STEP_DOWN_BELOW_SECONDS);
    const between = (STEP_UP_FROM_SECONDS + STEP_DOWN_BELOW_SECONDS) / 2;
    const down = new SwitchRule(profiles).decide({
        now: 100, current: HiFi, estimate: 100000, fast: 100000, latest: 100000, bufferAhead: between, started: true,
    });
    assert.equal(down.name, 'Modem');
    const rule = new SwitchRule(profiles);
    let up;
    for (let now = 100; now <= 100 + UP_HOLD_SECONDS; ++now) {
        up = rule.decide({ now, current: Modem, estimate: 2e6, fast: 2e6, latest: 2e6, bufferAhead: between, started: true });
    }
    assert.equal(up.name, 'HiFi');
});

describe('a decoder that falls behind', () => {
    // A decoder's counters once a second: [processed, dropped] since it began, at 25 pictures a
    // second, with dropped pictures per second as given.
    const counters = (droppedPerSecond) => {
        let processed = 0;
        let dropped = 0;
        return droppedPerSecond.map((d, at) => {
            processed += 25;
            dropped += d;
            return { at, processed, dropped };
        });
    };
    const cases = [
        ['every picture drawn', counters([0, 0, 0, 0, 0, 0]), false],
        ['a burst of drops a while ago, none in the last seconds', counters([20, 20, 0, 0, 0, 0, 0]), false],
        ['a fifth dropped, second after second: too heavy', counters([5, 5, 5, 5, 5, 5]), true],
        ['a tenth dropped: it keeps up well enough', counters([2, 3, 2, 3, 2, 3]), false],
        ['too few pictures yet to judge', counters([10]), false],
        ['nothing recorded', [], false],
    ];
    for (const [what, samples, heavy] of cases) {
        test(what, () => assert.equal(tooHeavy(samples), heavy));
    }

    test('a profile found too heavy is left at once, for the best one below, and not climbed back to', () => {
        const rule = new SwitchRule(profiles);
        const heavy = [HiFi.rate];
        const step = (now, current) => rule.decide({
            now, current, estimate: 2e6, fast: 2e6, latest: 2e6, bufferAhead: 40, started: true, heavy,
        });
        assert.equal(step(100, HiFi).name, 'LoFi');
        rule.switched(100);
        // A link that carries HiFi five times over, a full buffer, minutes of it.
        for (let now = 101; now < 100 + TOO_HEAVY_SECONDS; now += 10) assert.equal(step(now, LoFi).name, 'LoFi', `at ${now}`);
        // Once the profile is no longer held to be too heavy, the link decides again.
        let up;
        for (let now = 400; now < 410; ++now) {
            up = rule.decide({ now, current: LoFi, estimate: 2e6, fast: 2e6, latest: 2e6, bufferAhead: 40, started: true });
        }
        assert.equal(up.name, 'HiFi');
    });

    test('before playback, the profile chosen for the link is one the device decodes', () => {
        const rule = new SwitchRule(profiles);
        const chosen = rule.decide({ now: 1, current: Modem, estimate: 2e6, bufferAhead: 1, started: false, heavy: [LoFi.rate] });
        assert.equal(chosen.name, 'Modem');
    });

    test('its step down takes over at the first keyframe past the lead, not at the end of the buffer', () => {
        assert.equal(decodingStepDownPoint(keyframes.LoFi, 20), 23.272);
        assert.equal(decodingStepDownPoint(keyframes.LoFi, 149.5), null);
    });
});
