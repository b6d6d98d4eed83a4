// One profile's body as the decoder's input stream: the same promises and fields as the stream
// the decoder would otherwise open on a plain URL (load, read, seek, abort, close; offset,
// length, eof, buffering, seeking, waiting). Offsets count from the start of the body.
//
// The body is fetched in Range requests of bounded size, one after the other, deciphered as
// the pieces arrive, and only as far as a window ahead of the play position that the player
// moves along (its anchor); bytes well behind the reading position are released. So a
// two-hour body takes the memory of a minute of it, and a far seek starts reading there.
// Every piece is also timed for the throughput estimate.
//
// The body's first bytes (its headers and first pictures, which a decoder reads before it can
// seek) are kept aside as its head, and a later stream of the same profile can start from a
// kept head: a switch back to a profile seen before then costs the link nothing before the
// keyframe it starts from. That matters most on the way down, when the link has just dropped.

import { AcfError, decipher, keyframeOffset } from './acf-reader.js';
import { TransferMeter } from './throughput-estimator.js';

// Seconds of the body fetched ahead of the anchor (the play position): enough to ride out a
// minute-long dip of the link, and the bound on what a long body costs in memory.
export const AHEAD_SECONDS = 50;
// A full window is topped up only once this many seconds have been played from it, so the
// link sees a few longer requests rather than a trickle of tiny ones.
export const REFILL_SECONDS = 5;
// A request lasts about this long at the estimated rate: long against the round trip that
// each request costs, short enough that giving one up wastes little.
export const REQUEST_SECONDS = 4;
export const SMALLEST_REQUEST = 16 * 1024;
export const LARGEST_REQUEST = 4 * 1024 * 1024;
// Before anything has been measured.
export const FIRST_REQUEST = 128 * 1024;
// Bytes kept behind the reading position, for the decoder's short steps back.
export const KEEP_BEHIND = 256 * 1024;
// A seek this far ahead of what has arrived waits for the running download rather than
// starting another: about what arrives in half a second.
const READ_AHEAD_SECONDS = 0.5;
const SMALLEST_READ_AHEAD = 8 * 1024;
// The head kept for a later stream: more than the decoder of any profile reads before it seeks.
export const HEAD_BYTES = 64 * 1024;
// Without a seek index, the playing time that bytes reach is only guessed: this much is taken
// off the guess.
export const UNINDEXED_MARGIN_SECONDS = 1;

function abortError() {
    return new DOMException('The read was aborted', 'AbortError');
}

function now() {
    return performance.now();
}

export class AcfBodyStream {
    // source: an HttpByteSource of the file; profile: its AV stream from the header.
    // options.seekMap (a SeekMap of the body) places the window; without one the body is read
    // to its end. options.entries (the seek index) tells where reading resumes for the anchor.
    // options.estimator receives the transfer samples. options.anchor: the play position in
    // seconds the window starts from. options.ahead and options.keepBehind change the window's
    // length (seconds) and the bytes kept behind the reading position. options.head: the
    // deciphered first bytes of the body, as an earlier stream's head gave them, so that they
    // are not fetched again.
    constructor(source, profile, {
        seekMap = null, entries = [], estimator = null, anchor = 0, ahead = AHEAD_SECONDS, keepBehind = KEEP_BEHIND,
        head = null,
    } = {}) {
        this.source = source;
        this.profile = profile;
        this.seekMap = seekMap;
        this.entries = entries;
        this.estimator = estimator;
        this.length = profile.length;
        this.offset = 0;
        this.eof = false;
        this.loaded = false;
        this.loading = false;
        this.buffering = false;
        this.seeking = false;
        this.seekable = true;
        this.headers = {};
        if (profile.duration > 0) {
            // Spares the decoder a look at the end of the body to learn the duration.
            this.headers['x-content-duration'] = String(profile.duration / 1000);
        }
        this.anchorSeconds = anchor;
        this.aheadSeconds = ahead;
        this.keepBehind = keepBehind;
        // The arrived bytes: one run [first, received) in pieces.
        this.first = 0;
        this.received = 0;
        this.chunks = [];
        this.headPieces = [];
        this.headLength = 0;
        if (head && head.length > 0) {
            const bytes = head.slice(0, Math.min(head.length, this.length));
            this.chunks.push({ start: 0, bytes });
            this.received = bytes.length;
            this.keepHead(0, bytes);
        }
        this.error = null;
        this.request = null;
        // Where the request under way ends.
        this.requestTo = 0;
        this.retired = false;
        this.closed = false;
        this.waiter = null;
        this.wakeLoader = null;
        this.refilling = true;
        // Called with an AcfError when the body turns out damaged or cut short.
        this.onfailure = null;
        // Called when bytes arrive, and when a read finds nothing to hand out.
        this.onprogress = null;
        this.onstarve = null;
    }

