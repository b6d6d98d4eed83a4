// A small web server on 127.0.0.1 for the player tests: serves one folder, answers Range
// requests (or, when asked, ignores them), and logs every request with the range it asked for.

import { createServer } from 'node:http';
import { open, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const types = {
    '.html': 'text/html; charset=utf-8',
    '.htm': 'text/html; charset=iso-8859-1',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.wasm': 'application/wasm',
    '.acf': 'application/octet-stream',
};

// Starts serving root; resolves to {url, log, close}. Each log entry is
// {path, range: [first, last] or null, status}.
export async function startRangeServer(root, { ignoreRange = false } = {}) {
    const log = [];
    const server = createServer(async (request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        const file = normalize(join(root, path));
        const entry = { path, range: null, status: 0 };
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
        const stream = handle.createReadStream({ start: first, end: last });
        stream.pipe(response);
        response.on('close', () => stream.destroy());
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
