// When and where to change profile, up and down: every decision of the switching policy, as
// functions of numbers. The estimate, the buffer, the keyframes and the position go in; a
// profile, a hand-over point or a yes/no comes out. The loading and the decoding are the switch
// controller's business, so a test can run the policy over recorded situations.
//
// The rule follows the throughput rules of the common adaptive players (dash.js's
// ThroughputRule with its InsufficientBufferRule, hls.js's ABR controller) rather than a
// buffer-only rule such as BOLA: we have three profiles far apart (about 53, 300 and 570 kbit/s),
// so a wrong step up costs a visible stall, and the estimate is good enough to say which of
// them the link carries. The buffer decides only when to act:
// - down only when the buffer is running low and the estimate cannot sustain the profile, so a
//   short dip that the buffer rides out changes nothing (the buffer is there to be used);
// - up only when the estimate has stayed well above the higher profile's rate for a while and
//   the buffer is healthy, so one fast burst does not start a switch that the link then starves;
// - before the first picture nothing is lost by changing, so there the estimate alone decides.

import { SeekMap, keyframeOffset, keyframeTimes } from './acf-reader.js';

// "Cannot sustain": the estimate is below the profile's rate with this much headroom for the
// variable bitrate of the pictures (keyframes are several times an average frame).
export const SUSTAIN_HEADROOM = 1.1;
// Down to the best profile that fits this share of the estimate.
export const DOWN_SHARE = 0.85;
// A latest reading below this share of the fast average tells of a sudden fall of the link
// within that reading's own second: part of it was taken at the old rate, so the new rate is
// lower than it shows, by how much no reading says yet. A step down then goes to the lowest
// profile, the one sure not to stall, and the rule climbs back once the new rate is measured
// (as dash.js's InsufficientBufferRule falls to the lowest quality when the buffer runs out).
export const SUDDEN_FALL = 0.5;
// Up only to a profile that fits this share: an upward step must be clearly affordable.
export const UP_SHARE = 0.8;
// A step down is considered only with less than this buffered: still enough to fetch the
// lower profile's headers and its first seconds over a slow link before the higher profile's
// data runs out. With more, a link too slow for the profile is ridden out on the buffer.
export const STEP_DOWN_BELOW_SECONDS = 12;
// A step up needs at least this much buffered, so a stall of the new profile's start is
// covered. (Between the two, the link decides which way to go, if any.)
export const STEP_UP_FROM_SECONDS = 8;
// A buffer this full means the link has lately carried far more than the profile needs, and
// the download stands idle: no new samples come to lift the slow average, which still
// remembers the slower past. Then the fast average decides a step up; the step is only a
// trial, taken back when the higher profile's own transfer does not bear it out.
export const RICH_BUFFER_SECONDS = 30;
// How long the estimate must have stayed high before a step up.
export const UP_HOLD_SECONDS = 2;
// After a switch is decided, no step up for this long: the new profile's own transfer must be
// measured first, or a rule fed by the old one's estimate would go on climbing.
export const SETTLE_SECONDS = 3;

// The profile's own word on the link: how many seconds of it arrive per second, over the last
// few seconds. The readings can be wrong where this is not: a page on a slowed CPU takes its
// bytes in late and reads the link low, and a profile just begun has few readings of its own.
// A profile that arrives at least as fast as it plays is not stepped down from by the link
// rule, nor one begun less than the window ago (its pace not yet known), unless the link fell
// suddenly, which the pace shows only seconds later.
export const ARRIVAL_WINDOW_SECONDS = 3;

// Decoding speed is a signal of its own (as dash.js's DroppedFramesRule): a device that cannot
// decode a profile in time drops its pictures, whatever the link. Over the last window of play,
// at least so many pictures, a share dropped above this means the profile is too heavy here.
export const DROPPED_SHARE = 0.15;
export const DROP_WINDOW_SECONDS = 4;
export const DROP_SAMPLE_PICTURES = 40;
// A profile found too heavy for this device is not climbed back to for this long: its weight
// does not change, and each try costs the viewer another stretch of dropped pictures.
export const TOO_HEAVY_SECONDS = 300;

