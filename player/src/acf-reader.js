// Reads an ".acf" file from a byte source: the fixed header, the scrambled rest of the header
// with its properties and stream table, and the seek index bodies. AV bodies are enciphered
// with a repeating 8-byte key; decipher() works from an absolute body offset, so any slice of a
// body can be deciphered on its own, in whatever pieces the network delivers it.

export const MAGIC = 'hframe';
export const FIXED_HEADER_LENGTH = 64;
export const SCRAMBLE_KEY_OFFSET = 24;
export const SCRAMBLE_KEY_LENGTH = 40;
const SCRAMBLE_BLOCK = 128;
const SCRAMBLE_ROUNDS = 7;
const END_MARKER = 'eoh';
// Fixed part, empty container properties, stream count, end marker.
const SMALLEST_HEADER = FIXED_HEADER_LENGTH + 4 + 4 + 3;
// What the reader believes of a file before it spends memory or time on it: the limits of the
// program's own reader (AcfFormat::Limit in container/AcfFormat.h, which a test holds these to),
// so a file one accepts the other accepts too. The encoder stays far below every one of them; a
// file that reaches one is damaged or hostile, and is refused with the reason.
export const LARGEST_HEADER = 1048576;
export const MOST_PROPERTIES = 1024;
export const LONGEST_KEY = 256;
export const LONGEST_VALUE = 16384;
export const MOST_STREAMS = 256;
export const MOST_SEEK_ENTRIES = 1000000;
export const LARGEST_PICTURE_SIDE = 8192;
export const LARGEST_PICTURE_AREA = 8388608;
const SEEK_INDEX_MAGIC = 'AVSeekIndex';
const SEEK_INDEX_HEADER = 24;
const SEEK_ENTRY_LENGTH = 28;
export const LARGEST_SEEK_INDEX = SEEK_INDEX_HEADER + SEEK_ENTRY_LENGTH * MOST_SEEK_ENTRIES;
// The first read of a file: more than the header of any file the encoder writes, little enough
// to cost a slow link a moment. Its bytes after the header are kept for whoever reads them.
export const FIRST_READ_BYTES = 4096;
// A server that ignores Range sends the whole file in one answer, which has to be held in
// memory; past this a browser tab may die instead of failing, so the page says why it stops.
export const LARGEST_WHOLE_DOWNLOAD = 1024 * 1024 * 1024;

export const AV_CONTENT_TYPE = 'zephra-av';
export const SEEK_INDEX_CONTENT_TYPE = 'zephra-av-seek-index';

// kind tells the page which message to show: "missing", "not-acf", "damaged" or "network".
export class AcfError extends Error {
    constructor(kind, message) {
        super(message);
        this.name = 'AcfError';
        this.kind = kind;
    }
}

// Undoes the header scrambling in place: the exchanges in reverse order, then the XOR pass
// (which is its own inverse).
export function unscrambleHeader(range, key) {
    const length = range.length;
    const blocks = Math.floor(length / SCRAMBLE_BLOCK);
    for (let round = SCRAMBLE_ROUNDS - 1; round >= 0; --round) {
        for (let block = blocks - 1; block >= 0; --block) {
            for (let t = SCRAMBLE_KEY_LENGTH - 2; t >= 0; --t) {
                const a = (SCRAMBLE_BLOCK * block + key[t] + round) % length;
                const b = (SCRAMBLE_BLOCK * block + key[t + 1] + round) % length;
                const swap = range[a];
                range[a] = range[b];
                range[b] = swap;
            }
        }
    }
    for (let d = 0; d < length; ++d) range[d] ^= key[SCRAMBLE_KEY_LENGTH - 1 - (d % SCRAMBLE_KEY_LENGTH)];
    return range;
}

// Deciphers in place the bytes that lie at bodyOffset onwards in an AV body: the key is applied
// from its last byte to its first, over and over, counting from the first byte of the body.
export function decipher(bytes, bodyOffset, key) {
    const length = key.length;
    let k = length - 1 - (bodyOffset % length);
    for (let i = 0; i < bytes.length; ++i) {
        bytes[i] ^= key[k];
        k = k === 0 ? length - 1 : k - 1;
    }
    return bytes;
}

