// The playback clock's decision at one tick, over the situations a page meets: a pause, a
// decoder that runs dry, a stall that ends only once enough has arrived, a profile that is
// getting ready to take over.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
    HANDOVER_BUFFER_SECONDS, PlaybackClock, RESUME_BUFFER_SECONDS, START_BUFFER_SECONDS, clockAction, damageAhead,
    FASTEST_START_SECONDS, LONGEST_START_SECONDS, decoderStarving, handOverNeed, skipTarget, stallNeed, startNeed,
} from '../src/playback-clock.js';

// Playing along with data in hand.
const playing = {
    wanted: true, ended: false, waitForSwitch: false, handOverWaiting: false, stalled: false, ahead: 10,
    resumeNeed: START_BUFFER_SECONDS, complete: false, running: true, starving: false, decoderEnded: false,
};

describe('one tick of the clock', () => {
    const cases = [
        ['plays on with data in hand', {}, 'run'],
        ['the viewer paused: held, not stalled', { wanted: false }, 'hold'],
        ['it ended: held', { ended: true }, 'hold'],
        ['the decoder ran dry: a stall begins', { starving: true }, 'starve'],
        ['stalled with less than the need ahead: waits', { stalled: true, running: false, ahead: 1.9 }, 'wait'],
        ['stalled, the need has arrived: resumes', { stalled: true, running: false, ahead: 2 }, 'resume'],
        ['stalled, the rest of the body is all there: resumes whatever is ahead',
            { stalled: true, running: false, ahead: 0.1, complete: true }, 'resume'],
        ['the viewer\'s profile is getting ready: the picture stands', { waitForSwitch: true }, 'wait'],
        ['the hand-over is due but its profile is not ready: the picture stands', { handOverWaiting: true }, 'wait'],
        ['play after a pause: starts', { running: false }, 'start'],
        ['the decoder has ended: runs out, nothing to start', { running: false, decoderEnded: true }, 'run'],
        ['a paused viewer beats a stall', { wanted: false, stalled: true, ahead: 0 }, 'hold'],
    ];
    for (const [what, facts, expected] of cases) {
        test(what, () => assert.equal(clockAction({ ...playing, ...facts }), expected));
    }
});

describe('what ends a stall', () => {
    test('less before the first picture played than after, least after a hand-over on time', () => {
        assert.equal(stallNeed(false), START_BUFFER_SECONDS);
        assert.equal(stallNeed(true), RESUME_BUFFER_SECONDS);
        assert.equal(handOverNeed({ everPlayed: false, onTime: true }), START_BUFFER_SECONDS);
        assert.equal(handOverNeed({ everPlayed: true, onTime: true }), HANDOVER_BUFFER_SECONDS);
        assert.equal(handOverNeed({ everPlayed: true, onTime: false }), RESUME_BUFFER_SECONDS);
    });

    test('before the first picture plays: chosen from the measured rate against the profile\'s', () => {
        const cases = [
            // [link, profile, seconds left, seconds ahead needed]
            [null, 565000, 60, START_BUFFER_SECONDS],
            [2e6, 565000, 60, FASTEST_START_SECONDS],
            [1e6, 565000, 60, 1],
            [56000, 53300, 60, START_BUFFER_SECONDS],
            // 90 % of the rate over 60 s falls 6 s behind; over a clip's last 5 s, half a second.
            [0.9 * 565000, 565000, 60, 6],
            [0.9 * 565000, 565000, 5, START_BUFFER_SECONDS],
            [0.2 * 565000, 565000, 3600, LONGEST_START_SECONDS],
            [0.5 * 565000, 565000, NaN, 5],
        ];
        for (const [rate, profileRate, remainingSeconds, need] of cases) {
            assert.ok(Math.abs(startNeed({ rate, profileRate, remainingSeconds }) - need) < 1e-9, `${rate} for ${profileRate}`);
        }
    });

    test('the need of a stall is the one it began with', () => {
        const clock = new PlaybackClock();
        clock.stall(RESUME_BUFFER_SECONDS);
        clock.stall(START_BUFFER_SECONDS);
        clock.stall();
        assert.deepEqual([clock.stalled, clock.resumeNeed], [true, RESUME_BUFFER_SECONDS]);
        clock.resume();
        clock.stall(START_BUFFER_SECONDS);
        assert.equal(clock.resumeNeed, START_BUFFER_SECONDS);
    });
});

describe('a decoder starving', () => {
    // The parts of an ogv player the clock looks at.
    const decoder = (codec, { frames = 0, pendingFrame = 0, pendingAudio = 0 } = {}) => ({
        _codec: codec, _decodedFrames: Array(frames).fill({}), _pendingFrame: pendingFrame, _pendingAudio: pendingAudio,
    });
    const both = { hasAudio: true, hasVideo: true, audioReady: false, frameReady: false };
    const waiting = { waiting: true, complete: false };
    const cases = [
        ['its read waits and it has neither sound nor picture', decoder(both), waiting, true],
        ['its read waits but it has a picture and sound in hand', decoder({ ...both, audioReady: true }, { frames: 1 }), waiting, false],
        ['it has pictures but waits for the next sound', decoder(both, { frames: 3 }), waiting, true],
        ['its read does not wait', decoder(both), { waiting: false, complete: false }, false],
        ['everything has arrived', decoder(both), { waiting: true, complete: true }, false],
        ['its state cannot be seen: the waiting read decides', { _codec: null }, waiting, true],
    ];
    for (const [what, media, stream, expected] of cases) {
        test(what, () => assert.equal(decoderStarving(media, stream), expected));
    }
});

describe('damage in the middle of a body', () => {
    // As recorded in Chromium on a body with 150 KB of random bytes in its middle: the demuxer
    // dropped the pages it could not read, and the next picture it had lay 4 s ahead.
    const playing = { position: 5.88, nextPicture: 5.92, sinceLastPicture: 0.04, frameSeconds: 1 / 22, running: true, starving: false };
    const cases = [
        ['pictures follow one another: nothing', {}, null],
        ['the next picture lies seconds ahead of the clock', { nextPicture: 10 }, { landing: 10 }],
        ['a gap of a few pictures is no damage', { nextPicture: 6.1 }, null],
        ['a low frame rate: five pictures\' time is not a gap', { frameSeconds: 0.2, nextPicture: 6.8 }, null],
        ['no picture for a second, none in hand: the decoder stopped', { nextPicture: null, sinceLastPicture: 1 }, { landing: 5.88 }],
        ['no picture while the decoder waits for the link: a stall, not damage',
            { nextPicture: null, sinceLastPicture: 3, starving: true }, null],
        ['paused: nothing', { nextPicture: 10, running: false }, null],
    ];
    for (const [what, facts, expected] of cases) {
        test(what, () => assert.deepEqual(damageAhead({ ...playing, ...facts }), expected));
    }

    test('playback goes on from the first keyframe after where the pictures go on', () => {
        const keyframes = [0, 2.909, 5.818, 8.727, 11.636, 14.545];
        assert.equal(skipTarget(keyframes, { landing: 10, position: 5.88 }), 11.636);
        assert.equal(skipTarget(keyframes, { landing: 5.88, position: 5.88 }), 8.727);
        assert.equal(skipTarget(keyframes, { landing: 15, position: 5.88 }), 15);
        assert.equal(skipTarget([], { landing: 10, position: 5.88 }), 10);
    });
});