// A profile takes over at a keyframe at least this far ahead of the play position...
export const LEAD_SECONDS = 1;
// ...and no closer than this to the end of what the playing profile has downloaded, so the
// playing decoder has everything up to the hand-over.
export const HANDOVER_MARGIN_SECONDS = 0.5;
// A hand-over counts as reached this close before its keyframe: the clock moves in steps of a
// picture or a tick.
export const HANDOVER_REACHED_SECONDS = 0.02;
// Bytes of a profile's first pictures and sound after its headers, which its decoder reads
// before it can seek.
export const FIRST_DATA_BYTES = 16 * 1024;
// A step up is timed so that this much of the new profile, from its keyframe, arrives before
// the keyframe is due: what the playback clock wants ahead before it starts.
export const UP_START_SECONDS = 2;

// A profile's rate as the body really carries it: its bytes over its duration, which include
// the Ogg pages' own overhead that the header's required bitrate leaves out.
export function profileRate(profile) {
    const measured = profile.duration > 0 ? (8 * profile.length) / (profile.duration / 1000) : 0;
    return Math.max(profile.requiredBitrate || 0, measured);
}

// The rate the link carries now, as a step down must see it: the slow average is there to keep
// us from climbing on a burst, not to hold us up after one; and the averages lag a sudden drop
// by seconds, which with the buffer low are what the switch needs. (The request-abandoning
// rules of dash.js look at the running request for the same reason.)
export function rateNow({ estimate, fast = null, latest = null }) {
    if (estimate === null || estimate === undefined) return null;
    return Math.min(fast ?? estimate, latest ?? Number.POSITIVE_INFINITY);
}

// The rate a step up is timed on: the link is fast of late, so its fastest recent view counts;
// the target's own rate when nothing was measured.
export function rateGoingUp({ estimate = null, fast = null, latest = null }, targetRate) {
    return Math.max(estimate || 0, fast || 0, latest || 0) || targetRate;
}

// The best of profiles (sorted by rate) whose rate fits share of the estimate; the lowest when
// none does.
export function fitting(profiles, estimate, share) {
    let best = profiles[0];
    for (const p of profiles) if (p.rate <= estimate * share) best = p;
    return best;
}

// Whether the pictures of the playing decoder over the last window show it cannot keep up.
// samples: its counters in time order, [{at (seconds), processed, dropped}] (pictures
// processed, drawn or dropped, and dropped, since it began).
export function tooHeavy(samples) {
    const last = samples.at(-1);
    if (!last) return false;
    const first = samples.find((s) => s.at >= last.at - DROP_WINDOW_SECONDS);
    const processed = last.processed - first.processed;
    return processed >= DROP_SAMPLE_PICTURES && (last.dropped - first.dropped) / processed > DROPPED_SHARE;
}

// Seconds of the profile arrived per second over the window, or null while the samples span
// less. samples: [{at, arrived} (seconds)] in time order, the first one taken at or before
// the window's start.
export function arrivalPace(samples) {
    const first = samples[0];
    const last = samples.at(-1);
    if (!first || last.at - first.at < ARRIVAL_WINDOW_SECONDS) return null;
    return (last.arrived - first.arrived) / (last.at - first.at);
}

// The profiles the device can decode: those below every one found too heavy (heavy: rates in
// bits per second). At least the lowest.
export function decodable(profiles, heavyRates = []) {
    const ceiling = Math.min(Infinity, ...heavyRates);
    const allowed = profiles.filter((p) => p.rate < ceiling);
    return allowed.length > 0 ? allowed : profiles.slice(0, 1);
}

// The profile below current to step down to, or null: when the buffer is running low and the
// link cannot sustain current. Keeps no memory, so it may also be asked of a profile that is
// only about to take over (a step chosen on a reading taken across a drop goes further down as
// soon as the link's new rate shows). profiles: sorted by rate.
export function stepDownTarget(profiles, { current, estimate, fast = null, latest = null, bufferAhead }) {
    const rate = rateNow({ estimate, fast, latest });
    if (rate === null || !(rate < current.rate * SUSTAIN_HEADROOM) || !(bufferAhead < STEP_DOWN_BELOW_SECONDS)) return null;
    const lower = suddenFall({ estimate, fast, latest }) ? profiles[0] : fitting(profiles, rate, DOWN_SHARE);
    return profiles.indexOf(lower) < profiles.indexOf(current) ? lower : null;
}

