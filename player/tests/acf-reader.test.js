// The player's .acf reader against files the encoder of this build wrote, read over HTTP from
// a loopback server: what it reads must match the command-line inspector, byte for byte.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import {
    AcfError, AcfFile, FIRST_READ_BYTES, HttpByteSource, LARGEST_HEADER, LARGEST_WHOLE_DOWNLOAD, SeekMap,
    decipher, firstDataPage, keyframeOffset, parseFixedHeader,
} from '../src/acf-reader.js';
import { encode, extract, inspectJson, makeClip, temporaryFolder } from './fixtures.js';
import { startRangeServer } from './range-server.js';

const folder = temporaryFolder();

// The deciphered body of stream-table entry index, as the inspector extracts it.
function plainBody(name, index) {
    return readFileSync(extract(join(folder, name), index, join(folder, `${name}-${index}.ogg`)));
}
let server;

before(async () => {
    const clip = makeClip(folder, 6);
    encode(clip, join(folder, 'three.acf'), ['--profiles', 'Modem,LoFi,HiFi']);
    encode(clip, join(folder, 'modem.acf'), ['--profiles', 'Modem', '--start', '1', '--end', '4']);
    const three = readFileSync(join(folder, 'three.acf'));
    const headerLength = Number(three.readBigInt64BE(14));
    writeFileSync(join(folder, 'cut-in-header.acf'), three.subarray(0, headerLength - 10));
    writeFileSync(join(folder, 'cut-in-fixed-part.acf'), three.subarray(0, 40));
    writeFileSync(join(folder, 'cut-in-body.acf'), three.subarray(0, Math.floor(three.length / 2)));
    writeFileSync(join(folder, 'cut-in-first-body.acf'), three.subarray(0, headerLength + 1000));
    writeFileSync(join(folder, 'not-acf.acf'), readFileSync(clip));
    const wrongFields = Buffer.from(three);
    wrongFields.writeInt32BE(2, 6);
    writeFileSync(join(folder, 'wrong-fields.acf'), wrongFields);
    writeFileSync(join(folder, 'empty.acf'), Buffer.alloc(0));
    server = await startRangeServer(folder);
});

after(() => server.close());

function open(name, options) {
    return AcfFile.open(new HttpByteSource(`${server.url}/${name}`, options));
}

function pairs(entries) {
    return entries.map((e) => [e.key, e.value]);
}

describe('header and stream table', () => {
    for (const name of ['three.acf', 'modem.acf']) {
        test(`${name} reads as the inspector prints it`, async () => {
            const expected = inspectJson(join(folder, name));
            const file = await open(name);
            assert.equal(file.headerLength, expected.headerLength);
            assert.equal(file.fileSize, expected.fileSize);
            assert.equal(Buffer.from(file.scrambleKey).toString('hex'), expected.scrambleKey);
            assert.deepEqual(pairs(file.properties), pairs(expected.properties));
            assert.equal(file.streams.length, expected.streams.length);
            file.streams.forEach((stream, i) => {
                assert.equal(stream.start, expected.streams[i].start, `stream ${i} start`);
                assert.equal(stream.end, expected.streams[i].end, `stream ${i} end`);
                assert.deepEqual(pairs(stream.properties), pairs(expected.streams[i].properties));
            });
            assert.equal(file.primary, file.streams[0], 'the first table entry is the primary stream');
        });
    }

    test('only the header is requested to open a file', async () => {
        const before = server.log.length;
        const file = await open('three.acf');
        const requests = server.log.slice(before);
        assert.deepEqual(requests.map((r) => r.range), [[0, FIRST_READ_BYTES - 1]]);
        assert.ok(file.headerLength < FIRST_READ_BYTES);
    });
});

