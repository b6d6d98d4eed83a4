// Small .acf files made at test time, to the byte: a header (scrambled as the encoder does it)
// with the properties and stream table a test asks for, then the bodies, so a test can make a
// file that reaches exactly one of the reader's limits without storing it.

const MAGIC = 'hframe';
const KEY = Uint8Array.from({ length: 40 }, (_, i) => (i * 37 + 11) % 251);

// The encoder's scrambling: the XOR pass, then the exchanges (what the reader undoes backwards).
function scramble(range, key) {
    const length = range.length;
    for (let d = 0; d < length; ++d) range[d] ^= key[39 - (d % 40)];
    const blocks = Math.floor(length / 128);
    for (let round = 0; round < 7; ++round) {
        for (let block = 0; block < blocks; ++block) {
            for (let t = 0; t < 39; ++t) {
                const a = (128 * block + key[t] + round) % length;
                const b = (128 * block + key[t + 1] + round) % length;
                [range[a], range[b]] = [range[b], range[a]];
            }
        }
    }
}

function int32(value) {
    const b = Buffer.alloc(4);
    b.writeInt32BE(value);
    return b;
}

function int64(value) {
    const b = Buffer.alloc(8);
    b.writeBigInt64BE(BigInt(value));
    return b;
}

// A property set of [key, value] pairs (or [entry] for an entry without "="); count: the count
// field, when it should say something else than the entries there.
export function propertySet(pairs, count = pairs.length) {
    const parts = [int32(count)];
    for (const pair of pairs) {
        const entry = Buffer.from(pair.length === 1 ? pair[0] : `${pair[0]}=${pair[1]}`, 'latin1');
        const length = Buffer.alloc(2);
        length.writeUInt16BE(entry.length);
        parts.push(length, entry);
    }
    return Buffer.concat(parts);
}

// A profile's properties, as the encoder writes them, with changes.
export function profileProperties(name, id, changes = {}) {
    const properties = {
        'content-name': name, 'content-id': String(id), 'content-type': 'zephra-av', 'required-bitrate': '56000',
        'content-duration': '2000', 'video-width': '160', 'video-height': '120', 'video-fps-num': '10000',
        'video-fps-den': '1000', 'encryption-mode': 'crx', 'encryption-key': '0102030405060708', ...changes,
    };
    return Object.entries(properties);
}

export function seekIndexProperties(refId) {
    return [['content-name', 'index'], ['content-type', 'zephra-av-seek-index'], ['content-ref-id', String(refId)]];
}

// A seek index body of entries [offset, serial, granule, time]; count: the count field.
export function seekIndex(entries, count = entries.length) {
    const head = Buffer.concat([Buffer.from('AVSeekIndex\0', 'latin1'), int32(1), int32(0), int32(count)]);
    return Buffer.concat([head, ...entries.map(([offset, serial, granule, time]) => Buffer.concat([
        int64(offset), int32(serial), int64(granule), int64(time)]))]);
}

// The whole file. container: a property set (bytes); streams: [{properties (bytes), body
// (bytes), start?, end? (absolute, to state other offsets than where the body lies)}];
// headerLength: a length to state instead of the true one.
export function acfFile({ container = propertySet([['vendor', 'test']]), streams = [], headerLength = null, streamCount = null }) {
    const tableLength = streams.reduce((sum, s) => sum + 16 + s.properties.length, 0);
    const length = 64 + container.length + 4 + tableLength + 3;
    let at = length;
    const table = [];
    for (const s of streams) {
        const start = s.start ?? at;
        const end = s.end ?? start + s.body.length;
        at += s.body.length;
        table.push(int64(start), int64(end), s.properties);
    }
    const scrambled = Buffer.concat([container, int32(streamCount ?? streams.length), ...table, Buffer.from('eoh', 'latin1')]);
    scramble(scrambled, KEY);
    const fixed = Buffer.alloc(64);
    fixed.write(MAGIC, 0, 'latin1');
    fixed.writeInt32BE(1, 6);
    fixed.writeInt32BE(5, 10);
    fixed.writeBigInt64BE(BigInt(headerLength ?? length), 14);
    fixed.writeInt16BE(1, 22);
    Buffer.from(KEY).copy(fixed, 24);
    return Buffer.concat([fixed, scrambled, ...streams.map((s) => s.body)]);
}
