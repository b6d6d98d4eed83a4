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
        // Going down, the fast average and the latest sample decide: the slow average is
        // there to keep us from climbing on a burst, not to hold us up after one; and the
        // averages lag a sudden drop by seconds, which with the buffer low are what the switch
        // needs. (The request-abandoning rules of dash.js look at the running request for the
        // same reason.)
        const pessimistic = Math.min(fast ?? estimate, latest ?? Number.POSITIVE_INFINITY);
        if (pessimistic < current.rate * SUSTAIN_HEADROOM && bufferAhead < LOW_BUFFER_SECONDS) {
            this.upSince = null;
            const lower = this.fitting(pessimistic, DOWN_SHARE);
            return this.profiles.indexOf(lower) < currentRank ? lower : current;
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
