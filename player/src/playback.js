// One profile being played or prepared: its body stream, its decoder and the pictures it drew.
// The decoder (an ogv player element) reads the deciphered body from the stream and seeks
// through the file's own seek index.

import { SeekMap, firstDataPage, keyframeOffset } from './acf-reader.js';
import { AcfBodyStream } from './acf-body-stream.js';
import { decoderStarving } from './playback-clock.js';
import { sharedAudioContext } from './sound.js';

export class Playback {
    // profile: an AV stream of file; entries: its seek index, or null while it is on its way
    // (setSeekIndex brings it); startSeconds: where it starts. options: {ogv, file, estimator,
    // head (the body's first bytes from an earlier stream), stream (a body stream of profile
    // already begun, without an index), muted, volume, onpicture (called after every picture
    // drawn)}.
    constructor(profile, entries, startSeconds, { ogv, file, estimator, head, stream, muted, volume, onpicture }) {
        this.profile = profile;
        this.file = file;
        this.entries = entries ?? [];
        this.indexed = entries !== null;
        this.map = new SeekMap(this.entries, profile.length, profile.duration);
        // Where the decoder's seeks go: the seek index, or till it comes, the first picture.
        this.keypoints = this.entries;
        this.startSeconds = startSeconds;
        // One picture's time; a tenth of a second where the header does not say.
        this.frameSeconds = profile.frameRate > 0 ? 1 / profile.frameRate : 0.1;
        this.ready = false;
        this.pictures = 0;
        // The decoder's counters while it plays, for the rule that finds a profile too heavy.
        this.decodeSamples = [];
        // How far it has arrived, of late, for the rule that reads the link from its pace.
        this.arrivalSamples = [];
        this.everPlayed = false;
        // Set by the switch controller for a profile that takes over: at once, or at takeover.
        this.immediate = false;
        this.takeover = startSeconds;
        this.indexArrived = null;
        this.indexHere = new Promise((resolve) => { this.indexArrived = resolve; });
        if (this.indexed) this.indexArrived();
        this.stream = stream ?? new AcfBodyStream(file.source, profile, {
            seekMap: this.map, entries: this.entries, estimator, anchor: startSeconds, head,
        });
        // globalThis.ARDENTCAST_DEBUG = true on the page makes the decoder log its steps.
        const options = { stream: this.stream, debug: Boolean(globalThis.ARDENTCAST_DEBUG) };
        // The decoder keeps this object and reads the sound output from it once it plays sound.
        this.decoderOptions = options;
        const media = new ogv.OGVPlayer(options);
        this.media = media;
        useSeekIndex(media, () => this.keypoints);
        media.onaudiofeedercreated = guardTempoFlush;
        // The decoder draws a picture through this method, during playback and after a seek.
        const draw = media._drawFrame;
        media._drawFrame = (buffer) => {
            draw.call(media, buffer);
            ++this.pictures;
            onpicture?.(this);
        };
        media.className = 'ardentcast-video';
        this.setMuted(muted);
        media.volume = volume;
    }

    // The seek index, come after the decoder started; an empty one when it cannot be used.
    setSeekIndex(entries) {
        if (this.indexed) return;
        this.indexed = true;
        this.entries = entries;
        this.map = new SeekMap(entries, this.profile.length, this.profile.duration);
        if (entries.length > 0) this.keypoints = entries;
        this.stream.setSeekIndex(entries, this.map);
        this.indexArrived();
    }

    // Loads the decoder; onready when the picture at the start position is drawn. The seek that
    // draws it goes through the seek index; one to the very start does not wait for the index,
    // as the first picture's page is found in the body's first bytes.
    start(onready) {
        const media = this.media;
        media.addEventListener('loadeddata', async () => {
            if (!this.indexed) {
                const first = firstDataPage(this.stream.head);
                if (first > 0) this.keypoints = [{ offset: first, serial: 1, position: 0, time: 0 }];
                if (this.startSeconds > 0 || first <= 0) await this.indexHere;
            }
            // The seek, even to the start, draws the first picture before playback begins.
            media.currentTime = this.startSeconds;
        }, { once: true });
        media.addEventListener('seeked', () => {
            if (this.ready) return;
            this.ready = true;
            onready(this);
        });
        media.src = `${this.file.source.url}#${encodeURIComponent(this.profile.name)}`;
        media.load();
    }

    // Where it starts, before it is ready: a seek that comes before the first picture moves it.
    moveStart(seconds) {
        this.startSeconds = seconds;
        this.takeover = seconds;
        this.stream.anchor = seconds;
    }

    get position() {
        return this.media.currentTime;
    }

    // Seconds of this profile downloaded ahead of the position.
    ahead(position = this.position) {
        if (this.stream.complete) return Number.POSITIVE_INFINITY;
        return Math.max(0, this.stream.arrivedUntil() - position);
    }

    play() {
        this.everPlayed = true;
        this.media.play();
    }

    setMuted(muted) {
        if (!muted) this.useSoundOutput();
        this.media.muted = muted;
    }

    // The page's sound output, given to the decoder once it is to play sound (making it can hold
    // the page's thread for a while); left to itself, the decoder would make one of its own.
    useSoundOutput() {
        if (this.decoderOptions.audioContext) return;
        const context = sharedAudioContext();
        if (context) this.decoderOptions.audioContext = context;
    }

    starving() {
        return decoderStarving(this.media, this.stream);
    }

    // The time of the next picture the decoder has in hand, or null when it has none.
    nextPicture() {
        const media = this.media;
        const decoded = media._decodedFrames?.[0]?.frameEndTimestamp;
        if (Number.isFinite(decoded) && decoded >= 0) return decoded;
        const codec = media._codec;
        return codec?.frameReady && codec.frameTimestamp >= 0 ? codec.frameTimestamp : null;
    }

    // Stops and removes the decoder; returns the body's first bytes, for a later stream.
    drop() {
        this.media.pause();
        this.media.stop?.();
        this.media.remove();
        this.stream.close();
        return this.stream.head;
    }
}

// Seeks go to the keyframe page the file's own seek index names, at or before the target,
// instead of the decoder bisecting the body with many requests (which it still does where
// keypoints() name none). The decoder asks its codec for
// that offset when it seeks; the codec object is made anew for every load.
function useSeekIndex(media, keypoints) {
    let codec = media._codec;
    const patch = (c) => {
        c.getKeypointOffset = (seconds, callback) => callback(keyframeOffset(keypoints(), seconds * 1000));
    };
    if (codec) patch(codec);
    Object.defineProperty(media, '_codec', {
        configurable: true,
        get: () => codec,
        set: (value) => {
            codec = value;
            if (value) patch(value);
        },
    });
}

// The decoder's sound output (ogv 1.9.0) keeps a tempo changer whose flush takes back the time
// of the sound still queued; a seek flushes it. Before any sound has been played the queued
// time is all it has put out, its time map empties, and it throws (reading 'out_time' of
// nothing), leaving the decoder stuck mid-seek: a seek right after the sound was turned on, or
// while paused before the first sound, broke playback. At the normal tempo, the only one this
// page plays at, that map is the identity whatever it is told, so the flush only needs to drop
// the queued sound: it is told nothing to take back.
export function guardTempoFlush(feeder) {
    const changer = feeder._tempoChanger;
    if (!changer || typeof changer.flush !== 'function' || changer.guarded) return;
    const flush = changer.flush;
    changer.flush = (seconds) => flush.call(changer, changer.getTempo() === 1 ? 0 : seconds);
    changer.guarded = true;
}
