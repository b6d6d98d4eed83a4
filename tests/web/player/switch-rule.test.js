// The switching rule over recorded situations: the estimate, the latest sample and the buffer
// as a player on a changing link sees them, second by second.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
    LOW_BUFFER_SECONDS, RICH_BUFFER_SECONDS, SETTLE_SECONDS, SwitchRule, UP_HOLD_SECONDS,
} from '../../../web/player/switch-rule.js';

// The profiles of a file with all three, at the rates their bodies carry.
const Modem = { name: 'Modem', rate: 53300 };
const LoFi = { name: 'LoFi', rate: 299400 };
const HiFi = { name: 'HiFi', rate: 564900 };
const profiles = [HiFi, Modem, LoFi];

describe('one decision', () => {
    const k = 1000;
    const cases = [
        // [what, current, estimate, latest, bufferAhead, started, expected, fast]
        ['nothing measured yet: stay', Modem, null, null, 0, false, Modem],
        ['before playback: the best the estimate carries, at once', Modem, 2000 * k, 2000 * k, 1, false, HiFi],
        ['before playback on 56k: Modem', Modem, 56 * k, 56 * k, 1, false, Modem],
        ['before playback on 400k: LoFi', Modem, 400 * k, 400 * k, 1, false, LoFi],
        ['low buffer and too slow: down to what fits', HiFi, 400 * k, 400 * k, 5, true, LoFi],
        ['low buffer, the latest sample shows the drop first', HiFi, 900 * k, 60 * k, 5, true, Modem],
        ['too slow but the buffer rides it out', HiFi, 350 * k, 60 * k, LOW_BUFFER_SECONDS + 1, true, HiFi],
        ['low buffer but the link carries it', HiFi, 800 * k, 700 * k, 2, true, HiFi],
        ['just stepped up: the slow average still lags, the fast one and the link carry it', HiFi, 400 * k, 2000 * k, 3, true, HiFi, 900 * k],
        ['already lowest', Modem, 20 * k, 20 * k, 0, true, Modem],
        ['fast link but the hold has not passed', Modem, 2000 * k, 2000 * k, 20, true, Modem],
        ['everything arrived: Infinity is a healthy buffer, not a low one', HiFi, 100 * k, 100 * k, Infinity, true, HiFi],
    ];
    for (const [what, current, estimate, latest, bufferAhead, started, expected, fast = null] of cases) {
        test(what, () => {
            const rule = new SwitchRule(profiles);
            assert.equal(rule.decide({ now: 100, current, estimate, fast, latest, bufferAhead, started }).name, expected.name);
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
        assert.equal(played.indexOf('Modem'), 20 - LOW_BUFFER_SECONDS + 1, played.join());
    });
});