    get waiting() {
        return this.waiter !== null;
    }

    // ---- the decoder's side

    // Starts the download before a decoder reads: the first profile's body comes in while the
    // decoder itself is still on its way.
    begin() {
        if (this.looping) return;
        this.looping = true;
        this.loop();
    }

    async load() {
        this.loading = true;
        try {
            this.begin();
            await this.waitFor(0, Math.min(4, this.length));
            const magic = this.copy(0, Math.min(4, this.length));
            if (String.fromCharCode(...magic) !== 'OggS') {
                throw this.fail(new AcfError('damaged', `the body of profile ${this.profile.name} does not decipher to a video`));
            }
            this.loaded = true;
        } finally {
            this.loading = false;
        }
    }

    // Hands out what has arrived at the reading position, up to count bytes; waits only when
    // nothing has, so the decoder never waits for bytes it could already use.
    async read(count) {
        if (this.buffering || this.seeking) throw new Error('read while the stream is busy');
        this.buffering = true;
        try {
            const end = Math.min(this.length, this.offset + count);
            if (end > this.offset && this.received <= this.offset && this.onstarve) this.onstarve();
            await this.waitFor(this.offset, Math.min(end, this.offset + 1));
            const bytes = this.copy(this.offset, Math.min(end, this.received));
            this.offset += bytes.length;
            this.eof = this.offset >= this.length;
            this.release();
            return bytes.buffer;
        } finally {
            this.buffering = false;
        }
    }

    async seek(position) {
        this.seeking = true;
        try {
            position = Math.max(0, Math.min(this.length, Math.floor(position)));
            if (this.error || this.startsAfresh(position)) this.restart(position);
            this.offset = position;
            this.eof = position >= this.length;
        } finally {
            this.seeking = false;
        }
    }

    // Cancels a pending read or seek; the download itself goes on.
    abort() {
        const waiter = this.waiter;
        this.waiter = null;
        this.buffering = false;
        this.seeking = false;
        if (waiter) waiter.reject(abortError());
    }

    close() {
        this.closed = true;
        this.abort();
        this.stopDownloading();
        this.chunks = [];
    }

    // Byte ranges that have arrived, for the seek bar.
    getBufferedRanges() {
        return this.received > this.first ? [[this.first, this.received]] : [];
    }

    bytesAvailable(max = Infinity) {
        if (this.offset < this.first) return 0;
        return Math.max(0, Math.min(max, this.received - this.offset));
    }

    // ---- the player's side

    // Moves the window: seconds is the play position the stream is read for.
    set anchor(seconds) {
        this.anchorSeconds = seconds;
        this.poke();
    }

    get anchor() {
        return this.anchorSeconds;
    }

    // Fetches nothing more: what has arrived still plays. The request under way is given up,
    // or with finishRequest left to run to its end.
    stopDownloading({ finishRequest = false } = {}) {
        this.retired = true;
        if (this.request && !finishRequest) this.request.abort();
        this.poke();
    }

    // Bytes of the request under way still to come; 0 when none runs.
    get inFlight() {
        return this.request ? Math.max(0, this.requestTo - this.received) : 0;
    }

    // The body's first bytes as far as they arrived in one run, up to HEAD_BYTES: what a later
    // stream of this profile may start from.
    get head() {
        if (this.headPieces.length !== 1) {
            const joined = new Uint8Array(this.headLength);
            let at = 0;
            for (const piece of this.headPieces) {
                joined.set(piece, at);
                at += piece.length;
            }
            this.headPieces = joined.length ? [joined] : [];
        }
        return this.headPieces[0] ?? new Uint8Array(0);
    }

    // Undoes stopDownloading: the window fills again.
    resumeDownloading() {
        this.retired = false;
        this.poke();
    }

    // Every byte from the reading position to the end of the body has arrived.
    get complete() {
        return this.received >= this.length && this.offset >= this.first;
    }