describe('bodies', () => {
    test('any range of any profile deciphers to the bytes the inspector extracts', async () => {
        const name = 'three.acf';
        const expected = inspectJson(join(folder, name));
        const file = await open(name);
        for (const profile of file.profiles) {
            const index = file.streams.indexOf(profile);
            const plain = plainBody(name, index);
            assert.equal(plain.length, expected.streams[index].length);
            const length = plain.length;
            // Starts on and off the key's 8-byte period, a single byte, the very end.
            const ranges = [[0, 4], [0, 4096], [1, 2], [7, 9], [8, 20], [1234, 5677],
                [length - 13, length], [Math.floor(length / 2) + 3, Math.floor(length / 2) + 65539]];
            for (const [from, to] of ranges) {
                const bytes = await file.readBody(profile, from, to);
                assert.deepEqual(Buffer.from(bytes), plain.subarray(from, to), `${profile.name} ${from}-${to}`);
            }
        }
    });

    test('deciphering in pieces of any size gives the same bytes as in one go', async () => {
        const file = await open('three.acf');
        const profile = file.profiles[0];
        const raw = readFileSync(join(folder, 'three.acf')).subarray(profile.start, profile.start + 5000);
        const whole = decipher(Uint8Array.from(raw), 0, profile.key);
        for (const piece of [1, 3, 8, 13, 4096]) {
            const out = Uint8Array.from(raw);
            for (let at = 0; at < out.length; at += piece) decipher(out.subarray(at, at + piece), at, profile.key);
            assert.deepEqual(out, whole, `pieces of ${piece}`);
        }
    });

    test('every seek entry points at an Ogg page at or before its time', async () => {
        const name = 'three.acf';
        const expected = inspectJson(join(folder, name));
        const file = await open(name);
        for (const profile of file.profiles) {
            const index = file.streams.indexOf(profile);
            const plain = plainBody(name, index);
            const entries = await file.seekIndex(profile);
            const indexStream = file.seekIndexStreamFor(profile);
            const listed = expected.streams[file.streams.indexOf(indexStream)].seekIndexEntries;
            assert.equal(entries.length, listed);
            assert.ok(entries.some((e) => e.serial === 1), `${profile.name} has video keyframes`);
            for (const entry of entries) {
                assert.equal(plain.subarray(entry.offset, entry.offset + 4).toString('latin1'), 'OggS');
            }
            for (const target of [0, 1500, 3000, 5900]) {
                const offset = keyframeOffset(entries, target);
                const keyframe = entries.filter((e) => e.serial === 1 && e.time <= target).at(-1);
                assert.ok(offset >= 0 && offset <= keyframe.offset, `${profile.name} at ${target} ms`);
            }
        }
    });
});

describe('the first picture without the seek index', () => {
    test('is found after the header pages in the body\'s first bytes, where the index puts it', async () => {
        const file = await open('three.acf');
        for (const profile of file.profiles) {
            const plain = plainBody('three.acf', file.streams.indexOf(profile));
            const entries = await file.seekIndex(profile);
            const first = firstDataPage(plain.subarray(0, 64 * 1024));
            assert.equal(first, keyframeOffset(entries, 0), profile.name);
            assert.equal(firstDataPage(plain.subarray(0, first)), -1, 'not before its page has begun');
            assert.equal(firstDataPage(Buffer.from('not an Ogg page at all, not at all')), -1);
        }
    });
});

describe('the first read, started by the page', () => {
    test('serves the header: no request of the player\'s own', async () => {
        const url = `${server.url}/three.acf`;
        const firstRead = {
            url, bytes: FIRST_READ_BYTES, answer: fetch(url, { headers: { Range: `bytes=0-${FIRST_READ_BYTES - 1}` } }),
        };
        await firstRead.answer;
        const before = server.log.length;
        const file = await AcfFile.open(new HttpByteSource(url, { firstRead }));
        assert.equal(server.log.length, before);
        assert.equal(file.profiles.length, 3);
    });

    test('one that failed, or was for another file, leaves the reading to the player', async () => {
        const url = `${server.url}/three.acf`;
        for (const firstRead of [
            { url, bytes: FIRST_READ_BYTES, answer: Promise.resolve(null) },
            { url: `${server.url}/modem.acf`, bytes: FIRST_READ_BYTES, answer: fetch(`${server.url}/modem.acf`) },
        ]) {
            const before = server.log.length;
            const file = await AcfFile.open(new HttpByteSource(url, { firstRead }));
            assert.equal(file.profiles.length, 3);
            assert.ok(server.log.slice(before).some((e) => e.path === '/three.acf'));
        }
    });
});

describe('profile choice', () => {
    test('the named profile, else the one with the smallest bitrate', async () => {
        const file = await open('three.acf');
        const cases = [
            [undefined, 'Modem'], ['', 'Modem'], ['NoSuchProfile', 'Modem'], ['HiFi', 'HiFi'], ['LoFi', 'LoFi'],
        ];
        for (const [forced, chosen] of cases) assert.equal(file.startingProfile(forced).name, chosen, `${forced}`);
        assert.equal((await open('modem.acf')).startingProfile('HiFi').name, 'Modem');
    });
});

