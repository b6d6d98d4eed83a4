// <ardentcast-player src="clip.acf" controls>: plays an .acf file in a browser without plugins.
// The header, the chosen profile's body and its seek index are read with Range requests; the
// body is deciphered on the fly and handed to the ogv decoder (WebAssembly Ogg, Theora, Vorbis)
// as its input stream. The element offers currentTime (settable), duration, paused, play() and
// pause(), and names the playing profile in its data-profile attribute. Messages go to the
// element with id "ardentcast-message" (made after the player when the page has none).

import { AcfError, AcfFile, HttpByteSource, keyframeOffset } from './acf-reader.js';
import { AcfBodyStream } from './acf-body-stream.js';

const here = new URL('.', import.meta.url).href;

let ogvLoading = null;

// The decoder's core is a classic script; it finds its workers and WebAssembly files through
// the base set here, beside this module.
function loadOgv() {
    if (!ogvLoading) {
        ogvLoading = new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = `${here}ogv-es2017.js`;
            script.onload = () => {
                const ogv = globalThis.ogvjs;
                if (!ogv) return reject(new Error('the player core did not start'));
                ogv.OGVLoader.base = here.replace(/\/$/, '');
                resolve(ogv);
            };
            script.onerror = () => reject(new Error(`the player core ${script.src} is missing`));
            document.head.append(script);
        });
    }
    return ogvLoading;
}

let audioContext = null;

// One audio output for the page. Browsers start it suspended until the user clicks.
function sharedAudioContext() {
    if (!audioContext) {
        const Context = globalThis.AudioContext || globalThis.webkitAudioContext;
        audioContext = Context ? new Context() : null;
    }
    return audioContext;
}

function fileNameOf(url) {
    try {
        return decodeURIComponent(new URL(url, document.baseURI).pathname.split('/').pop());
    } catch {
        return url;
    }
}