const utf8 = new TextDecoder('utf-8', { fatal: true });
// The "latin1" of TextDecoder is windows-1252; these are the plain ISO-8859-1 code points.
const latin1 = {
    decode: (bytes) => {
        let text = '';
        for (let i = 0; i < bytes.length; i += 4096) {
            text += String.fromCharCode(...bytes.subarray(i, i + 4096));
        }
        return text;
    },
};

// Property texts are 8-bit strings of no fixed encoding: UTF-8 when they are valid UTF-8,
// otherwise Latin-1, as the command-line inspector reads them.
function text(bytes) {
    try {
        return utf8.decode(bytes);
    } catch {
        return latin1.decode(bytes);
    }
}

// A number read from the file, for a reason: one too large to read exactly is said so.
function shown(value) {
    return Number.isNaN(value) ? 'beyond 2^53' : String(value);
}

function int64(view, position) {
    const value = view.getBigInt64(position);
    if (value > BigInt(Number.MAX_SAFE_INTEGER) || value < BigInt(Number.MIN_SAFE_INTEGER)) {
        return Number.NaN;
    }
    return Number(value);
}

// Reads a serialized property set at position, which must end before limit; what (the set's
// name) goes into the reason when it is damaged or beyond the limits.
function readPropertySet(bytes, view, position, limit, what) {
    const damaged = (reason) => new AcfError('damaged', `${what}: ${reason}`);
    if (limit - position < 4) throw damaged('the property count is cut off');
    const count = view.getInt32(position);
    position += 4;
    if (count < 0 || count > MOST_PROPERTIES) throw damaged(`${count} properties (at most ${MOST_PROPERTIES})`);
    const entries = [];
    for (let i = 0; i < count; ++i) {
        if (limit - position < 2) throw damaged(`property ${i} is cut off`);
        const length = view.getUint16(position);
        position += 2;
        if (limit - position < length) throw damaged(`property ${i} is cut off`);
        const entry = bytes.subarray(position, position + length);
        position += length;
        const equals = entry.indexOf(0x3d);
        const key = equals < 0 ? entry : entry.subarray(0, equals);
        const value = equals < 0 ? entry.subarray(0, 0) : entry.subarray(equals + 1);
        if (key.length > LONGEST_KEY) throw damaged(`property ${i} has a key of ${key.length} bytes (at most ${LONGEST_KEY})`);
        if (value.length > LONGEST_VALUE) {
            throw damaged(`property ${i} has a value of ${value.length} bytes (at most ${LONGEST_VALUE})`);
        }
        entries.push({ key: text(key), value: text(value) });
    }
    return { entries, end: position };
}

// The value of the first entry with this key, or undefined.
export function property(entries, key) {
    const entry = entries.find((e) => e.key === key);
    return entry ? entry.value : undefined;
}

// Checks the 64 fixed bytes and returns the header length and the scramble key.
export function parseFixedHeader(bytes) {
    if (bytes.length < FIXED_HEADER_LENGTH) {
        throw new AcfError('not-acf', `the file is too short for an .acf header (${bytes.length} bytes)`);
    }
    if (latin1.decode(bytes.subarray(0, MAGIC.length)) !== MAGIC) {
        throw new AcfError('not-acf', 'the file is not an .acf file (wrong magic)');
    }
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const fields = [view.getInt32(6), view.getInt32(10), view.getInt16(22)];
    if (fields[0] !== 1 || fields[1] !== 5 || fields[2] !== 1) {
        throw new AcfError('not-acf', `unsupported header fields ${fields.join(', ')} (expected 1, 5, 1)`);
    }
    const headerLength = int64(view, 14);
    if (!(headerLength >= SMALLEST_HEADER) || headerLength > LARGEST_HEADER) {
        throw new AcfError('damaged',
            `the header length ${shown(headerLength)} is not plausible (${SMALLEST_HEADER} to ${LARGEST_HEADER} bytes)`);
    }
    const scrambleKey = bytes.slice(SCRAMBLE_KEY_OFFSET, SCRAMBLE_KEY_OFFSET + SCRAMBLE_KEY_LENGTH);
    return { headerLength, scrambleKey };
}

