// A small web server on 127.0.0.1 for the player tests: serves one folder, answers Range
// requests (or, when asked, ignores them), and logs every request with the range it asked for.

import { createServer } from 'node:http';
import { open, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const THROTTLE_BURST = 32 * 1024;

const types = {
    '.html': 'text/html; charset=utf-8',
    '.htm': 'text/html; charset=iso-8859-1',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.wasm': 'application/wasm',
    '.acf': 'application/octet-stream',
};

// Starts serving root; resolves to {url, log, close}. Each log entry is
// {path, range: [first, last] or null, status, done}; done is set when the whole answer was
// sent. throttle(path, first) may return a rate in bytes per second for an answer, to play a
// slow network: its first 32 KiB go at once, the rest at that rate.
// refuse(path, first) may answer 404 to chosen requests, as for a file removed meanwhile.
export async function startRangeServer(root, { ignoreRange = false, throttle = () => 0, refuse = () => false } = {}) {
    const log = [];
    const server = createServer(async (request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        const file = normalize(join(root, path));
        const entry = { path, range: null, status: 0, done: false };
        log.push(entry);
        const finish = (status, headers, body) => {
            entry.status = status;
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
        const headers = {
            'Content-Type': type,
            'Content-Length': String(last - first + 1),
            'Cache-Control': 'no-store',
        };
        if (!ignoreRange) headers['Accept-Ranges'] = 'bytes';
        if (status === 206) headers['Content-Range'] = `bytes ${first}-${last}/${size}`;
        response.writeHead(status, headers);
        if (request.method === 'HEAD' || last < first) return response.end();
        const handle = await open(file, 'r');
        const stream = handle.createReadStream({ start: first, end: last, highWaterMark: 8192 });
        const rate = throttle(path, first);
        response.on('close', () => stream.destroy());
        stream.on('end', () => {
            entry.done = true;
        });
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
        close: () => new Promise((resolve) => {
            server.closeAllConnections?.();
            server.close(resolve);
        }),
    };
}
