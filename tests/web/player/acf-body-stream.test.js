// The deciphering body stream the decoder reads from, against a file the encoder of this build
// wrote: the bytes it hands out, when it asks the server for more, and how it fails.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { AcfFile, HttpByteSource } from '../../../web/player/acf-reader.js';
import { AcfBodyStream } from '../../../web/player/acf-body-stream.js';
import { encode, extract, makeClip, temporaryFolder } from './fixtures.js';
import { startRangeServer } from './range-server.js';

const folder = temporaryFolder();
let server;
let plain;

before(async () => {
    encode(makeClip(folder, 4), join(folder, 'clip.acf'), ['--profiles', 'LoFi']);
    plain = readFileSync(extract(join(folder, 'clip.acf'), 0, join(folder, 'clip.ogg')));
    server = await startRangeServer(folder);
});

after(() => server.close());

async function openStream(name = 'clip.acf', options) {
    const source = new HttpByteSource(`${server.url}/${name}`, options);
    const file = await AcfFile.open(source);
    const stream = new AcfBodyStream(source, file.profiles[0]);
    const failures = [];
    stream.onfailure = (error) => failures.push(error);
    await stream.load();
    return { stream, file, failures };
}

function bodyRequests(file) {
    const profile = file.profiles[0];
    return server.log.filter((e) => e.path === '/clip.acf' && e.range[0] >= profile.start && e.range[0] < profile.end)
        .map((e) => e.range[0] - profile.start);
}

describe('reading', () => {
    for (const size of [1, 4096, 32768, 100000]) {
        test(`reads of ${size} bytes give the deciphered body to its end`, async () => {
            const { stream } = await openStream();
            assert.equal(stream.length, plain.length);
            const pieces = [];
            while (!stream.eof) pieces.push(Buffer.from(await stream.read(size)));
            assert.deepEqual(Buffer.concat(pieces), plain);
            assert.equal((await stream.read(size)).byteLength, 0);
            stream.close();
        });
    }

    test('the duration is offered the way the decoder looks for it', async () => {
        const { stream, file } = await openStream();
        assert.equal(stream.headers['x-content-duration'], String(file.profiles[0].duration / 1000));
        stream.close();
    });
});

describe('seeking', () => {
    test('back into what has arrived, or a little ahead, needs no new request', async () => {
        const { stream, file } = await openStream();
        await stream.read(50000);
        const before = bodyRequests(file).length;
        for (const position of [10, 49999, 60000]) {
            await stream.seek(position);
            assert.deepEqual(Buffer.from(await stream.read(100)), plain.subarray(position, position + 100));
        }
        assert.equal(bodyRequests(file).length, before);
        stream.close();
    });

    test('far ahead of what has arrived asks from there, and abort keeps the stream usable', async () => {
        const probe = await AcfFile.open(new HttpByteSource(`${server.url}/clip.acf`));
        const bodyStart = probe.profiles[0].start;
        // The first download crawls, so the end of the body is far ahead of it.
        const slow = await startRangeServer(folder, {
            throttle: (path, first) => (first === bodyStart ? 4096 : 0),
        });
        const source = new HttpByteSource(`${slow.url}/clip.acf`);
        const file = await AcfFile.open(source);
        const stream = new AcfBodyStream(source, file.profiles[0]);
        await stream.load();
        const target = plain.length - 1000;
        await stream.seek(target);
        const pending = stream.read(500);
        assert.deepEqual(Buffer.from(await pending), plain.subarray(target, target + 500));
        const started = slow.log.map((e) => e.range[0] - bodyStart).filter((at) => at >= 0);
        assert.deepEqual(started, [0, target]);

        await stream.seek(0);
        const aborted = stream.read(plain.length);
        stream.abort();
        await assert.rejects(aborted, { name: 'AbortError' });
        assert.equal(stream.buffering, false);
        await stream.seek(0);
        assert.deepEqual(Buffer.from(await stream.read(64)), plain.subarray(0, 64));
        stream.close();
        await slow.close();
    });
});

describe('failures', () => {
    test('a body shorter than the header says is reported as cut short', async () => {
        // A file cut inside its body, behind a source that keeps believing the header.
        const whole = readFileSync(join(folder, 'clip.acf'));
        const source = new HttpByteSource(`${server.url}/clip.acf`);
        const file = await AcfFile.open(source);
        const profile = file.profiles[0];
        writeFileSync(join(folder, 'short.acf'), whole.subarray(0, profile.start + 20000));
        source.url = `${server.url}/short.acf`;
        const stream = new AcfBodyStream(source, profile);
        const failures = [];
        stream.onfailure = (error) => failures.push(error);
        await stream.load();
        await assert.rejects(stream.read(plain.length), /cut short at byte 20000/);
        assert.equal(failures.length, 1);
        assert.equal(failures[0].kind, 'damaged');
        stream.close();
    });

    test('a body that does not decipher to Ogg is refused when it loads', async () => {
        const whole = Buffer.from(readFileSync(join(folder, 'clip.acf')));
        const source = new HttpByteSource(`${server.url}/clip.acf`);
        const file = await AcfFile.open(source);
        whole.fill(0, file.profiles[0].start, file.profiles[0].start + 8);
        writeFileSync(join(folder, 'garbled.acf'), whole);
        source.url = `${server.url}/garbled.acf`;
        const stream = new AcfBodyStream(source, file.profiles[0]);
        await assert.rejects(stream.load(), /does not decipher to a video/);
        stream.close();
    });
});