// Whether the latest reading tells of a sudden fall of the link (see SUDDEN_FALL).
function suddenFall({ estimate, fast = null, latest = null }) {
    return latest !== null && latest < (fast ?? estimate) * SUDDEN_FALL;
}

// The profile to play next, and the rule's memory after this decision. profiles: sorted by
// rate. situation: {now (seconds), current (one of profiles), estimate (bits per second, or
// null), fast (the fast average alone, or null), latest (the latest reading, or null),
// bufferAhead (seconds, Infinity when the rest of the body has arrived), arrivalPace (of the
// current profile, or null), fresh (it began arriving less than ARRIVAL_WINDOW_SECONDS ago),
// started (it has begun to play)}. memory: {upSince (since when a higher profile has fitted without
// a break, or null), switchedAt (when the last switch was decided)}.
// heavy: the rates of the profiles found too heavy for this device, which the rule leaves alone
// (and leaves at once, for the best one below, when one of them plays).
export function decideProfile(all, {
    now, current, estimate, fast = null, latest = null, bufferAhead, arrivalPace = null, fresh = false, started, heavy = [],
}, memory) {
    const keep = (profile, upSince = null) => ({ profile, memory: { ...memory, upSince } });
    const profiles = decodable(all, heavy);
    if (!profiles.includes(current) && current.rate > profiles.at(-1).rate) return keep(profiles.at(-1));
    if (estimate === null || estimate === undefined) return { profile: current, memory };
    if (!started) return keep(fitting(profiles, estimate, UP_SHARE));
    if (rateNow({ estimate, fast, latest }) < current.rate * SUSTAIN_HEADROOM && bufferAhead < STEP_DOWN_BELOW_SECONDS) {
        const carried = (fresh || arrivalPace >= 1) && !suddenFall({ estimate, fast, latest });
        return keep((!carried && stepDownTarget(profiles, { current, estimate, fast, latest, bufferAhead })) || current);
    }
    const upward = bufferAhead >= RICH_BUFFER_SECONDS && fast !== null ? Math.max(estimate, fast) : estimate;
    const higher = fitting(profiles, upward, UP_SHARE);
    if (profiles.indexOf(higher) <= profiles.indexOf(current)) return keep(current);
    const upSince = memory.upSince ?? now;
    const held = now - upSince >= UP_HOLD_SECONDS;
    const settled = now - memory.switchedAt >= SETTLE_SECONDS;
    return keep(held && settled && bufferAhead >= STEP_UP_FROM_SECONDS ? higher : current, upSince);
}

// Where a step down takes over, in seconds of playing time, given the lower profile's keyframe
// times and how far the playing profile has arrived: the latest keyframe within what has
// arrived. Everything fetched of the playing profile is then played, and the lower one has the
// longest time to fetch its first seconds over a link that has none to spare. When the buffer
// is too short to hold one, the first keyframe past the lead, where the playing profile runs
// out. null when no keyframe is left ahead.
export function stepDownPoint(keyframes, position, arrivedUntil) {
    const earliest = position + LEAD_SECONDS;
    let within = null;
    for (const k of keyframes) if (k >= earliest && k <= arrivedUntil - HANDOVER_MARGIN_SECONDS) within = k;
    return within ?? keyframes.find((k) => k >= earliest) ?? null;
}

// Whether the request under way can no longer help the playing profile: at the rate the link
// now carries, its remaining bytes would arrive after the buffer ahead has run out.
export function cannotArriveInTime({ remainingBytes, rate, bufferAhead }) {
    if (!(remainingBytes > 0)) return false;
    if (!(rate > 0)) return true;
    return (8 * remainingBytes) / rate > bufferAhead;
}