    // The body offset where the window ends: bytes up to there are fetched.
    windowEnd() {
        if (!this.seekMap) return this.length;
        return Math.min(this.length, this.seekMap.offsetAt((this.anchorSeconds + this.aheadSeconds) * 1000));
    }

    // Playing time (seconds) up to which the body has arrived from the reading position on.
    // Without a seek index the straight line from the body's start to its end says it, less a
    // margin for the pictures that take more bytes than the line gives them.
    arrivedUntil() {
        if (this.received >= this.length) return Number.POSITIVE_INFINITY;
        if (!this.seekMap) return 0;
        if (this.entries.length === 0) return Math.max(0, this.seekMap.timeAt(this.received) / 1000 - UNINDEXED_MARGIN_SECONDS);
        return this.seekMap.surelyUntil(this.received) / 1000;
    }

    // The body's seek index, when it arrives after the stream has begun (entries: as parsed;
    // map: a SeekMap of them).
    setSeekIndex(entries, map) {
        this.entries = entries;
        this.seekMap = map;
        this.poke();
    }

    // ---- downloading

    // Starts the download afresh at position, dropping what has arrived.
    restart(position) {
        this.first = position;
        this.received = position;
        this.chunks = [];
        this.error = null;
        this.refilling = true;
        if (this.request) this.request.abort();
        this.poke();
    }

    poke() {
        const wake = this.wakeLoader;
        this.wakeLoader = null;
        if (wake) wake();
    }

    // Whether to fetch more now: up to the window's end, topping up a full window only once a
    // few seconds have been played from it; always when the decoder waits for bytes.
    wanted() {
        if (this.closed || this.retired || this.error || this.received >= this.length) return false;
        if (this.waiter && this.received <= this.waiter.from) return true;
        if (this.beforeAnchor()) return false;
        const end = this.windowEnd();
        if (this.received >= end) {
            this.refilling = false;
            return false;
        }
        if (!this.refilling && this.seekMap) {
            const refill = Math.min(REFILL_SECONDS, this.aheadSeconds / 2);
            const full = this.seekMap.offsetAt((this.anchorSeconds + this.aheadSeconds - refill) * 1000);
            if (this.received >= full) return false;
            this.refilling = true;
        }
        return true;
    }

    // A stream made to take over at a later position (its anchor) reads its headers at the
    // start of the body first, then seeks to the anchor's keyframe: the bytes between are
    // fetched only as the decoder asks for them, in the smallest requests.
    beforeAnchor() {
        if (this.anchorSeconds <= 0 || this.entries.length === 0) return false;
        return this.received < keyframeOffset(this.entries, this.anchorSeconds * 1000);
    }

    // Whether reading at position starts the download afresh there: behind what is kept, further
    // ahead than what the running download brings soon, or at the anchor's keyframe while the
    // download is still short of it (the bytes between would never be played).
    startsAfresh(position) {
        if (position < this.first) return true;
        if (position <= this.received) return false;
        if (this.beforeAnchor() && position >= keyframeOffset(this.entries, this.anchorSeconds * 1000)) return true;
        return position > this.received + this.readAhead();
    }

    // What arrives in a moment, at the rate the link carries now: the latest reading counts,
    // as right after a drop the averages still remember the faster link.
    readAhead() {
        const estimate = this.estimator ? this.estimator.estimate() : null;
        const rate = estimate === null ? 0 : Math.min(estimate, this.estimator.latest() ?? estimate);
        return Math.max(SMALLEST_READ_AHEAD, (rate / 8) * READ_AHEAD_SECONDS);
    }

    // How far the next request goes: a few seconds at the estimated rate, and no further than
    // the window, except for the small step a waiting decoder needs.
    requestEnd() {
        if (this.beforeAnchor()) return Math.min(this.length, this.received + SMALLEST_REQUEST);
        const estimate = this.estimator ? this.estimator.estimate() : null;
        let size = estimate === null ? FIRST_REQUEST : (estimate / 8) * REQUEST_SECONDS;
        size = Math.max(SMALLEST_REQUEST, Math.min(LARGEST_REQUEST, Math.round(size)));
        const limit = Math.max(this.windowEnd(), this.received + SMALLEST_REQUEST);
        return Math.min(this.length, this.received + size, limit);
    }