describe('the seek map', () => {
    test('bytes and times follow the seek index both ways, and never run backwards', async () => {
        const file = await open('three.acf');
        for (const profile of file.profiles) {
            const entries = await file.seekIndex(profile);
            const map = new SeekMap(entries, profile.length, profile.duration);
            for (const e of entries.filter((x) => x.serial === 1)) {
                assert.equal(map.timeAt(e.offset), e.time, `${profile.name} keyframe at ${e.offset}`);
            }
            assert.equal(map.timeAt(profile.length), profile.duration);
            let lastTime = -1;
            let lastSure = -1;
            for (let offset = 0; offset <= profile.length; offset += 997) {
                const time = map.timeAt(offset);
                const sure = map.surelyUntil(offset);
                assert.ok(time >= lastTime && sure >= lastSure && sure <= time, `${profile.name} at ${offset}`);
                [lastTime, lastSure] = [time, sure];
                assert.ok(Math.abs(map.offsetAt(time) - offset) <= 1 || map.timeAt(map.offsetAt(time)) === time);
            }
            // Only what is there for sure: a page counts once the next one has begun.
            const [, first, second, third] = map.points;
            assert.equal(map.surelyUntil(third[0] - 1), first[1]);
            assert.equal(map.surelyUntil(third[0]), second[1]);
        }
    });
});

describe('limits', () => {
    test('a header length one past the limit is refused before anything more is read', () => {
        const fixed = readFileSync(join(folder, 'three.acf')).subarray(0, 64);
        for (const [length, refused] of [[LARGEST_HEADER, false], [LARGEST_HEADER + 1, true]]) {
            const bytes = Buffer.from(fixed);
            bytes.writeBigInt64BE(BigInt(length), 14);
            if (refused) assert.throws(() => parseFixedHeader(bytes), /header length .* not plausible/);
            else assert.equal(parseFixedHeader(bytes).headerLength, length);
        }
    });

    test('a server that ignores Range with a file too large to hold gets a message, not a crash', async () => {
        const big = join(folder, 'huge.acf');
        writeFileSync(big, readFileSync(join(folder, 'three.acf')).subarray(0, 4096));
        truncateSync(big, LARGEST_WHOLE_DOWNLOAD + 1);
        const plainServer = await startRangeServer(folder, { ignoreRange: true });
        try {
            await assert.rejects(AcfFile.open(new HttpByteSource(`${plainServer.url}/huge.acf`)), (error) => {
                assert.equal(error.kind, 'too-large');
                assert.match(error.message, /whole file \(1024 MB\).*too large to hold/);
                return true;
            });
        } finally {
            await plainServer.close();
        }
    });
});

describe('refusals', () => {
    const cases = [
        ['not-acf.acf', 'not-acf', /not an \.acf file/],
        ['empty.acf', 'not-acf', /too short/],
        ['cut-in-fixed-part.acf', 'not-acf', /too short/],
        ['wrong-fields.acf', 'not-acf', /header fields 2, 5, 1/],
        ['cut-in-header.acf', 'damaged', /header is cut off/],
        ['cut-in-first-body.acf', 'incomplete', /stream 0 ends at byte \d+ but the file has only \d+ bytes \(cut short\?\)/],
        ['no-such-file.acf', 'missing', /not on the server/],
    ];
    for (const [name, kind, message] of cases) {
        test(`${name} is refused as ${kind}`, async () => {
            await assert.rejects(open(name), (error) => {
                assert.ok(error instanceof AcfError, String(error));
                assert.equal(error.kind, kind);
                assert.match(error.message, message);
                return true;
            });
        });
    }
});

describe('a file cut short', () => {
    test('the profiles it holds whole play; the cut ones are named with the reason', async () => {
        const whole = await open('three.acf');
        const cut = await open('cut-in-body.acf');
        const size = Math.floor(readFileSync(join(folder, 'three.acf')).length / 2);
        const expectCut = whole.profiles.filter((p) => p.end > size).map((p) => p.name);
        assert.ok(expectCut.length > 0 && expectCut.length < whole.profiles.length, expectCut.join());
        assert.deepEqual(cut.cutProfiles.map((p) => p.name), expectCut);
        assert.deepEqual(cut.profiles.map((p) => p.name), whole.profiles.filter((p) => p.end <= size).map((p) => p.name));
        for (const p of cut.cutProfiles) assert.match(p.cutShort, new RegExp(`ends at byte ${p.end} but the file has only ${size} bytes`));
    });
});

describe('a server that ignores Range', () => {
    test('the file is downloaded once and read from that download', async () => {
        const plainServer = await startRangeServer(folder, { ignoreRange: true });
        try {
            const file = await AcfFile.open(new HttpByteSource(`${plainServer.url}/three.acf`));
            const profile = file.profiles.at(-1);
            const index = file.streams.indexOf(profile);
            const plain = plainBody('three.acf', index);
            const bytes = await file.readBody(profile, 100, 20000);
            assert.deepEqual(Buffer.from(bytes), plain.subarray(100, 20000));
            assert.ok((await file.seekIndex(profile)).length > 0);
            assert.equal(plainServer.log.length, 1);
        } finally {
            await plainServer.close();
        }
    });
});