// A step down: where the lower profile takes over (stepDownPoint, null when it cannot), and
// whether the playing profile's request under way is given up. It is, when the hand-over lies
// within what has arrived (the rest of the request would bring only what is never played, and
// would take the slowed link from the lower profile), or when it cannot arrive in time anyway.
// Only a request that brings the playing profile up to a hand-over beyond its buffer, in time,
// is left to finish.
export function planStepDown({ keyframes, position, arrivedUntil, remainingBytes, rate }) {
    const at = stepDownPoint(keyframes, position, arrivedUntil);
    const giveUp = remainingBytes > 0 && (at === null || at <= arrivedUntil
        || cannotArriveInTime({ remainingBytes, rate, bufferAhead: arrivedUntil - position }));
    return { at, giveUp };
}

// The keyframe of a higher profile where it can take over: the earliest within what the playing
// profile has downloaded that leaves time to fetch the new profile's headers and its first
// seconds from there, twice over for safety. null when there is none (the buffer is too short
// to try). entries, length, duration: the target's seek index, body bytes and milliseconds.
export function upwardHandOver({ entries, length, duration, position, arrivedUntil, rate }) {
    const keyframes = keyframeTimes(entries).map((ms) => ms / 1000);
    const until = arrivedUntil - HANDOVER_MARGIN_SECONDS;
    const map = new SeekMap(entries, length, duration);
    const firstData = (entries[0] ? entries[0].offset : 0) + FIRST_DATA_BYTES;
    for (const k of keyframes) {
        if (k < position + LEAD_SECONDS || k > until) continue;
        const bytes = firstData + map.offsetAt((k + UP_START_SECONDS) * 1000) - keyframeOffset(entries, k * 1000);
        const seconds = (2 * 8 * bytes) / rate;
        if (k >= position + LEAD_SECONDS + seconds) return k;
    }
    return null;
}

// The step-up trial: a step up taken on the fast average's word is kept only if the new
// profile's own transfer bears it out by the time it is ready to take over.
export function stepUpBorneOut({ fast, targetRate }) {
    return fast === null || fast >= targetRate;
}

// While a step waits to take over: 'keep' it, 'cancel' it (the link now shows the playing
// profile is the one to stay on), or go 'lower' (to profile) at once. A step the viewer chose,
// or one taken before playback, is kept.
export function reconsiderPending(profiles, { pending, playing, pinned, immediate, ...situation }) {
    if (pinned || immediate) return { action: 'keep' };
    const lower = stepDownTarget(profiles, { ...situation, current: pending });
    if (!lower) return { action: 'keep' };
    if (lower === playing) return { action: 'cancel' };
    return { action: 'lower', profile: lower };
}

// Whether a prepared profile takes over now: at once when the viewer chose it or playback has
// not begun, at its keyframe, or early when the playing profile has run out of what it
// downloaded (it will get no more). onTime: the keyframe was reached with the picture running.
export function handOverDue({ immediate, position, takeover, stalled, playingRetired, everPlayed }) {
    const reached = position >= takeover - HANDOVER_REACHED_SECONDS;
    const due = immediate || reached || (stalled && playingRetired && everPlayed);
    return { due, onTime: reached && !stalled };
}

// Where a step down for the decoder's sake takes over: the first keyframe past the lead, as the
// pictures are being dropped now (the link has no part in it). null when none is left.
export function decodingStepDownPoint(keyframes, position) {
    return keyframes.find((k) => k >= position + LEAD_SECONDS) ?? null;
}

// The rule with its memory: since when a higher profile has fitted, and when the last switch
// was decided. Profiles are {name, rate} in bits per second.
export class SwitchRule {
    constructor(profiles) {
        this.profiles = [...profiles].sort((a, b) => a.rate - b.rate);
        this.memory = { upSince: null, switchedAt: -Infinity };
    }

    // The profile to start on before anything has been measured: the one that cannot stall a
    // slow link.
    get lowest() {
        return this.profiles[0];
    }

    // Tells the rule that a switch was decided, or given up, at now (seconds).
    switched(now) {
        this.memory = { upSince: null, switchedAt: now };
    }

    lower(situation) {
        return stepDownTarget(this.profiles, situation);
    }

    decide(situation) {
        const { profile, memory } = decideProfile(this.profiles, situation, this.memory);
        this.memory = memory;
        return profile;
    }

    reconsider(situation) {
        return reconsiderPending(this.profiles, situation);
    }
}
