// The reader's limits: the same numbers as the program's own reader, and one small hostile
// file per limit, made at test time, each refused at once with the reason. Also the numbers
// read from a file that arithmetic must never see: a seek index that points nowhere, offsets
// past 2^53, a range that is not two integers.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import * as reader from '../src/acf-reader.js';
import { AcfBodyStream } from '../src/acf-body-stream.js';
import { acfFile, profileProperties, propertySet, seekIndex, seekIndexProperties } from './acf-builder.js';
import { temporaryFolder } from './fixtures.js';
import { startRangeServer } from './range-server.js';

const { AcfFile, HttpByteSource, SeekMap } = reader;
const folder = temporaryFolder();
let server;

before(async () => {
    server = await startRangeServer(folder);
});

after(() => server.close());

describe('the limits', () => {
    test('are those of the program\'s reader, AcfFormat::Limit in container/AcfFormat.h', () => {
        const header = readFileSync(new URL('../../container/AcfFormat.h', import.meta.url), 'utf8');
        const block = /namespace Limit \{([\s\S]*?)\}\s*\/\/ namespace Limit/.exec(header);
        assert.ok(block, 'namespace Limit in AcfFormat.h');
        const limits = [...block[1].matchAll(/constexpr\s+\w+\s+k(\w+)\s*=\s*([0-9]+)\s*;/g)].map(([, name, value]) => [name, Number(value)]);
        // kLargestHeader is LARGEST_HEADER, kMostSeekEntries is MOST_SEEK_ENTRIES, and so on.
        const javascriptName = (name) => name.replace(/([a-z])([A-Z])/g, '$1_$2').toUpperCase();
        assert.deepEqual(limits.map(([name]) => name), ['LargestHeader', 'MostProperties', 'LongestKey', 'LongestValue',
            'MostStreams', 'MostSeekEntries', 'LargestPictureSide', 'LargestPictureArea']);
        for (const [name, value] of limits) assert.equal(reader[javascriptName(name)], value, `k${name}`);
    });
});

// A profile with a tiny body and the index for it, to change one thing of.
const body = Buffer.alloc(4000, 0x20);
const goodIndex = seekIndex([[100, 0, 0, 0], [200, 1, 0, 0], [3000, 1, 64, 1500]]);
function file({ profile = {}, index = goodIndex, ...rest } = {}) {
    return acfFile({
        streams: [
            { properties: propertySet(profileProperties('Modem', 1, profile)), body },
            { properties: propertySet(seekIndexProperties(1)), body: index },
        ],
        ...rest,
    });
}

const many = (count, make) => Array.from({ length: count }, (_, i) => make(i));

