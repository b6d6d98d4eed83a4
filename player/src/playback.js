// One profile being played or prepared: its body stream, its decoder and the pictures it drew.
// The decoder (an ogv player element) reads the deciphered body from the stream and seeks
// through the file's own seek index.

import { SeekMap, keyframeOffset } from './acf-reader.js';
import { AcfBodyStream } from './acf-body-stream.js';
import { decoderStarving } from './playback-clock.js';
import { sharedAudioContext } from './sound.js';

export class Playback {
    // profile: an AV stream of file; entries: its seek index; startSeconds: where it starts.
    // options: {ogv, file, estimator, head (the body's first bytes from an earlier stream),
    // muted, volume, onpicture (called after every picture drawn)}.
    constructor(profile, entries, startSeconds, { ogv, file, estimator, head, muted, volume, onpicture }) {
        this.profile = profile;
        this.file = file;
        this.entries = entries;
        this.map = new SeekMap(entries, profile.length, profile.duration);
        this.startSeconds = startSeconds;
        this.ready = false;
        this.pictures = 0;
        this.everPlayed = false;
        // Set by the switch controller for a profile that takes over: at once, or at takeover.
        this.immediate = false;
        this.takeover = startSeconds;
        this.stream = new AcfBodyStream(file.source, profile, {
            seekMap: entries.length ? this.map : null, entries, estimator, anchor: startSeconds, head,
        });
        // globalThis.ARDENTCAST_DEBUG = true on the page makes the decoder log its steps.
        const options = { stream: this.stream, debug: Boolean(globalThis.ARDENTCAST_DEBUG) };
        const context = sharedAudioContext();
        if (context) options.audioContext = context;
        const media = new ogv.OGVPlayer(options);
        this.media = media;
        useSeekIndex(media, entries);
        media.onaudiofeedercreated = guardTempoFlush;
        // The decoder draws a picture through this method, during playback and after a seek.
        const draw = media._drawFrame;
        media._drawFrame = (buffer) => {
            draw.call(media, buffer);
            ++this.pictures;
            onpicture?.(this);
        };
        media.className = 'ardentcast-video';
        media.muted = muted;
        media.volume = volume;
    }

    // Loads the decoder; onready when the picture at the start position is drawn.
    start(onready) {
        const media = this.media;
        media.addEventListener('loadeddata', () => {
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

    starving() {
        return decoderStarving(this.media, this.stream);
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
// instead of the decoder bisecting the body with many requests. The decoder asks its codec for
// that offset when it seeks; the codec object is made anew for every load.
function useSeekIndex(media, entries) {
    let codec = media._codec;
    const patch = (c) => {
        c.getKeypointOffset = (seconds, callback) => callback(keyframeOffset(entries, seconds * 1000));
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
