// How fast the viewer's link carries the body, measured on the body's own transfer: no network,
// no page, only numbers in and an estimate out, so that a recorded sequence of arrivals can be
// replayed in a test.
//
// The choice, after looking at how the common adaptive players do it:
// - A sliding window over the last few downloads (dash.js's default) suits players that fetch
//   whole segments of a few seconds each. Our body arrives as one long run of bytes in requests
//   that can last a minute on a slow link, so a window of "the last N requests" would react a
//   minute late.
// - Two exponentially weighted averages weighted by transfer time, taking the lower (Shaka
//   Player's and hls.js's estimators) react within seconds to a drop and only slowly to a rise,
//   whatever the request size. That is what we use, with our own sample cutting below.
// - The sample is cut from the arrivals of the response itself, timed from the moment its
//   answer began (the status line and headers), never from the moment the request was sent:
//   the round trip before the answer says nothing about the link's rate, and counting it would
//   make short requests on a distant server look like a slow link. The file's header, read
//   before any body, never makes a sample.

// Half of the fast average rests on the last 2 s of transfer: a drop shows within a few seconds.
export const FAST_HALF_LIFE_SECONDS = 2;
// Half of the slow average rests on the last 6 s: one fast burst does not send us up.
export const SLOW_HALF_LIFE_SECONDS = 6;
// A sample needs this many bytes and this much time: a read that only empties the socket buffer
// after the page was busy shows how fast the page read, not how fast the link is.
export const SAMPLE_BYTES = 16 * 1024;
export const SAMPLE_MILLISECONDS = 250;
// Below this much time, clocks and timer rounding (a millisecond or coarser in some browsers)
// make the quotient meaningless; a faster sample is counted as having taken this long.
export const SHORTEST_SAMPLE_MILLISECONDS = 10;
// No estimate before this many bytes have been measured in samples.
export const TRUSTED_BYTES = 48 * 1024;
// The latest rate is also taken over each second of an answer, whatever arrived in it: on a
// slow link a sample takes seconds to fill, and a sample that began before a sudden drop
// hides the drop for as long.
export const LATEST_WINDOW_MILLISECONDS = 1000;

// An exponentially weighted average whose weights decay with the time the samples took.
class DecayingAverage {
    constructor(halfLifeSeconds) {
        this.halfLife = halfLifeSeconds;
        this.sum = 0;
        this.weight = 0;
    }

    add(seconds, value) {
        const keep = 0.5 ** (seconds / this.halfLife);
        this.sum = keep * this.sum + (1 - keep) * value;
        // Dividing by the weight so far removes the pull towards zero of an average that
        // started empty.
        this.weight = keep * this.weight + (1 - keep);
    }

    get value() {
        return this.weight > 0 ? this.sum / this.weight : 0;
    }
}

export class ThroughputEstimator {
    constructor() {
        this.fast = new DecayingAverage(FAST_HALF_LIFE_SECONDS);
        this.slow = new DecayingAverage(SLOW_HALF_LIFE_SECONDS);
        this.measuredBytes = 0;
        this.samples = 0;
        this.latestRate = null;
    }

    // The rate of the latest stretch of an answer, too short to be a sample. lowerBound: the
    // page, not the link, set its pace (see LINK_BOUND_SHARE).
    observe(bytes, milliseconds, { lowerBound = false } = {}) {
        if (!(milliseconds > 0)) return;
        const rate = (8 * bytes) / (milliseconds / 1000);
        if (lowerBound && this.latestRate !== null && rate < this.latestRate) return;
        this.latestRate = rate;
    }

    // One sample: bytes that took milliseconds to arrive. Too small a sample is ignored, and so
    // is one whose pace the page set that would bring the estimate down.
    sample(bytes, milliseconds, { lowerBound = false } = {}) {
        if (bytes < SAMPLE_BYTES || !(milliseconds >= 0)) return false;
        const seconds = Math.max(milliseconds, SHORTEST_SAMPLE_MILLISECONDS) / 1000;
        const bitsPerSecond = (8 * bytes) / seconds;
        const estimate = this.estimate();
        if (lowerBound && estimate !== null && bitsPerSecond < estimate) return false;
        this.fast.add(seconds, bitsPerSecond);
        this.slow.add(seconds, bitsPerSecond);
        this.measuredBytes += bytes;
        ++this.samples;
        this.latestRate = bitsPerSecond;
        return true;
    }

    // Bits per second, or null while too little has been measured. The lower of the two
    // averages: down quickly when the link drops, up only once the rise has lasted.
    estimate() {
        if (this.measuredBytes < TRUSTED_BYTES) return null;
        return Math.min(this.fast.value, this.slow.value);
    }

    // The fast average alone, or null.
    fastEstimate() {
        return this.measuredBytes < TRUSTED_BYTES ? null : this.fast.value;
    }

    // The rate of the latest sample alone, or null: after a sudden drop it tells the new rate
    // seconds before the averages have come down to it.
    latest() {
        return this.measuredBytes < TRUSTED_BYTES ? null : this.latestRate;
    }
}

// A page too busy to read (the decoder drawing on a slow machine, a slowed CPU) reads late what
// the link brought on time: its reads find the bytes waiting, and the transfer seems slower than
// the link is. Such a stretch says only that the link is at least that fast. A sample is taken as
// link-bound when its reads spent at least this share of its time waiting for bytes; otherwise
// it may raise the estimate but never lower it.
export const LINK_BOUND_SHARE = 0.5;

// Cuts one response's arrivals into samples for an estimator. begin() is called when the
// answer begins, arrived() for every piece with the time it was read, end() when the response
// is over (complete or aborted).
export class TransferMeter {
    constructor(estimator) {
        this.estimator = estimator;
        this.started = null;
        this.bytes = 0;
    }

    begin(now) {
        this.started = now;
        this.bytes = 0;
        this.waited = 0;
        this.windowStarted = now;
        this.windowBytes = 0;
        this.windowWaited = 0;
    }

    // waited: how long (ms) the read that brought them waited for the bytes, when known.
    arrived(bytes, now, waited = null) {
        if (this.started === null) this.begin(now);
        this.bytes += bytes;
        this.windowBytes += bytes;
        // Unknown waits count as link-bound: the reads were not seen.
        const wait = waited ?? Number.POSITIVE_INFINITY;
        this.waited += wait;
        this.windowWaited += wait;
        if (now - this.windowStarted >= LATEST_WINDOW_MILLISECONDS) {
            this.estimator.observe(this.windowBytes, now - this.windowStarted,
                { lowerBound: this.windowWaited < LINK_BOUND_SHARE * (now - this.windowStarted) });
            this.windowStarted = now;
            this.windowBytes = 0;
            this.windowWaited = 0;
        }
        if (this.bytes >= SAMPLE_BYTES && now - this.started >= SAMPLE_MILLISECONDS) this.cut(now);
    }

    end(now) {
        if (this.started !== null) this.cut(now);
        this.started = null;
    }

    cut(now) {
        this.estimator.sample(this.bytes, now - this.started, { lowerBound: this.waited < LINK_BOUND_SHARE * (now - this.started) });
        this.started = now;
        this.bytes = 0;
        this.waited = 0;
    }
}