// [what, the file, the reason the reader gives, or null when it opens; then, for the seek
// index, the reason it is refused]
const cases = [
    ['a file within every limit', () => file(), null, null],
    ['a header longer than the largest', () => file({ headerLength: reader.LARGEST_HEADER + 1 }),
        /header length 1048577 is not plausible \(75 to 1048576 bytes\)/],
    ['a header length past 2^63', () => {
        const bytes = file();
        bytes.writeBigInt64BE(2n ** 63n - 1n, 14);
        return bytes;
    }, /header length beyond 2\^53 is not plausible/],
    ['a property set with one property too many', () => file({ container: propertySet(many(1025, (i) => [`k${i}`, ''])) }),
        /the container properties: 1025 properties \(at most 1024\)/],
    ['a property count that says more than the most', () => file({ container: propertySet([], 2 ** 31 - 1) }),
        /the container properties: 2147483647 properties \(at most 1024\)/],
    ['a key one byte too long', () => file({ container: propertySet([['k'.repeat(257), 'v']]) }),
        /property 0 has a key of 257 bytes \(at most 256\)/],
    ['a value one byte too long', () => file({ profile: { vendor: 'v'.repeat(16385) } }),
        /stream 0: property 11 has a value of 16385 bytes \(at most 16384\)/],
    ['one stream too many', () => acfFile({
        streams: many(257, () => ({ properties: propertySet([]), body: Buffer.alloc(0) })),
    }), /the header lists 257 streams \(at most 256\)/],
    ['a stream count that says more than the header holds', () => file({ streamCount: 200 }),
        /the stream count 200 does not fit in the header/],
    ['a picture one pixel wider than the widest', () => file({ profile: { 'video-width': '8193' } }),
        /profile Modem: its picture of 8193 by 120 is larger than 8192 pixels a side/],
    ['a picture of more pixels than the largest', () => file({ profile: { 'video-width': '8192', 'video-height': '1025' } }),
        /profile Modem: its picture of 8192 by 1025 has more than 8388608 pixels/],
    ['body offsets past 2^63', () => acfFile({
        streams: [{ properties: propertySet(profileProperties('Modem', 1)), body, start: 2n ** 63n - 1n, end: 2n ** 63n - 1n }],
    }), /stream 0: its body offsets beyond 2\^53 to beyond 2\^53 are impossible/],
    ['a width past 2^53 is no width: the picture is unknown, not huge', () => file({ profile: { 'video-width': '9223372036854775807' } }),
        null, null],
    ['a seek index that says it lists one entry too many', () => file({ index: seekIndex([], reader.MOST_SEEK_ENTRIES + 1) }),
        null, /a seek index lists 1000001 entries \(at most 1000000\)/],
    ['a seek index time of 2^63-1 ms', () => file({ index: seekIndex([[100, 0, 0, 0], [200, 1, 0, 2n ** 63n - 1n]]) }),
        null, /seek index entry 1: its time beyond 2\^53 ms is not within the body's duration \(2000 ms\)/],
    ['a seek index time past the body\'s duration', () => file({ index: seekIndex([[100, 1, 0, 0], [200, 1, 0, 2001]]) }),
        null, /entry 1: its time 2001 ms is not within the body's duration \(2000 ms\)/],
    ['a seek index going back in time', () => file({ index: seekIndex([[100, 1, 0, 1000], [200, 1, 0, 500]]) }),
        null, /entry 1: its time 500 ms is not within .* after the one before it \(1000 ms\)/],
    ['a seek index going back in the body', () => file({ index: seekIndex([[2000, 1, 0, 0], [100, 1, 0, 500]]) }),
        null, /entry 1: its offset 100 is not within the body \(4000 bytes\) after the entry before it \(2000\)/],
    ['a seek index pointing past the body', () => file({ index: seekIndex([[100, 1, 0, 0], [4000, 1, 0, 500]]) }),
        null, /entry 1: its offset 4000 is not within the body/],
    ['a seek index offset past 2^63', () => file({ index: seekIndex([[2n ** 63n - 1n, 1, 0, 0]]) }),
        null, /entry 0: its offset beyond 2\^53 is not within the body/],
];

describe('hostile files, each refused at once with the reason', () => {
    cases.forEach(([what, make, refused, indexRefused], n) => {
        test(what, async () => {
            writeFileSync(join(folder, `case-${n}.acf`), make());
            // Work done, not the wall clock, which a busy machine stretches: the reader and the
            // server both run in this process.
            const cpu = process.cpuUsage();
            const started = performance.now();
            const opening = AcfFile.open(new HttpByteSource(`${server.url}/case-${n}.acf`));
            if (refused) {
                await assert.rejects(opening, (error) => {
                    assert.equal(error.kind, 'damaged');
                    assert.match(error.message, refused);
                    return true;
                });
            } else {
                const opened = await opening;
                const index = opened.seekIndex(opened.profiles[0]);
                if (indexRefused) await assert.rejects(index, indexRefused);
                else assert.ok((await index).length > 0);
            }
            const { user, system } = process.cpuUsage(cpu);
            if (refused || indexRefused) assert.ok(user + system < 1e6, `${Math.round((user + system) / 1000)} ms of processor time`);
            assert.ok(performance.now() - started < 10000, `${Math.round(performance.now() - started)} ms`);
        });
    });

    test('a seek index larger than the most entries take is refused before it is read', async () => {
        // The file is as long as its header says (a sparse file): only the size is checked.
        const bytes = file({ index: seekIndex([]) });
        const name = join(folder, 'huge-index.acf');
        writeFileSync(name, bytes);
        const opened = await AcfFile.open(new HttpByteSource(`${server.url}/huge-index.acf`));
        const index = opened.seekIndexStreamFor(opened.profiles[0]);
        const forged = acfFile({
            streams: [
                { properties: propertySet(profileProperties('Modem', 1)), body },
                { properties: propertySet(seekIndexProperties(1)), body: Buffer.alloc(0), start: index.start,
                    end: index.start + reader.LARGEST_SEEK_INDEX + 1 },
            ],
        });
        writeFileSync(name, forged);
        truncateSync(name, index.start + reader.LARGEST_SEEK_INDEX + 1);
        const before = server.log.length;
        const cpu = process.cpuUsage();
        const again = await AcfFile.open(new HttpByteSource(`${server.url}/huge-index.acf`));
        await assert.rejects(again.seekIndex(again.profiles[0]), /has 28000025 bytes, more than 1000000 entries take/);
        const { user, system } = process.cpuUsage(cpu);
        assert.ok(user + system < 1e6);
        assert.equal(server.log.length, before + 1, 'nothing but the header was asked for');
    });
});

describe('numbers that would make a request of nothing', () => {
    test('no range that is not two integers is ever asked for', async () => {
        writeFileSync(join(folder, 'plain.acf'), file());
        const source = new HttpByteSource(`${server.url}/plain.acf`);
        for (const [from, to] of [[109663, NaN], [NaN, 5], [0, Infinity], [-1, 5], [0.5, 8], [2 ** 53, 2 ** 53 + 2]]) {
            const before = server.log.length;
            await assert.rejects(source.read(from, to), /a read of bytes .* is impossible/, `${from}-${to}`);
            assert.equal(server.log.length, before, `no request for ${from}-${to}`);
        }
    });

    test('a body stream whose window lands nowhere ends with an error, not a loop', async () => {
        writeFileSync(join(folder, 'plain.acf'), file());
        const source = new HttpByteSource(`${server.url}/plain.acf`);
        const opened = await AcfFile.open(source);
        const profile = opened.profiles[0];
        // A map of the body that says nothing usable, as an index of impossible numbers would.
        const nowhere = Object.assign(new SeekMap([], profile.length, profile.duration), { offsetAt: () => Number.NaN });
        const stream = new AcfBodyStream(source, profile, { seekMap: nowhere, entries: [], anchor: 0 });
        stream.received = 100;
        stream.first = 100;
        stream.offset = 100;
        const failures = [];
        stream.onfailure = (error) => failures.push(error);
        const before = server.log.length;
        const cpu = process.cpuUsage();
        stream.begin();
        await assert.rejects(stream.read(10), /cannot be read on from byte 100/);
        const { user, system } = process.cpuUsage(cpu);
        assert.ok(user + system < 1e6);
        assert.equal(failures.length, 1);
        assert.equal(server.log.length, before, 'nothing was asked for');
        stream.close();
    });
});
