// When to change profile, from the throughput estimate and the seconds of the current profile
// already downloaded ahead of the play position. Numbers in, a profile out: the loading and the
// decoding are the player's business, so a test can run the rule over recorded situations.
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
// The buffer is running low below this: still enough to fetch the lower profile's headers and
// its first seconds over a slow link before the higher profile's data runs out.
export const LOW_BUFFER_SECONDS = 12;
// The buffer is healthy from this on.
export const HEALTHY_BUFFER_SECONDS = 8;
// A buffer this full means the link has lately carried far more than the profile needs, and
// the download stands idle: no new samples come to lift the slow average, which still
// remembers the slower past. Then the fast average decides a step up; the step is only a
// trial, taken back by the player when the higher profile's own transfer does not bear it out.
export const RICH_BUFFER_SECONDS = 30;
// How long the estimate must have stayed high before a step up.
export const UP_HOLD_SECONDS = 2;
// After a switch is decided, no step up for this long: the new profile's own transfer must be
// measured first, or a rule fed by the old one's estimate would go on climbing.
export const SETTLE_SECONDS = 3;

// A step down takes over at a keyframe at least this far ahead of the play position...
export const LEAD_SECONDS = 1;
// ...and no closer than this to the end of what the playing profile has downloaded, so the
// playing decoder has everything up to the hand-over.
export const HANDOVER_MARGIN_SECONDS = 0.5;

// The rate the link carries now, as a step down must see it: the slow average is there to keep
// us from climbing on a burst, not to hold us up after one; and the averages lag a sudden drop
// by seconds, which with the buffer low are what the switch needs. (The request-abandoning
// rules of dash.js look at the running request for the same reason.)
export function rateNow({ estimate, fast = null, latest = null }) {
    if (estimate === null || estimate === undefined) return null;
    return Math.min(fast ?? estimate, latest ?? Number.POSITIVE_INFINITY);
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

// Profiles are {name, rate} in bits per second.
export class SwitchRule {
    constructor(profiles) {
        this.profiles = [...profiles].sort((a, b) => a.rate - b.rate);
        // Since when the estimate has allowed a higher profile, without a break.
        this.upSince = null;
        this.switchedAt = -Infinity;
    }

    // The profile to start on before anything has been measured: the one that cannot stall a
    // slow link.
    get lowest() {
        return this.profiles[0];
    }

    // The best profile whose rate fits share of the estimate; the lowest when none does.
    fitting(estimate, share) {
        let best = this.profiles[0];
        for (const p of this.profiles) if (p.rate <= estimate * share) best = p;
        return best;
    }

    // Tells the rule that a switch was decided, or given up, at now (seconds).
    switched(now) {
        this.switchedAt = now;
        this.upSince = null;
    }

    // The profile below current to step down to, or null: when the buffer is running low and
    // the link cannot sustain current. Keeps no state, so the player may also ask it of a
    // profile that is only about to take over (a step chosen on a reading taken across a drop
    // goes further down as soon as the link's new rate shows).
    lower({ current, estimate, fast = null, latest = null, bufferAhead }) {
        const rate = rateNow({ estimate, fast, latest });
        if (rate === null || !(rate < current.rate * SUSTAIN_HEADROOM) || !(bufferAhead < LOW_BUFFER_SECONDS)) return null;
        const sudden = latest !== null && latest < (fast ?? estimate) * SUDDEN_FALL;
        const lower = sudden ? this.lowest : this.fitting(rate, DOWN_SHARE);
        return this.profiles.indexOf(lower) < this.profiles.indexOf(current) ? lower : null;
    }

    // The profile to play next. situation: {now (seconds), current (a profile of the list),
    // estimate (bits per second, or null), fast (the fast average alone, or null), latest (the
    // latest sample's rate, or null),
    // bufferAhead (seconds, Infinity when the rest of the body has arrived), started (the
    // current profile has begun to play)}.
    decide({ now, current, estimate, fast = null, latest = null, bufferAhead, started }) {
        if (estimate === null || estimate === undefined) return current;
        if (!started) {
            this.upSince = null;
            return this.fitting(estimate, UP_SHARE);
        }
        const currentRank = this.profiles.indexOf(current);
        if (rateNow({ estimate, fast, latest }) < current.rate * SUSTAIN_HEADROOM && bufferAhead < LOW_BUFFER_SECONDS) {
            this.upSince = null;
            return this.lower({ current, estimate, fast, latest, bufferAhead }) ?? current;
        }
        const upward = bufferAhead >= RICH_BUFFER_SECONDS && fast !== null ? Math.max(estimate, fast) : estimate;
        const higher = this.fitting(upward, UP_SHARE);
        if (this.profiles.indexOf(higher) <= currentRank) {
            this.upSince = null;
            return current;
        }
        if (this.upSince === null) this.upSince = now;
        const held = now - this.upSince >= UP_HOLD_SECONDS;
        const settled = now - this.switchedAt >= SETTLE_SECONDS;
        if (held && settled && bufferAhead >= HEALTHY_BUFFER_SECONDS) return higher;
        return current;
    }
}
