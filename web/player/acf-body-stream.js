// One profile's body as the decoder's input stream: the same promises and fields as the stream
// the decoder would otherwise open on a plain URL (load, read, seek, abort, close; offset,
// length, eof, buffering, seeking, waiting). Offsets count from the start of the body. Bytes are
// downloaded with one Range request from the reading position to the end of the body and
// deciphered as they arrive, so playback starts with the first pages; a seek outside what has
// arrived starts a new request there.

import { AcfError, decipher } from './acf-reader.js';

// A seek this far ahead of what has arrived waits for the running download rather than
// starting another.
const READ_AHEAD_SLACK = 64 * 1024;
// Bytes kept behind the reading position when a long download is trimmed.
const KEEP_BEHIND = 4 * 1024 * 1024;
const KEEP_LIMIT = 48 * 1024 * 1024;

function abortError() {
    return new DOMException('The read was aborted', 'AbortError');
}

export class AcfBodyStream {
    // source: an HttpByteSource of the file; profile: its AV stream from the header.
    constructor(source, profile) {
        this.source = source;
        this.profile = profile;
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
        this.download = null;
        this.waiter = null;
        this.closed = false;
        // Called with an AcfError when the body turns out damaged or cut short.
        this.onfailure = null;
    }

    get waiting() {
        return this.waiter !== null;
    }

    async load() {
        this.loading = true;
        try {
            this.start(0);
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

    async read(count) {
        if (this.buffering || this.seeking) throw new Error('read while the stream is busy');
        this.buffering = true;
        try {
            const end = Math.min(this.length, this.offset + count);
            await this.waitFor(this.offset, end);
            const bytes = this.copy(this.offset, end);
            this.offset = end;
            this.eof = this.offset >= this.length;
            return bytes.buffer;
        } finally {
            this.buffering = false;
        }
    }

    async seek(position) {
        this.seeking = true;
        try {
            position = Math.max(0, Math.min(this.length, Math.floor(position)));
            const d = this.download;
            if (!d || position < d.first || position > d.received + READ_AHEAD_SLACK || d.error) this.start(position);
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
        if (this.download) this.download.controller.abort();
        this.download = null;
    }

    // Byte ranges that have arrived, for the seek bar.
    getBufferedRanges() {
        const d = this.download;
        return d ? [[d.first, d.received]] : [];
    }

    bytesAvailable(max = Infinity) {
        const d = this.download;
        if (!d || this.offset < d.first) return 0;
        return Math.max(0, Math.min(max, d.received - this.offset));
    }

    // Starts downloading the body from position to its end, dropping the previous download.
    start(position) {
        if (this.download) this.download.controller.abort();
        const d = {
            first: position,
            received: position,
            chunks: [],
            controller: new AbortController(),
            done: false,
            error: null,
        };
        this.download = d;
        this.pump(d);
    }

    async pump(d) {
        const profile = this.profile;
        try {
            for await (const chunk of this.source.stream(profile.start + d.received, profile.end, d.controller.signal)) {
                if (this.download !== d) return;
                const bytes = chunk.slice();
                decipher(bytes, d.received, profile.key);
                d.chunks.push({ start: d.received, bytes });
                d.received += bytes.length;
                this.trim(d);
                this.wake();
            }
            if (this.download !== d) return;
            if (d.received < this.length) {
                d.error = this.fail(new AcfError('damaged',
                    `the body of profile ${profile.name} is cut short at byte ${d.received} of ${this.length}`));
            }
        } catch (error) {
            if (this.download !== d || error.name === 'AbortError') return;
            d.error = error instanceof AcfError ? this.fail(error)
                : this.fail(new AcfError('network', `the download broke off (${error.message})`));
        }
        d.done = true;
        this.wake();
    }

    fail(error) {
        if (this.onfailure && !this.closed) this.onfailure(error);
        return error;
    }

    // Long downloads keep only what a short step back may need.
    trim(d) {
        let kept = d.received - d.first;
        while (kept > KEEP_LIMIT && d.chunks.length > 1 && d.chunks[1].start < this.offset - KEEP_BEHIND) {
            const dropped = d.chunks.shift();
            d.first = d.chunks[0].start;
            kept -= dropped.bytes.length;
        }
    }

    wake() {
        const waiter = this.waiter;
        if (waiter && waiter.ready()) {
            this.waiter = null;
            waiter.resolve();
        }
    }

    // Resolves when bytes [from, to) have arrived or the download has ended; restarts the
    // download when from lies outside it.
    waitFor(from, to) {
        let d = this.download;
        if (!d || from < d.first || (d.done && d.received <= from && from < this.length)) {
            this.start(from);
            d = this.download;
        }
        const ready = () => {
            const current = this.download;
            if (current.error) return true;
            return current.received >= to || current.done;
        };
        const settle = () => {
            const current = this.download;
            if (current.error) throw current.error;
        };
        if (ready()) return Promise.resolve().then(settle);
        return new Promise((resolve, reject) => {
            this.waiter = { ready, resolve, reject };
        }).then(settle);
    }

    // Copies [from, to) out of the arrived chunks; fewer bytes when the download ended early.
    copy(from, to) {
        const d = this.download;
        to = Math.min(to, d.received);
        const out = new Uint8Array(Math.max(0, to - from));
        for (const chunk of d.chunks) {
            const chunkEnd = chunk.start + chunk.bytes.length;
            if (chunkEnd <= from || chunk.start >= to) continue;
            const a = Math.max(from, chunk.start);
            const b = Math.min(to, chunkEnd);
            out.set(chunk.bytes.subarray(a - chunk.start, b - chunk.start), a - from);
        }
        return out;
    }
}