    // The download loop: one request at a time while the window wants bytes, asleep otherwise.
    // Ends when the stream is closed.
    async loop() {
        while (!this.closed) {
            if (!this.wanted()) {
                await new Promise((resolve) => { this.wakeLoader = resolve; });
                continue;
            }
            const to = this.requestEnd();
            if (!(to > this.received)) {
                // Numbers from a damaged index that place the window nowhere: asking would
                // bring nothing, over and over.
                this.error = this.fail(new AcfError('damaged',
                    `the body of profile ${this.profile.name} cannot be read on from byte ${this.received} (to ${to})`));
                continue;
            }
            await this.fetchOnce(this.received, to);
        }
    }

    async fetchOnce(from, to) {
        const profile = this.profile;
        const controller = new AbortController();
        this.request = controller;
        this.requestTo = to;
        const meter = this.estimator ? new TransferMeter(this.estimator) : null;
        let position = from;
        try {
            const answered = () => meter?.begin(now());
            for await (const chunk of this.source.stream(profile.start + from, profile.start + to, controller.signal, answered)) {
                if (controller.signal.aborted || this.received !== position) break;
                const bytes = chunk.slice();
                decipher(bytes, position, profile.key);
                this.chunks.push({ start: position, bytes });
                this.keepHead(position, bytes);
                position += bytes.length;
                this.received = position;
                // Bytes the source kept from an earlier read did not cross the link now.
                if (!this.source.fromMemory?.(chunk)) meter?.arrived(bytes.length, now(), this.source.waitedFor?.(chunk) ?? null);
                this.wake();
                this.onprogress?.();
            }
            if (!controller.signal.aborted && this.received === position && position < to) {
                this.error = this.fail(new AcfError('damaged',
                    `the body of profile ${profile.name} is cut short at byte ${position} of ${this.length}`));
            }
        } catch (error) {
            if (!controller.signal.aborted && error.name !== 'AbortError' && this.received === position) {
                this.error = this.fail(error instanceof AcfError ? error
                    : new AcfError('network', `the download broke off (${error.message})`));
            }
        } finally {
            meter?.end(now());
            if (this.request === controller) this.request = null;
        }
        this.wake();
    }

    // Keeps what of bytes (deciphered, arrived at position) continues the head.
    keepHead(position, bytes) {
        const from = this.headLength - position;
        if (from < 0 || from >= bytes.length || this.headLength >= HEAD_BYTES) return;
        const piece = bytes.slice(from, Math.min(bytes.length, HEAD_BYTES - position));
        this.headPieces.push(piece);
        this.headLength += piece.length;
    }

    fail(error) {
        if (this.onfailure && !this.closed) this.onfailure(error);
        return error;
    }

    // What lies well behind the reading position has been played: it goes.
    release() {
        const keepFrom = this.offset - this.keepBehind;
        while (this.chunks.length > 1 && this.chunks[1].start <= keepFrom) {
            this.chunks.shift();
            this.first = this.chunks[0].start;
        }
    }

    wake() {
        const waiter = this.waiter;
        if (waiter && waiter.ready()) {
            this.waiter = null;
            waiter.resolve();
        }
        this.poke();
    }

    // Resolves when bytes [from, to) have arrived, or the body has failed or ended; restarts
    // the download when from lies outside what is arriving.
    waitFor(from, to) {
        if (this.startsAfresh(from)) this.restart(from);
        const ready = () => this.error !== null || this.received >= to || this.received >= this.length;
        const settle = () => {
            if (this.error) throw this.error;
        };
        if (ready()) return Promise.resolve().then(settle);
        const promise = new Promise((resolve, reject) => {
            this.waiter = { from, ready, resolve, reject };
        }).then(settle);
        this.poke();
        return promise;
    }

    // Copies [from, to) out of the arrived pieces; fewer bytes when the body ended early.
    copy(from, to) {
        to = Math.min(to, this.received);
        const out = new Uint8Array(Math.max(0, to - from));
        for (const chunk of this.chunks) {
            const chunkEnd = chunk.start + chunk.bytes.length;
            if (chunkEnd <= from || chunk.start >= to) continue;
            const a = Math.max(from, chunk.start);
            const b = Math.min(to, chunkEnd);
            out.set(chunk.bytes.subarray(a - chunk.start, b - chunk.start), a - from);
        }
        return out;
    }
}