function describeStream(start, end, entries) {
    const contentType = property(entries, 'content-type');
    // A whole number the file states; undefined when it states none, or one no arithmetic can
    // be trusted with.
    const number = (key) => {
        const value = property(entries, key);
        if (value === undefined || !/^-?\d{1,16}$/.test(value)) return undefined;
        const n = Number(value);
        return Number.isSafeInteger(n) ? n : undefined;
    };
    const count = (key) => {
        const n = number(key);
        return n !== undefined && n >= 0 ? n : undefined;
    };
    const stream = {
        start,
        end,
        length: end - start,
        properties: entries,
        contentType,
        contentId: number('content-id'),
        name: property(entries, 'content-name'),
    };
    if (contentType === AV_CONTENT_TYPE) {
        Object.assign(stream, {
            requiredBitrate: count('required-bitrate'),
            duration: count('content-duration'),
            width: count('video-width'),
            height: count('video-height'),
            frameRate: count('video-fps-num') / count('video-fps-den'),
            key: parseKey(property(entries, 'encryption-key')),
        });
    } else if (contentType === SEEK_INDEX_CONTENT_TYPE) {
        stream.refId = number('content-ref-id');
    }
    return stream;
}

function parseKey(hex) {
    if (hex === undefined || hex.length === 0 || hex.length % 2 !== 0 || !/^[0-9a-fA-F]+$/.test(hex)) {
        return undefined;
    }
    const key = new Uint8Array(hex.length / 2);
    for (let i = 0; i < key.length; ++i) key[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
    return key;
}

// Parses a whole header (fixed part included, the rest still scrambled; it is unscrambled in
// place). fileSize, when known, bounds the bodies: a body past the end of the file means the file
// was cut short.
export function parseHeader(bytes, fileSize) {
    const { headerLength, scrambleKey } = parseFixedHeader(bytes);
    if (bytes.length < headerLength) {
        throw new AcfError('damaged', `the header is cut off (${bytes.length} of ${headerLength} bytes)`);
    }
    bytes = bytes.subarray(0, headerLength);
    unscrambleHeader(bytes.subarray(FIXED_HEADER_LENGTH), scrambleKey);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const limit = headerLength - END_MARKER.length;

    const container = readPropertySet(bytes, view, FIXED_HEADER_LENGTH, limit, 'the container properties');
    let position = container.end;
    if (limit - position < 4) throw new AcfError('damaged', 'the stream count is missing');
    const count = view.getInt32(position);
    position += 4;
    if (count < 0 || count > MOST_STREAMS) {
        throw new AcfError('damaged', `the header lists ${count} streams (at most ${MOST_STREAMS})`);
    }
    // Each entry takes at least its two offsets and an empty property set.
    if (count > (limit - position) / 20) {
        throw new AcfError('damaged', `the stream count ${count} does not fit in the header`);
    }
    const streams = [];
    for (let i = 0; i < count; ++i) {
        if (limit - position < 16) throw new AcfError('damaged', `stream ${i}: its table entry is cut off`);
        const start = int64(view, position);
        const end = int64(view, position + 8);
        const set = readPropertySet(bytes, view, position + 16, limit, `stream ${i}`);
        position = set.end;
        if (!(start >= headerLength && end >= start)) {
            throw new AcfError('damaged', `stream ${i}: its body offsets ${shown(start)} to ${shown(end)} are impossible`);
        }
        const stream = describeStream(start, end, set.entries);
        // A stream the file is too short for is kept, marked: the streams before the cut still
        // play, and the page says which one is cut.
        if (fileSize !== undefined && end > fileSize) {
            stream.cutShort = `stream ${i} ends at byte ${end} but the file has only ${fileSize} bytes (cut short?)`;
        }
        streams.push(stream);
    }
    if (position !== limit) {
        throw new AcfError('damaged', `the header has ${limit - position} unexpected bytes before its end`);
    }
    if (latin1.decode(bytes.subarray(limit)) !== END_MARKER) {
        throw new AcfError('damaged', 'the header end marker is missing');
    }
    for (const stream of streams) {
        if (stream.contentType !== AV_CONTENT_TYPE) continue;
        if (!stream.key || stream.key.length === 0) {
            throw new AcfError('damaged', `profile ${stream.name}: its encryption key is missing`);
        }
        const { width, height } = stream;
        if (width > LARGEST_PICTURE_SIDE || height > LARGEST_PICTURE_SIDE) {
            throw new AcfError('damaged',
                `profile ${stream.name}: its picture of ${width} by ${height} is larger than ${LARGEST_PICTURE_SIDE} pixels a side`);
        }
        // Both sides are at most 8192 here: the product is exact.
        if (width * height > LARGEST_PICTURE_AREA) {
            throw new AcfError('damaged',
                `profile ${stream.name}: its picture of ${width} by ${height} has more than ${LARGEST_PICTURE_AREA} pixels`);
        }
    }
    return { headerLength, scrambleKey, properties: container.entries, streams };
}

// Parses a seek index body into entries {offset, serial, position, time}; offsets count from
// the start of the AV body, times are milliseconds. Every entry is checked as it is read against
// the body it indexes (length: its bytes, duration: its milliseconds, when known): an offset
// inside the body, a time within its duration, neither going back (times per track, as sound
// and picture pages near one offset may carry times a little out of order). One bad entry makes
// the whole index unusable: the reason says which.
export function parseSeekIndex(bytes, { length = Infinity, duration } = {}) {
    if (bytes.length < SEEK_INDEX_HEADER || latin1.decode(bytes.subarray(0, SEEK_INDEX_MAGIC.length)) !== SEEK_INDEX_MAGIC) {
        throw new AcfError('damaged', 'a seek index is damaged');
    }
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const count = view.getInt32(20);
    if (count < 0 || count > MOST_SEEK_ENTRIES) {
        throw new AcfError('damaged', `a seek index lists ${count} entries (at most ${MOST_SEEK_ENTRIES})`);
    }
    if (bytes.length !== SEEK_INDEX_HEADER + SEEK_ENTRY_LENGTH * count) {
        throw new AcfError('damaged', 'a seek index has the wrong length');
    }
    const latest = Number.isSafeInteger(duration) ? duration : Infinity;
    const entries = [];
    const lastTime = new Map();
    let lastOffset = 0;
    for (let i = 0, p = SEEK_INDEX_HEADER; i < count; ++i, p += SEEK_ENTRY_LENGTH) {
        const entry = { offset: int64(view, p), serial: view.getInt32(p + 8), position: int64(view, p + 12), time: int64(view, p + 20) };
        const bad = (reason) => new AcfError('damaged', `seek index entry ${i}: ${reason}`);
        if (!(entry.offset >= lastOffset && entry.offset < length)) {
            throw bad(`its offset ${shown(entry.offset)} is not within the body (${length} bytes) after the entry before it (${lastOffset})`);
        }
        const before = lastTime.get(entry.serial) ?? 0;
        if (!(entry.time >= before && entry.time <= latest)) {
            throw bad(`its time ${shown(entry.time)} ms is not within the body's duration (${latest} ms) after the one before it (${before} ms)`);
        }
        lastOffset = entry.offset;
        lastTime.set(entry.serial, entry.time);
        entries.push(entry);
    }
    return entries;
}

// Where a seek to timeMs should start reading a body: the video keyframe page at or before the
// target, or the audio page just before it when that comes earlier, so that sound is there from
// the keyframe on. -1 when the index has no keyframe at or before the target.
export function keyframeOffset(entries, timeMs) {
    let chosen = -1;
    for (let i = 0; i < entries.length; ++i) {
        const entry = entries[i];
        if (entry.serial !== 1 || entry.time > timeMs) continue;
        chosen = i;
    }
    if (chosen < 0) return -1;
    let offset = entries[chosen].offset;
    const before = entries[chosen - 1];
    if (before && before.serial !== 1 && before.offset < offset) offset = before.offset;
    return offset;
}

// Body offset to playing time and back, by straight lines between the entries of a seek
// index (pages are laid out in playing order, so bytes and time grow together) and, past the
// last entry, towards the end of the body at the profile's duration. Times in milliseconds.
export class SeekMap {
    // entries: a parsed seek index; length and duration: the body's bytes and milliseconds.
    constructor(entries, length, duration) {
        const points = [[0, 0]];
        for (const e of [...entries].sort((a, b) => a.offset - b.offset)) {
            const last = points[points.length - 1];
            // Audio and video pages near the same offset may carry times a little out of order;
            // the line keeps to the latest time seen, so it never runs backwards.
            if (e.offset > last[0] && e.time >= last[1]) points.push([e.offset, e.time]);
        }
        const last = points[points.length - 1];
        if (length > last[0]) points.push([length, Math.max(duration || 0, last[1])]);
        this.points = points;
        this.length = length;
    }

    timeAt(offset) {
        return this.interpolate(Math.max(0, Math.min(offset, this.length)), 0, 1);
    }

    // The time up to which bytes [0, offset) surely let the decoder play: where the last
    // indexed page that has wholly arrived starts. Between entries the straight line can run
    // ahead of the data (a keyframe page holds many times the bytes of the pages after it), and
    // the decoder moves on past a page's sound only once the next page of sound is there.
    surelyUntil(offset) {
        const points = this.points;
        if (offset >= this.length) return points[points.length - 1][1];
        let time = 0;
        for (let low = 0, high = points.length - 2; low <= high;) {
            const middle = (low + high) >> 1;
            if (points[middle + 1][0] <= offset) {
                time = points[middle][1];
                low = middle + 1;
            } else {
                high = middle - 1;
            }
        }
        return time;
    }

    offsetAt(ms) {
        return Math.round(this.interpolate(Math.max(0, ms), 1, 0));
    }

    interpolate(value, from, to) {
        const points = this.points;
        if (points.length === 1) return points[0][to];
        let low = 0;
        let high = points.length - 1;
        if (value >= points[high][from]) return points[high][to];
        while (high - low > 1) {
            const middle = (low + high) >> 1;
            if (points[middle][from] <= value) low = middle;
            else high = middle;
        }
        const [a, b] = [points[low], points[high]];
        const span = b[from] - a[from];
        return span > 0 ? a[to] + ((value - a[from]) / span) * (b[to] - a[to]) : a[to];
    }
}

// Where the first Ogg page after a body's header pages begins, in its deciphered first bytes:
// the page of its first picture (which is a keyframe) and first sound. Header pages carry the
// granule position 0, every later page another one. -1 when bytes do not reach that far.
export function firstDataPage(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    for (let at = 0; at + 27 <= bytes.length;) {
        if (bytes[at] !== 0x4f || bytes[at + 1] !== 0x67 || bytes[at + 2] !== 0x67 || bytes[at + 3] !== 0x53) return -1;
        const segments = bytes[at + 26];
        if (at + 27 + segments > bytes.length) return -1;
        if (view.getBigInt64(at + 6, true) !== 0n) return at;
        let size = 27 + segments;
        for (let i = 0; i < segments; ++i) size += bytes[at + 27 + i];
        at += size;
    }
    return -1;
}

// The times of the video keyframes, in order: the places where another profile can take over
// from a picture of its own.
export function keyframeTimes(entries) {
    return entries.filter((e) => e.serial === 1).map((e) => e.time).sort((a, b) => a - b);
}

// An opened .acf file: its header, its AV streams (the profiles) and the seek index of each.
export class AcfFile {
    constructor(source, header, fileSize) {
        this.source = source;
        this.fileSize = fileSize;
        this.headerLength = header.headerLength;
        this.scrambleKey = header.scrambleKey;
        this.properties = header.properties;
        this.streams = header.streams;
        const av = header.streams.filter((s) => s.contentType === AV_CONTENT_TYPE);
        // The profiles that can play: those the file holds whole. The others are named, for the
        // note that they are damaged.
        this.profiles = av.filter((s) => !s.cutShort);
        this.cutProfiles = av.filter((s) => s.cutShort);
        if (av.length > 0 && this.profiles.length === 0) {
            throw new AcfError('incomplete', av.map((s) => s.cutShort).join('; '));
        }
        // The stream table puts the primary stream first.
        this.primary = this.streams[0] && this.streams[0].contentType === AV_CONTENT_TYPE
            ? this.streams[0] : this.profiles[0];
    }

    // Whether the server sends the file front to back in one answer (it ignores Range): then
    // only what comes early in the file is there early.
    get sequential() {
        return Boolean(this.source.whole);
    }

    // The profile stored first after the header: on a server that sends the file front to back,
    // the one whose pictures come first.
    get firstStored() {
        return [...this.profiles].sort((a, b) => a.start - b.start)[0];
    }

    // Reads and checks the header: a first read that holds any header of a real file (a few
    // kilobytes), which the page may have started before the player's scripts arrived; the
    // rest of a larger header only when the fixed part asks for it.
    static async open(source) {
        const first = await source.read(0, source.firstReadLength ?? FIRST_READ_BYTES);
        source.keepPrefix?.(first);
        const { headerLength } = parseFixedHeader(first);
        let bytes = first;
        if (first.length < headerLength) {
            const rest = await source.read(first.length, headerLength);
            bytes = concat([first, rest]);
            if (bytes.length < headerLength) {
                throw new AcfError('damaged', `the header is cut off (${bytes.length} of ${headerLength} bytes)`);
            }
        }
        // Parsing unscrambles in place; the bytes after the header stay as they came.
        const header = parseHeader(bytes.slice(0, headerLength), source.size);
        return new AcfFile(source, header, source.size);
    }

    profileNamed(name) {
        return this.profiles.find((p) => p.name === name);
    }

    // The profiles from the smallest required bitrate to the largest.
    get profilesByRate() {
        return [...this.profiles].sort((a, b) => (a.requiredBitrate || 0) - (b.requiredBitrate || 0));
    }

    // The profile to start with: the one named, else the one that cannot stall a slow link,
    // since nothing about the link is known before the body starts to arrive.
    startingProfile(forcedName) {
        return (forcedName && this.profileNamed(forcedName)) || this.profilesByRate[0];
    }

    seekIndexStreamFor(profile) {
        return this.streams.find((s) => s.contentType === SEEK_INDEX_CONTENT_TYPE && s.refId === profile.contentId);
    }

    // The seek entries of a profile; empty when the file has no index for it.
    async seekIndex(profile) {
        const stream = this.seekIndexStreamFor(profile);
        if (!stream) return [];
        if (stream.cutShort) throw new AcfError('damaged', `the seek index of profile ${profile.name} is cut off: ${stream.cutShort}`);
        if (stream.length > LARGEST_SEEK_INDEX) {
            throw new AcfError('damaged', `the seek index of profile ${profile.name} has ${stream.length} bytes, more than `
                + `${MOST_SEEK_ENTRIES} entries take`);
        }
        const bytes = await this.source.read(stream.start, stream.end);
        if (bytes.length !== stream.length) throw new AcfError('damaged', 'a seek index is cut off');
        return parseSeekIndex(bytes, { length: profile.length, duration: profile.duration });
    }

    // Deciphered bytes [from, to) of a profile's body, offsets counted from the body's start;
    // never past the body's end.
    async readBody(profile, from, to) {
        to = Math.min(to, profile.length);
        const bytes = await this.source.read(profile.start + from, profile.start + to);
        return decipher(bytes, from, profile.key);
    }
}

// Bytes of a file on a web server, by Range requests. A server that ignores Range answers with
// the whole file (200, or no "Accept-Ranges: bytes"); that one download then serves every later
// read as it arrives, front to back, so the file is never fetched twice.
export class HttpByteSource {
    // firstRead: {url, bytes, answer}, a read of bytes [0, bytes) of url that the page started
    // before the player's scripts arrived; answer: a promise of its Response (null when it
    // failed). It serves the first read of the same bytes.
    constructor(url, { fetch = globalThis.fetch.bind(globalThis), firstRead = null } = {}) {
        this.url = url;
        this.fetch = fetch;
        this.size = undefined;
        this.whole = null;
        this.firstRead = firstRead && firstRead.url === url && firstRead.bytes > 0 ? firstRead : null;
        // The file's first bytes as the first read brought them, for whoever reads them again.
        this.prefix = null;
        this.servedFromMemory = new WeakSet();
        this.waits = new WeakMap();
        // What the server said of ranges: true once it answered one, false once it sent the
        // whole file instead, null before.
        this.answersRanges = null;
    }

    // How much the first read of the file asks for.
    get firstReadLength() {
        return this.firstRead ? this.firstRead.bytes : FIRST_READ_BYTES;
    }

    // Keeps bytes [0, bytes.length) of the file, so they are not fetched again.
    keepPrefix(bytes) {
        if (!this.whole) this.prefix = bytes;
    }

    // Whether piece, yielded by stream(), came from what was kept rather than over the link.
    fromMemory(piece) {
        return this.servedFromMemory.has(piece);
    }

    // How long (ms) the read that brought piece waited for it; null when not known.
    waitedFor(piece) {
        return this.waits.get(piece) ?? null;
    }

    // Bytes [start, end) (fewer at the end of the file).
    async read(start, end) {
        const chunks = [];
        for await (const chunk of this.stream(start, end)) chunks.push(chunk);
        return concat(chunks);
    }

    // Yields bytes [start, end) as they arrive. signal aborts the download. onanswer, when
    // given, is called when the server's answer begins, before its first bytes are yielded.
    async *stream(start, end, signal, onanswer) {
        if (!Number.isSafeInteger(start) || !Number.isSafeInteger(end) || start < 0) {
            // A number read from a damaged file that slipped through: no request is made of it.
            throw new AcfError('damaged', `a read of bytes ${start} to ${end} is impossible`);
        }
        if (end <= start) return;
        if (this.whole) {
            yield* this.whole.stream(start, end, signal);
            return;
        }
        if (this.prefix && start < this.prefix.length) {
            const piece = this.prefix.slice(start, Math.min(end, this.prefix.length));
            this.servedFromMemory.add(piece);
            yield piece;
            start += piece.length;
            if (start >= end) return;
        }
        let response = null;
        if (this.firstRead && start === 0 && end === this.firstRead.bytes) {
            response = await this.firstRead.answer;
            this.firstRead = null;
        }
        try {
            response ??= await this.fetch(this.url, { headers: { Range: `bytes=${start}-${end - 1}` }, signal });
        } catch (error) {
            if (error.name === 'AbortError') throw error;
            throw new AcfError('network', `the file cannot be downloaded (${error.message})`);
        }
        yield* this.answer(response, start, end, signal, onanswer);
    }

    async *answer(response, start, end, signal, onanswer) {
        if (response.status === 404 || response.status === 410) {
            throw new AcfError('missing', 'the file is not on the server');
        }
        if (response.status === 416) {
            // Nothing at start: the file is shorter than that.
            const total = /\/(\d+)/.exec(response.headers.get('Content-Range') || '');
            if (total) this.size = Number(total[1]);
            return;
        }
        if (response.status === 200) {
            const length = Number(response.headers.get('Content-Length'));
            if (length > LARGEST_WHOLE_DOWNLOAD) {
                response.body?.cancel().catch(() => {});
                throw tooLargeToHold(length);
            }
            if (response.headers.get('Accept-Ranges') === 'bytes') {
                console.warn(`${this.url}: the server says it answers Range requests, yet sent the whole file`);
            }
            this.answersRanges = false;
            this.prefix = null;
            this.whole = new WholeDownload(response, Number.isFinite(length) && length > 0 ? length : undefined);
            this.size = this.whole.size;
            yield* this.whole.stream(start, end, signal);
            return;
        }
        if (response.status !== 206) {
            throw new AcfError('network', `the server answered ${response.status} ${response.statusText}`);
        }
        this.answersRanges = true;
        const range = /bytes\s+(\d+)-(\d+)\/(\d+|\*)/.exec(response.headers.get('Content-Range') || '');
        if (range && range[3] !== '*') this.size = Number(range[3]);
        if (range && Number(range[1]) !== start) {
            throw new AcfError('network', 'the server answered a different range than asked');
        }
        onanswer?.();
        let remaining = end - start;
        const reader = response.body.getReader();
        try {
            while (remaining > 0) {
                const asked = performance.now();
                const { value, done } = await reader.read();
                if (done) break;
                const piece = value.length > remaining ? value.subarray(0, remaining) : value;
                this.waits.set(piece, performance.now() - asked);
                remaining -= piece.length;
                yield piece;
            }
        } finally {
            reader.cancel().catch(() => {});
        }
    }
}

function tooLargeToHold(bytes) {
    return new AcfError('too-large', `the server sends the whole file (${Math.round(bytes / (1024 * 1024))} MB) `
        + 'instead of the parts asked for, and that is too large to hold in the browser; a server that '
        + 'answers Range requests plays it');
}

// One download of the whole file, kept in memory as it arrives.
class WholeDownload {
    constructor(response, size) {
        this.size = size;
        this.bytes = new Uint8Array(size || 1 << 20);
        this.received = 0;
        this.done = false;
        this.error = null;
        this.waiters = [];
        this.pump(response.body.getReader());
    }

    async pump(reader) {
        try {
            for (;;) {
                const { value, done } = await reader.read();
                if (done) break;
                if (this.received + value.length > LARGEST_WHOLE_DOWNLOAD) {
                    reader.cancel().catch(() => {});
                    throw tooLargeToHold(this.received + value.length);
                }
                if (this.received + value.length > this.bytes.length) {
                    const grown = new Uint8Array(Math.max(this.bytes.length * 2, this.received + value.length));
                    grown.set(this.bytes.subarray(0, this.received));
                    this.bytes = grown;
                }
                this.bytes.set(value, this.received);
                this.received += value.length;
                this.wake();
            }
        } catch (error) {
            this.error = error instanceof AcfError ? error
                : new AcfError('network', `the download broke off (${error.message})`);
        }
        this.done = true;
        if (this.size === undefined) this.size = this.received;
        this.wake();
    }

    wake() {
        const waiters = this.waiters;
        this.waiters = [];
        for (const wake of waiters) wake();
    }

    async *stream(start, end, signal) {
        let position = start;
        while (position < end) {
            if (signal && signal.aborted) throw new DOMException('aborted', 'AbortError');
            if (this.received > position) {
                const to = Math.min(end, this.received);
                yield this.bytes.slice(position, to);
                position = to;
                continue;
            }
            if (this.error) throw this.error;
            if (this.done) return;
            await new Promise((resolve) => {
                this.waiters.push(resolve);
                if (signal) signal.addEventListener('abort', resolve, { once: true });
            });
        }
    }
}

export function concat(chunks) {
    if (chunks.length === 1) return chunks[0].slice();
    const total = chunks.reduce((sum, c) => sum + c.length, 0);
    const out = new Uint8Array(total);
    let position = 0;
    for (const c of chunks) {
        out.set(c, position);
        position += c.length;
    }
    return out;
}
