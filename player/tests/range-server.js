// A small web server on 127.0.0.1 for the player tests: serves one folder, answers Range
// requests (or, when asked, ignores them), and logs every request with the range it asked for.
// It can play a viewer's link: one link shared by every answer it carries, whose rate follows a
// schedule, with a round trip before each answer starts.

import { createServer } from 'node:http';
import { closeSync, createReadStream, openSync, readSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

import { takePrelude } from './preludes.js';

const THROTTLE_BURST = 32 * 1024;
// What the link sends at once: about one network packet.
const PACKET = 1400;
// How often the link hands out what its rate allows.
const LINK_TICK_MILLISECONDS = 5;
// An unthrottled phase of the link: far faster than any profile needs.
const UNTHROTTLED_PACKET = 64 * 1024;
const UNTHROTTLED_TICK_BYTES = 4 * 1024 * 1024;

const types = {
    '.html': 'text/html; charset=utf-8',
    '.htm': 'text/html; charset=iso-8859-1',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.wasm': 'application/wasm',
    '.acf': 'application/octet-stream',
};

// A link of a rate in bits per second that follows schedule, a list of {at (seconds from
// start()), bitsPerSecond} (Infinity or 0: unthrottled), shared by every answer it carries in
// turns of one packet, each answer starting roundTrip milliseconds after its request.
export class PacedLink {
    constructor(schedule = [{ at: 0, bitsPerSecond: 0 }], { roundTrip = 0 } = {}) {
        this.schedule = [...schedule].sort((a, b) => a.at - b.at);
        this.roundTrip = roundTrip;
        this.answers = [];
        this.timer = null;
        this.start();
    }

    // The schedule's clock starts now.
    start() {
        this.started = performance.now();
        this.lastTick = this.started;
        this.credit = 0;
    }

    seconds() {
        return (performance.now() - this.started) / 1000;
    }

    // Bytes per second at seconds after start(); Infinity when unthrottled.
    rateAt(seconds) {
        let rate = 0;
        for (const step of this.schedule) if (step.at <= seconds) rate = step.bitsPerSecond;
        return rate > 0 && Number.isFinite(rate) ? rate / 8 : Number.POSITIVE_INFINITY;
    }

    // Sends bytes [first, last] of the file at path as the body of response, at the link's pace.
    carry(response, path, first, last, onSent) {
        const answer = { response, fd: openSync(path, 'r'), position: first, last, onSent, closed: false };
        const finish = () => {
            if (answer.closed) return;
            answer.closed = true;
            closeSync(answer.fd);
            this.answers = this.answers.filter((a) => a !== answer);
        };
        answer.finish = finish;
        response.on('close', finish);
        this.answers.push(answer);
        this.schedulePump();
    }

    schedulePump() {
        if (this.timer || this.answers.length === 0) return;
        this.timer = setTimeout(() => {
            this.timer = null;
            this.pump();
        }, LINK_TICK_MILLISECONDS);
    }

    pump() {
        const now = performance.now();
        const rate = this.rateAt(this.seconds());
        const unthrottled = !Number.isFinite(rate);
        // Credit does not pile up while the link is idle: a real line has no savings.
        if (!unthrottled) this.credit = Math.min(this.credit + (rate * (now - this.lastTick)) / 1000, Math.max(PACKET, rate * 0.05));
        this.lastTick = now;
        let budget = unthrottled ? UNTHROTTLED_TICK_BYTES : this.credit;
        while (this.answers.length) {
            const answer = this.answers[0];
            const size = Math.min(unthrottled ? UNTHROTTLED_PACKET : PACKET, answer.last - answer.position + 1);
            if (size > budget) break;
            this.answers.shift();
            const bytes = Buffer.alloc(size);
            const read = readSync(answer.fd, bytes, 0, size, answer.position);
            answer.position += read;
            budget -= read;
            answer.response.write(read === size ? bytes : bytes.subarray(0, read));
            answer.onSent(read);
            if (read === 0 || answer.position > answer.last) {
                answer.response.end();
                answer.finish();
            } else {
                this.answers.push(answer);
            }
        }
        if (!unthrottled) this.credit = budget;
        this.schedulePump();
    }

    close() {
        clearTimeout(this.timer);
        this.timer = null;
        for (const answer of [...this.answers]) answer.finish();
    }
}

// Starts serving root; resolves to {url, log, link, close}. Each log entry is
// {path, asked (the Range header as sent, or null), range: [first, last] or null, status,
// encoding, sent, done, ended, at, answeredAt, endedAt}; sent counts the body bytes sent so
// far, done is set when the whole answer was sent, ended when the answer is over (sent or broken
// off); at, answeredAt and endedAt are when the request came, when its answer began and when it
// ended (ms on performance.now()).
// throttle(path, first) may return a rate in bytes per second for an answer, to play a slow
// network: its first 32 KiB go at once, the rest at that rate.
// link (a PacedLink) carries every answer whose path paced(path) accepts (by default the .acf
// files: the page and the player's own files come from the browser's cache for a viewer who
// has been there before). refuse(path, first) may answer 404 to chosen requests, as for a file
// removed meanwhile. ignoreRange: the server answers every request with the whole file (200),
// as some simple servers do. precompressed: a file with a ".br" or ".gz" copy beside it is
// answered with that copy when the browser accepts it, as nginx's brotli_static and gzip_static
// (or Apache's rewrite rules for them) do.
// A page that a test asked scripts to run before (preludes.js) comes whole with them first.
export async function startRangeServer(root, {
    ignoreRange = false, throttle = () => 0, refuse = () => false, link = null,
    paced = (path) => path.endsWith('.acf'), precompressed = false,
} = {}) {
    const log = [];
    const server = createServer(async (request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        let file = normalize(join(root, path));
        const entry = {
            path, asked: request.headers.range ?? null, range: null, status: 0, encoding: null, sent: 0, done: false,
            ended: false, at: performance.now(), answeredAt: null, endedAt: null,
        };
        // The range as asked, from the moment the request is in the log: a test that reads the
        // log while an answer still waits out its round trip sees what was asked for.
        const explicit = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range || '');
        if (explicit && !ignoreRange) entry.range = [Number(explicit[1]), Number(explicit[2])];
        log.push(entry);
        response.on('close', () => {
            entry.ended = true;
            entry.endedAt = performance.now();
        });
        // Taken as the request arrives: WebKitWebDriver may answer the navigation, and the test
        // withdraw its scripts, while the answer still waits out its round trip.
        const prelude = extname(file) === '.html' && request.method === 'GET'
            ? takePrelude(`http://${request.headers.host}${request.url}`) : null;
        const onLink = link !== null && paced(path);
        if (onLink && link.roundTrip > 0) await new Promise((resolve) => setTimeout(resolve, link.roundTrip));
        const finish = (status, headers, body) => {
            entry.status = status;
            entry.answeredAt = performance.now();
            response.writeHead(status, headers);
            response.end(body);
        };
        if (!file.startsWith(normalize(root) + sep)) return finish(403, {}, 'forbidden');
        let info;
        try {
            info = await stat(file);
        } catch {
            return finish(404, { 'Content-Type': 'text/plain' }, 'not found');
        }
        if (!info.isFile()) return finish(404, { 'Content-Type': 'text/plain' }, 'not found');
        const asked0 = /^bytes=(\d+)-/.exec(request.headers.range || '');
        if (refuse(path, asked0 ? Number(asked0[1]) : 0)) {
            return finish(404, { 'Content-Type': 'text/plain' }, 'not found');
        }
        const type = types[extname(file)] || 'application/octet-stream';
        if (prelude !== null) {
            // Scripts a test asked to run before the page's own, first in the document.
            const page = await readFile(file, 'utf8');
            const head = /<head[^>]*>\n?/i.exec(page) ?? /<!DOCTYPE[^>]*>\n?/i.exec(page);
            const at = head ? head.index + head[0].length : 0;
            return finish(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }, page.slice(0, at) + prelude + page.slice(at));
        }
        if (precompressed && !request.headers.range) {
            const accepted = request.headers['accept-encoding'] || '';
            for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
                if (!new RegExp(`\\b${encoding}\\b`).test(accepted)) continue;
                const copy = await stat(file + suffix).catch(() => null);
                if (!copy?.isFile()) continue;
                file += suffix;
                info = copy;
                entry.encoding = encoding;
                break;
            }
        }
        const size = info.size;
        let first = 0;
        let last = size - 1;
        let status = 200;
        const asked = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range || '');
        if (asked && !ignoreRange) {
            if (asked[1] === '') {
                first = Math.max(0, size - Number(asked[2]));
            } else {
                first = Number(asked[1]);
                if (asked[2] !== '') last = Math.min(last, Number(asked[2]));
            }
            entry.range = [first, last];
            if (first >= size || first > last) {
                return finish(416, { 'Content-Range': `bytes */${size}` }, '');
            }
            status = 206;
        }
        entry.status = status;
        entry.answeredAt = performance.now();
        const headers = {
            'Content-Type': type,
            'Content-Length': String(last - first + 1),
            'Cache-Control': 'no-store',
        };
        if (!ignoreRange) headers['Accept-Ranges'] = 'bytes';
        if (status === 206) headers['Content-Range'] = `bytes ${first}-${last}/${size}`;
        if (entry.encoding) headers['Content-Encoding'] = entry.encoding;
        if (precompressed) headers.Vary = 'Accept-Encoding';
        response.writeHead(status, headers);
        if (request.method === 'HEAD' || last < first) return response.end();
        const counted = (bytes) => {
            entry.sent += bytes;
            if (entry.sent >= last - first + 1) entry.done = true;
        };
        if (onLink) {
            link.carry(response, file, first, last, counted);
            return;
        }
        const stream = createReadStream(file, { start: first, end: last, highWaterMark: 8192 });
        const rate = throttle(path, first);
        response.on('close', () => stream.destroy());
        stream.on('data', (chunk) => counted(chunk.length));
        if (!rate) {
            stream.pipe(response);
            return;
        }
        // The first bytes at once, as over a real line with a window of data in flight, then the
        // rest paced in small pieces, so the player sees the body arrive bit by bit.
        let sent = 0;
        stream.on('data', (chunk) => {
            response.write(chunk);
            sent += chunk.length;
            if (sent <= THROTTLE_BURST) return;
            stream.pause();
            setTimeout(() => stream.resume(), (1000 * chunk.length) / rate);
        });
        stream.on('end', () => response.end());
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    return {
        url: `http://127.0.0.1:${port}`,
        log,
        link,
        close: () => new Promise((resolve) => {
            link?.close();
            server.closeAllConnections?.();
            server.close(resolve);
        }),
    };
}