export function formatTime(seconds) {
    if (!Number.isFinite(seconds) || seconds < 0) seconds = 0;
    const whole = Math.floor(seconds);
    const h = Math.floor(whole / 3600);
    const m = Math.floor((whole % 3600) / 60);
    const s = String(whole % 60).padStart(2, '0');
    return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

function formatSize(bytes) {
    if (bytes >= 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
    return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

export function messageFor(error, name) {
    const detail = error && error.message ? error.message : String(error);
    switch (error && error.kind) {
        case 'missing':
            return `The video "${name}" was not found on the server.`;
        case 'not-acf':
            return `"${name}" is not an Ardentcast video: ${detail}.`;
        case 'damaged':
            return `The video "${name}" is damaged: ${detail}.`;
        case 'wasm':
            return 'This browser cannot play the video: it does not support WebAssembly.';
        default:
            return `The video "${name}" cannot be played: ${detail}.`;
    }
}

function button(className, label, title) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = className;
    b.textContent = label;
    if (title) {
        b.title = title;
        b.setAttribute('aria-label', title);
    }
    return b;
}

export class ArdentcastPlayerElement extends HTMLElement {
    constructor() {
        super();
        this.file = null;
        this.profile = null;
        this.media = null;
        this.stream = null;
        this.seekEntries = [];
        this.wantPlay = false;
        this.pendingTime = 0;
        this.started = false;
        this.mediaReady = false;
        this.seekTarget = null;
        this.seekInFlight = false;
        // Browsers let a page play on its own only without sound.
        this.isMuted = true;
        this.generation = 0;
    }

    connectedCallback() {
        if (this.started) return;
        this.started = true;
        this.build();
        this.open().catch((error) => this.showError(error));
    }

    disconnectedCallback() {
        this.dropMedia();
    }

    // ---- the element's media API

    get currentTime() {
        if (!this.mediaReady) return this.pendingTime;
        if (this.seekTarget !== null) return this.seekTarget;
        return this.media.currentTime;
    }

    // Before the first picture is ready the decoder would lose a seek, so it waits till then.
    set currentTime(seconds) {
        seconds = Math.max(0, Number(seconds) || 0);
        if (this.mediaReady) {
            this.seekMedia(seconds);
        } else {
            this.pendingTime = seconds;
        }
        this.refresh();
    }

    get duration() {
        if (this.media && Number.isFinite(this.media.duration)) return this.media.duration;
        return this.profile && this.profile.duration > 0 ? this.profile.duration / 1000 : Number.NaN;
    }

    get paused() {
        return this.media ? this.media.paused : !this.wantPlay;
    }

    get muted() {
        return this.isMuted;
    }

    set muted(value) {
        this.isMuted = Boolean(value);
        if (this.media) this.media.muted = this.isMuted;
        this.refresh();
    }

    play() {
        this.wantPlay = true;
        const context = sharedAudioContext();
        if (context && context.state === 'suspended') {
            // Called from a click, this lets the sound out, and the one who clicked wants to
            // hear it; otherwise it waits for a click.
            this.muted = false;
            context.resume().then(() => this.startMedia(), () => {});
            this.refresh();
            return Promise.resolve();
        }
        this.startMedia();
        return Promise.resolve();
    }

    pause() {
        this.wantPlay = false;
        if (this.media) this.media.pause();
        this.refresh();
    }

    // The decoder's counters, for tests and diagnostics.
    getPlaybackStats() {
        return this.media ? this.media.getPlaybackStats() : null;
    }

    // ---- building

    build() {
        this.classList.add('ardentcast-player');
        this.screen = document.createElement('div');
        this.screen.className = 'ardentcast-screen';
        this.startButton = button('ardentcast-start', '\u25B6', 'Play');
        this.startButton.hidden = true;
        this.screen.append(this.startButton);

        this.bar = document.createElement('div');
        this.bar.className = 'ardentcast-bar';
        this.playButton = button('ardentcast-play', '\u25B6', 'Play');
        this.seekBar = document.createElement('input');
        this.seekBar.type = 'range';
        this.seekBar.className = 'ardentcast-seek';
        this.seekBar.min = '0';
        this.seekBar.max = '0';
        this.seekBar.step = 'any';
        this.seekBar.value = '0';
        this.seekBar.setAttribute('aria-label', 'Position');
        this.timeLabel = document.createElement('span');
        this.timeLabel.className = 'ardentcast-time';
        this.timeLabel.textContent = '0:00 / 0:00';
        this.muteButton = button('ardentcast-mute', 'Unmute', 'Unmute');
        this.profileBox = document.createElement('div');
        this.profileBox.className = 'ardentcast-profiles';
        const row = document.createElement('div');
        row.className = 'ardentcast-row';
        row.append(this.playButton, this.seekBar, this.timeLabel, this.muteButton);
        this.bar.append(row, this.profileBox);
        this.bar.hidden = !this.hasAttribute('controls');
        this.append(this.screen, this.bar);

        this.message = document.getElementById('ardentcast-message');
        if (!this.message) {
            this.message = document.createElement('p');
            this.message.id = 'ardentcast-message';
            this.after(this.message);
        }

        this.startButton.addEventListener('click', () => this.play());
        this.screen.addEventListener('click', (event) => {
            if (event.target === this.startButton) return;
            if (this.paused) this.play();
            else if (!this.hasAttribute('controls')) this.pause();
        });
        this.playButton.addEventListener('click', () => (this.paused ? this.play() : this.pause()));
        this.muteButton.addEventListener('click', () => {
            this.muted = !this.muted;
            if (!this.muted) sharedAudioContext()?.resume();
        });
        this.seekBar.addEventListener('input', () => {
            this.seekBar.dataset.dragging = 'true';
            this.showTime(Number(this.seekBar.value));
        });
        this.seekBar.addEventListener('change', () => {
            delete this.seekBar.dataset.dragging;
            this.currentTime = Number(this.seekBar.value);
        });
    }

    // ---- loading

    async open() {
        const src = this.getAttribute('src') || '';
        this.fileName = fileNameOf(src);
        if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
            throw new AcfError('wasm', 'no WebAssembly');
        }
        const url = new URL(src, document.baseURI).href;
        const [ogv, file] = await Promise.all([loadOgv(), AcfFile.open(new HttpByteSource(url))]);
        this.ogv = ogv;
        this.file = file;
        if (file.profiles.length === 0) throw new AcfError('damaged', 'it holds no video');
        const forced = new URLSearchParams(location.search).get('profile');
        const profile = file.chooseProfile(file.headerThroughput, forced);
        const byRate = [...file.profiles].sort((a, b) => (a.requiredBitrate || 0) - (b.requiredBitrate || 0));
        for (const p of byRate) {
            const b = button('ardentcast-profile', `${p.name} ${p.width}\u00D7${p.height} \u00B7 ${formatSize(p.length)}`);
            b.dataset.profile = p.name;
            b.addEventListener('click', () => this.switchProfile(p));
            this.profileBox.append(b);
        }
        this.wantPlay = this.getAttribute('autoplay') !== 'false';
        await this.load(profile, this.pendingTime);
    }

    async load(profile, startTime) {
        const generation = ++this.generation;
        this.dropMedia();
        this.profile = profile;
        this.setAttribute('data-profile', profile.name);
        this.clearMessage();
        const entries = await this.file.seekIndex(profile);
        if (generation !== this.generation) return;
        this.seekEntries = entries;

        const stream = new AcfBodyStream(this.file.source, profile);
        stream.onfailure = (error) => {
            if (this.stream === stream) this.showError(error);
        };
        // globalThis.ARDENTCAST_DEBUG = true on the page makes the decoder log its steps.
        const options = { stream, debug: Boolean(globalThis.ARDENTCAST_DEBUG) };
        const context = sharedAudioContext();
        if (context) options.audioContext = context;
        const media = new this.ogv.OGVPlayer(options);
        useSeekIndex(media, entries);
        media.className = 'ardentcast-video';
        media.muted = this.isMuted;
        media.width = profile.width;
        media.height = profile.height;
        this.media = media;
        this.stream = stream;
        this.screen.prepend(media);

        // The decoder reports 0 from a seek until it plays from there; till then the target
        // stands for the position.
        media.addEventListener('seeked', () => {
            if (this.media === media) this.seekInFlight = false;
        });
        media.addEventListener('playing', () => {
            if (this.media === media && !this.seekInFlight) this.seekTarget = null;
        });
        for (const type of ['timeupdate', 'play', 'playing', 'pause', 'ended', 'seeked', 'durationchange', 'loadedmetadata']) {
            media.addEventListener(type, () => this.refresh());
        }
        media.addEventListener('error', () => {
            if (this.media === media) {
                this.showError(new AcfError('damaged', media.error && media.error.message
                    ? media.error.message : 'its pictures and sound cannot be decoded'));
            }
        });
        this.pendingTime = startTime;
        media.addEventListener('loadeddata', () => {
            if (this.media !== media) return;
            this.mediaReady = true;
            const time = this.pendingTime;
            this.pendingTime = 0;
            if (time > 0) this.seekMedia(time);
            if (this.wantPlay) this.play();
        }, { once: true });
        media.src = `${this.file.source.url}#${encodeURIComponent(profile.name)}`;
        media.load();
        this.refresh();
    }

    seekMedia(seconds) {
        seconds = Math.min(seconds, this.duration || seconds);
        this.seekTarget = seconds;
        this.seekInFlight = true;
        this.media.currentTime = seconds;
    }

    // Before its first picture the decoder is left alone: playing then would skip the seek
    // waiting for it; the picture's arrival starts playback instead.
    startMedia() {
        if (!this.media || !this.mediaReady || !this.wantPlay) return;
        const context = sharedAudioContext();
        if (context && context.state === 'suspended') return;
        this.media.play();
        this.refresh();
    }

    // Another profile, from where the current one is.
    switchProfile(profile) {
        if (!this.file || profile === this.profile) return;
        const time = this.currentTime;
        this.load(profile, time).catch((error) => this.showError(error));
    }

    dropMedia() {
        this.mediaReady = false;
        this.seekTarget = null;
        if (this.media) {
            this.media.pause();
            this.media.stop?.();
            this.media.remove();
            this.media = null;
        }
        if (this.stream) {
            this.stream.close();
            this.stream = null;
        }
    }

    // ---- display

    refresh() {
        const context = sharedAudioContext();
        const blocked = this.wantPlay && context && context.state === 'suspended';
        const paused = this.paused || blocked;
        this.startButton.hidden = !(paused && this.media);
        this.playButton.textContent = paused ? '\u25B6' : '\u275A\u275A';
        this.playButton.title = paused ? 'Play' : 'Pause';
        this.playButton.setAttribute('aria-label', this.playButton.title);
        const muted = this.muted;
        this.muteButton.textContent = muted ? 'Unmute' : 'Mute';
        this.muteButton.title = muted ? 'Unmute' : 'Mute';
        const duration = this.duration;
        if (Number.isFinite(duration)) this.seekBar.max = String(duration);
        if (!this.seekBar.dataset.dragging) {
            this.seekBar.value = String(this.currentTime);
            this.showTime(this.currentTime);
        }
        for (const b of this.profileBox.children) {
            b.setAttribute('aria-pressed', String(this.profile && b.dataset.profile === this.profile.name));
        }
    }

    showTime(seconds) {
        this.timeLabel.textContent = `${formatTime(seconds)} / ${formatTime(this.duration)}`;
    }

    clearMessage() {
        this.classList.remove('ardentcast-failed');
        if (this.message) {
            this.message.textContent = '';
            this.message.hidden = true;
        }
    }

    // The first failure says what went wrong; the decoder's own error that follows it does not.
    showError(error) {
        if (this.classList.contains('ardentcast-failed')) return;
        this.wantPlay = false;
        if (this.media) this.media.pause();
        const text = messageFor(error, this.fileName || '');
        this.message.textContent = text;
        this.message.hidden = false;
        this.message.setAttribute('role', 'alert');
        this.classList.add('ardentcast-failed');
        if (this.startButton) this.startButton.hidden = true;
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

if (!customElements.get('ardentcast-player')) {
    customElements.define('ardentcast-player', ArdentcastPlayerElement);
}
