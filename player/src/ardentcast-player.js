// <ardentcast-player src="clip.acf" controls>: plays an .acf file in a browser without plugins.
// The header, a profile's body and the seek indexes are read with Range requests; the body is
// deciphered on the fly and handed to the ogv decoder (WebAssembly Ogg, Theora, Vorbis) as its
// input stream. The element offers currentTime (settable), duration, paused, muted, volume,
// play(), pause() and getVideoPlaybackQuality(), fires play, pause, playing, waiting, seeking,
// seeked, timeupdate, volumechange and ended as a media element does, names the profile playing
// in its data-profile attribute and its state in data-state. Messages go to the element with
// id "ardentcast-message" (made after the player when the page has none).
//
// States (data-state), all kept by this element:
//   loading    the header, a seek index or the first picture is on its way
//   paused     the viewer paused, or autoplay is off
//   buffering  playback is wanted but the picture waits for data; the clock stands still
//   playing    pictures are being drawn
//   ended      the last picture was shown
//   failed     a message says why
// Switching is not a state of its own: while one profile plays, the next one is prepared
// out of sight, seeked to a keyframe, and takes over when the play position gets there (or at
// once, keeping the last picture up, when the viewer picks a profile).

import { AcfError, AcfFile, HttpByteSource, SeekMap, keyframeOffset, keyframeTimes } from './acf-reader.js';
import { AcfBodyStream, HEAD_BYTES } from './acf-body-stream.js';
import { ThroughputEstimator } from './throughput-estimator.js';
import {
    HANDOVER_MARGIN_SECONDS, LEAD_SECONDS, SwitchRule, cannotArriveInTime, planStepDown, rateNow,
} from './switch-rule.js';

const here = new URL('.', import.meta.url).href;

// Seconds of data ahead before playback starts, and before it resumes after a stall: a little
// more after a stall, so a link that barely carries the profile does not stall every second.
const START_BUFFER_SECONDS = 2;
const RESUME_BUFFER_SECONDS = 3;
// After a hand-over on time the link was already carrying the new profile: a second will do.
const HANDOVER_BUFFER_SECONDS = 1;
// How often the player looks at the buffer and the estimate; faster while a profile waits to
// take over, so the hand-over lands on its keyframe.
const TICK_MILLISECONDS = 200;
const HANDOVER_TICK_MILLISECONDS = 20;
// Bytes of a profile's first pictures and sound after its headers, which its decoder reads
// before it can seek.
const FIRST_DATA_BYTES = 16 * 1024;
// A sound output that has not started this long after a click will not start.
const SOUND_START_MILLISECONDS = 1500;
// Left and Right keys.
const SEEK_STEP_SECONDS = 5;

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

let audioContext;

// One audio output for the page, or null where the browser has none. Browsers start it
// suspended until the viewer clicks; one without a sound device never starts it.
function sharedAudioContext() {
    if (audioContext === undefined) {
        const Context = globalThis.AudioContext || globalThis.webkitAudioContext;
        try {
            audioContext = Context ? new Context() : null;
        } catch {
            audioContext = null;
        }
    }
    return audioContext;
}

// Resolves to whether the sound output runs, giving it a moment to start; never hangs.
function startSound() {
    const context = sharedAudioContext();
    if (!context) return Promise.resolve(false);
    // Safari on a phone plays the page's sound only as media, not as ringer sound that the
    // silent switch mutes, once the page says so.
    if (navigator.audioSession) navigator.audioSession.type = 'playback';
    if (context.state === 'running') return Promise.resolve(true);
    return new Promise((resolve) => {
        const timer = setTimeout(() => resolve(context.state === 'running'), SOUND_START_MILLISECONDS);
        context.resume().then(() => {
            clearTimeout(timer);
            resolve(context.state === 'running');
        }, () => {
            clearTimeout(timer);
            resolve(false);
        });
    });
}

function fullscreenElement() {
    return document.fullscreenElement ?? document.webkitFullscreenElement ?? null;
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

function spokenTime(seconds) {
    if (!Number.isFinite(seconds) || seconds < 0) seconds = 0;
    const whole = Math.floor(seconds);
    const m = Math.floor(whole / 60);
    const s = whole % 60;
    return m > 0 ? `${m} min ${s} s` : `${s} s`;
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

// title: the name screen readers say and the tooltip; it starts with the visible label, so a
// viewer who speaks what they see reaches the button. describe: a tooltip and description only,
// for a button whose visible text is its name.
function button(className, label, title, { describe = false } = {}) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = className;
    b.textContent = label;
    if (title) {
        b.title = title;
        if (!describe) b.setAttribute('aria-label', title);
    }
    return b;
}

// A profile's rate as the body really carries it: its bytes over its duration, which include
// the Ogg pages' own overhead that the header's required bitrate leaves out.
function rateOf(profile) {
    const measured = profile.duration > 0 ? (8 * profile.length) / (profile.duration / 1000) : 0;
    return Math.max(profile.requiredBitrate || 0, measured);
}

// One profile being played or prepared: its body stream, its decoder element and the pictures
// it drew.
class Playback {
    constructor(player, profile, entries, startSeconds) {
        this.player = player;
        this.profile = profile;
        this.entries = entries;
        this.map = new SeekMap(entries, profile.length, profile.duration);
        this.startSeconds = startSeconds;
        this.ready = false;
        this.pictures = 0;
        this.everPlayed = false;
        this.stream = new AcfBodyStream(player.file.source, profile, {
            seekMap: entries.length ? this.map : null, entries, estimator: player.estimator, anchor: startSeconds,
            head: player.heads.get(profile),
        });
        // globalThis.ARDENTCAST_DEBUG = true on the page makes the decoder log its steps.
        const options = { stream: this.stream, debug: Boolean(globalThis.ARDENTCAST_DEBUG) };
        const context = sharedAudioContext();
        if (context) options.audioContext = context;
        const media = new player.ogv.OGVPlayer(options);
        this.media = media;
        useSeekIndex(media, entries);
        media.onaudiofeedercreated = guardTempoFlush;
        // The decoder draws a picture through this method, during playback and after a seek.
        const draw = media._drawFrame;
        media._drawFrame = (buffer) => {
            draw.call(media, buffer);
            ++this.pictures;
            player.pictureDrawn(this);
        };
        media.className = 'ardentcast-video';
        media.muted = player.mutedOutput();
        media.volume = player.volumeLevel;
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
        media.src = `${this.player.file.source.url}#${encodeURIComponent(this.profile.name)}`;
        media.load();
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

    // The next picture cannot come: the decoder waits for bytes, and its play loop lacks the
    // sound or the picture to go on with (it draws nothing, even pictures it has decoded, while
    // it looks for the next packet of sound). It reads ahead at times with all it needs in
    // hand, so a read that waits says little alone; where the decoder's state cannot be seen,
    // the waiting read decides.
    starving() {
        if (!this.stream.waiting || this.stream.complete) return false;
        const media = this.media;
        const codec = media._codec;
        if (!codec || !Array.isArray(media._decodedFrames)) return true;
        const sound = !codec.hasAudio || codec.audioReady || media._pendingAudio > 0;
        const picture = !codec.hasVideo || codec.frameReady || media._pendingFrame > 0 || media._decodedFrames.length > 0;
        return !(sound && picture);
    }

    drop() {
        this.media.pause();
        this.media.stop?.();
        this.media.remove();
        this.player.keepHead(this.profile, this.stream.head);
        this.stream.close();
    }
}

export class ArdentcastPlayerElement extends HTMLElement {
    constructor() {
        super();
        this.file = null;
        this.current = null;
        this.next = null;
        this.seekIndexes = new Map();
        // Each profile's first bytes as a stream of it left them: a switch back to a profile
        // seen before (above all to the lowest, which every page starts on) starts from these.
        this.heads = new Map();
        this.headsFetching = new Set();
        this.estimator = new ThroughputEstimator();
        this.rule = null;
        this.pinned = null;
        // A switch being prepared, and a count that a seek or a new choice moves on, so a
        // preparation overtaken by either drops what it made.
        this.preparing = false;
        this.switchGeneration = 0;
        this.wantPlay = false;
        this.stalled = false;
        // Seconds ahead needed to end the stall.
        this.resumeNeed = START_BUFFER_SECONDS;
        this.state = 'loading';
        this.pendingTime = 0;
        this.seekTarget = null;
        this.seekInFlight = false;
        this.started = false;
        this.failed = false;
        this.picturesDrawn = 0;
        this.lastPictureAt = null;
        // Browsers let a page play on its own only without sound: it starts muted.
        this.isMuted = true;
        this.volumeLevel = 1;
        // Why sound is off although the viewer did not mute it: null, 'autoplay' or 'no-output'.
        this.soundBlocked = null;
        this.timer = null;
    }

    connectedCallback() {
        if (this.started) return;
        this.started = true;
        this.build();
        this.open().catch((error) => this.showError(error));
    }

    disconnectedCallback() {
        clearTimeout(this.timer);
        this.next?.drop();
        this.current?.drop();
        this.next = null;
        this.current = null;
    }

    // ---- the element's media API

    get currentTime() {
        const current = this.current;
        if (!current || !current.ready) return this.pendingTime;
        if (this.seekTarget !== null) return this.seekTarget;
        return Math.max(0, current.position);
    }

    // Before the first picture is ready the decoder would lose a seek, so it waits till then.
    set currentTime(seconds) {
        seconds = Math.max(0, Number(seconds) || 0);
        const duration = this.duration;
        if (Number.isFinite(duration)) seconds = Math.min(seconds, duration);
        const current = this.current;
        if (!current || !current.ready) {
            this.pendingTime = seconds;
            if (current) {
                current.startSeconds = seconds;
                current.stream.anchor = seconds;
            }
            this.refresh();
            return;
        }
        // A seek outranks a hand-over under way: the playing profile seeks, the rule decides
        // again from there.
        this.cancelSwitch();
        this.seekTarget = seconds;
        this.seekInFlight = true;
        current.stream.anchor = seconds;
        this.dispatchEvent(new Event('seeking'));
        current.media.currentTime = seconds;
        this.refresh();
    }

    get duration() {
        const media = this.current?.media;
        if (media && Number.isFinite(media.duration)) return media.duration;
        const profile = this.current?.profile;
        return profile && profile.duration > 0 ? profile.duration / 1000 : Number.NaN;
    }

    get paused() {
        return !this.wantPlay;
    }

    get ended() {
        return this.state === 'ended';
    }

    get muted() {
        return this.isMuted;
    }

    set muted(value) {
        this.isMuted = Boolean(value);
        this.applySound();
        this.dispatchEvent(new Event('volumechange'));
    }

    get volume() {
        return this.volumeLevel;
    }

    set volume(value) {
        this.volumeLevel = Math.max(0, Math.min(1, Number(value)));
        for (const p of [this.current, this.next]) if (p) p.media.volume = this.volumeLevel;
        this.dispatchEvent(new Event('volumechange'));
    }

    play() {
        if (this.state === 'ended') {
            this.state = 'paused';
            this.currentTime = 0;
        }
        if (!this.wantPlay) {
            this.wantPlay = true;
            this.dispatchEvent(new Event('play'));
        }
        // Called from a click, this may let the sound out; the one who clicked wants to hear it.
        if (this.soundBlocked === 'autoplay' && navigator.userActivation?.isActive !== false) this.tryUnmute();
        this.tick();
        return Promise.resolve();
    }

    pause() {
        if (this.wantPlay) {
            this.wantPlay = false;
            this.dispatchEvent(new Event('pause'));
        }
        this.stalled = false;
        this.current?.media.pause();
        this.tick();
    }

    // The decoder's counters, for tests and diagnostics.
    getPlaybackStats() {
        return this.current ? this.current.media.getPlaybackStats() : null;
    }

    // As on a video element: the pictures drawn so far, over every profile played.
    getVideoPlaybackQuality() {
        const stats = this.getPlaybackStats();
        return {
            totalVideoFrames: this.picturesDrawn,
            droppedVideoFrames: stats ? stats.lateFrames : 0,
            creationTime: performance.now(),
        };
    }

    // What the page knows of the link and the buffer, for the benchmark and diagnostics.
    getNetworkState() {
        const current = this.current;
        return {
            estimate: this.estimator.estimate(),
            ahead: current && current.ready ? current.ahead(this.currentTime) : 0,
            arrivedUntil: current ? current.stream.arrivedUntil() : 0,
            pinned: this.pinned ? this.pinned.name : null,
            switching: this.next ? this.next.profile.name : null,
        };
    }

    // ---- building

    build() {
        this.classList.add('ardentcast-player');
        if (!this.hasAttribute('tabindex')) this.tabIndex = 0;
        this.setAttribute('role', 'region');
        this.setAttribute('aria-label', 'Video player');
        this.setAttribute('data-state', this.state);
        this.screen = document.createElement('div');
        this.screen.className = 'ardentcast-screen';
        this.startButton = button('ardentcast-start', '\u25B6', 'Play');
        this.startButton.hidden = true;
        this.busy = document.createElement('div');
        this.busy.className = 'ardentcast-buffering';
        this.busy.setAttribute('role', 'status');
        this.busy.setAttribute('aria-live', 'polite');
        this.busyText = document.createElement('span');
        this.busyText.className = 'ardentcast-buffering-text';
        this.busy.append(this.busyText);
        this.busy.hidden = true;
        this.screen.append(this.busy, this.startButton);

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
        this.timeLabel.setAttribute('aria-hidden', 'true');
        this.muteButton = button('ardentcast-mute', 'Unmute', 'Unmute');
        this.fullscreenButton = button('ardentcast-fullscreen', 'Full', 'Full screen');
        // An iPhone gives full screen to its own video element only: no button that does nothing.
        this.fullscreenButton.hidden = !(document.fullscreenEnabled || document.webkitFullscreenEnabled);
        this.profileBox = document.createElement('div');
        this.profileBox.className = 'ardentcast-profiles';
        this.profileBox.setAttribute('role', 'group');
        this.profileBox.setAttribute('aria-label', 'Quality');
        this.autoButton = button('ardentcast-auto', 'Auto', 'Auto: quality chosen for the connection');
        this.autoButton.dataset.profile = '';
        this.profileBox.append(this.autoButton);
        const row = document.createElement('div');
        row.className = 'ardentcast-row';
        row.append(this.playButton, this.seekBar, this.timeLabel, this.muteButton, this.fullscreenButton);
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
            if (this.muted || this.soundBlocked) this.tryUnmute();
            else this.muted = true;
        });
        this.fullscreenButton.addEventListener('click', () => this.toggleFullscreen());
        this.autoButton.addEventListener('click', () => this.pin(null));
        this.seekBar.addEventListener('input', () => {
            this.seekBar.dataset.dragging = 'true';
            this.showTime(Number(this.seekBar.value));
        });
        this.seekBar.addEventListener('change', () => {
            delete this.seekBar.dataset.dragging;
            this.currentTime = Number(this.seekBar.value);
        });
        this.addEventListener('keydown', (event) => this.onKey(event));
        for (const type of ['fullscreenchange', 'webkitfullscreenchange']) document.addEventListener(type, () => this.refresh());
    }

    onKey(event) {
        if (event.altKey || event.ctrlKey || event.metaKey) return;
        const onButton = event.target instanceof HTMLButtonElement;
        switch (event.key) {
            case ' ':
            case 'Spacebar':
                // A focused button answers Space itself.
                if (onButton) return;
                this.paused ? this.play() : this.pause();
                break;
            case 'k':
            case 'K':
                this.paused ? this.play() : this.pause();
                break;
            case 'ArrowLeft':
                this.currentTime = Math.max(0, this.currentTime - SEEK_STEP_SECONDS);
                break;
            case 'ArrowRight':
                this.currentTime = this.currentTime + SEEK_STEP_SECONDS;
                break;
            case 'm':
            case 'M':
                this.muteButton.click();
                break;
            case 'f':
            case 'F':
                this.toggleFullscreen();
                break;
            default:
                return;
        }
        event.preventDefault();
    }

    // Safari before 16.4 knows full screen only by its prefixed names, which return no promise.
    toggleFullscreen() {
        const leave = document.exitFullscreen ?? document.webkitExitFullscreen;
        const enter = this.requestFullscreen ?? this.webkitRequestFullscreen;
        const step = fullscreenElement() === this ? leave?.call(document) : enter?.call(this);
        Promise.resolve(step).catch(() => {});
    }

    // ---- sound

    mutedOutput() {
        return this.isMuted || this.soundBlocked !== null;
    }

    applySound() {
        for (const p of [this.current, this.next]) if (p) p.media.muted = this.mutedOutput();
        this.refresh();
    }

    // Turns the sound on when the browser's output starts; else keeps the picture playing
    // silent and says why on the control.
    tryUnmute() {
        startSound().then((running) => {
            if (running) {
                this.soundBlocked = null;
                this.muted = false;
            } else {
                this.soundBlocked = 'no-output';
                this.applySound();
            }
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
        this.rule = new SwitchRule(file.profiles.map((profile) => ({ name: profile.name, rate: rateOf(profile), profile })));
        const largest = file.profiles.reduce((a, b) => (b.width * b.height > a.width * a.height ? b : a));
        if (largest.width > 0 && largest.height > 0) {
            this.style.setProperty('--ardentcast-aspect', `${largest.width} / ${largest.height}`);
        }
        for (const p of file.profilesByRate) {
            const b = button('ardentcast-profile', `${p.name} ${p.width}\u00D7${p.height} \u00B7 ${formatSize(p.length)}`,
                `Quality: ${p.name}, ${p.width} by ${p.height}`, { describe: true });
            b.dataset.profile = p.name;
            b.addEventListener('click', () => this.pin(p));
            this.profileBox.append(b);
        }
        const forced = file.profileNamed(new URLSearchParams(location.search).get('profile') || '');
        if (forced) this.pinned = forced;
        this.wantPlay = this.getAttribute('autoplay') !== 'false';
        const context = sharedAudioContext();
        if (!context) this.soundBlocked = 'no-output';
        else if (context.state !== 'running') this.soundBlocked = 'autoplay';
        else this.isMuted = false;
        const first = await this.prepare(file.startingProfile(forced?.name), this.pendingTime);
        if (this.current || this.failed) return;
        this.current = first;
        first.media.style.visibility = '';
        this.setAttribute('data-profile', first.profile.name);
        this.stalled = true;
        this.tick();
    }

    // The seek index of a profile, read once.
    seekIndexOf(profile) {
        if (!this.seekIndexes.has(profile)) this.seekIndexes.set(profile, this.file.seekIndex(profile));
        return this.seekIndexes.get(profile);
    }

    // The seek index and the head of each profile below the one now playing, read while the
    // link still carries this one: a step down is taken when the link has slowed, and then the
    // few dozen kilobytes a decoder reads before it can seek are seconds the lower profile does
    // not have. A failure here shows when the profile is needed, if it is.
    prefetchBelow(profile) {
        for (const p of this.file.profiles) {
            if (p === profile || rateOf(p) >= rateOf(profile)) continue;
            const index = this.seekIndexOf(p);
            index.catch(() => {});
            if (this.heads.has(p) || this.headsFetching.has(p)) continue;
            this.headsFetching.add(p);
            index.then(() => this.file.readBody(p, 0, HEAD_BYTES))
                .then((head) => this.keepHead(p, head), () => {})
                .finally(() => this.headsFetching.delete(p));
        }
    }

    // Starts a profile at startSeconds, out of sight until it takes over.
    async prepare(profile, startSeconds) {
        const entries = await this.seekIndexOf(profile);
        if (this.failed || !this.isConnected) return null;
        const playback = new Playback(this, profile, entries, startSeconds);
        playback.stream.onfailure = (error) => {
            if (playback === this.current || playback === this.next) this.showError(error);
        };
        playback.stream.onprogress = () => this.soon();
        playback.stream.onstarve = () => this.soon();
        const media = playback.media;
        media.style.visibility = 'hidden';
        media.addEventListener('error', () => {
            if (playback === this.current || playback === this.next) {
                this.showError(new AcfError('damaged', media.error && media.error.message
                    ? media.error.message : 'its pictures and sound cannot be decoded'));
            }
        });
        media.addEventListener('seeked', () => {
            if (playback !== this.current || !this.seekInFlight) return;
            this.seekInFlight = false;
            this.dispatchEvent(new Event('seeked'));
        });
        media.addEventListener('playing', () => {
            if (playback === this.current && !this.seekInFlight) this.seekTarget = null;
        });
        media.addEventListener('timeupdate', () => {
            if (playback !== this.current) return;
            this.dispatchEvent(new Event('timeupdate'));
            this.refresh();
        });
        media.addEventListener('ended', () => {
            if (playback !== this.current) return;
            this.wantPlay = false;
            this.stalled = false;
            this.setState('ended');
            this.dispatchEvent(new Event('ended'));
        });
        for (const type of ['durationchange', 'loadedmetadata']) media.addEventListener(type, () => this.refresh());
        this.screen.insertBefore(media, this.busy);
        playback.start(() => this.soon());
        return playback;
    }

    pictureDrawn(playback) {
        if (playback !== this.current) return;
        ++this.picturesDrawn;
        this.lastPictureAt = performance.now();
    }

    keepHead(profile, head) {
        if (head.length > (this.heads.get(profile)?.length ?? 0)) this.heads.set(profile, head);
    }

    // ---- the player's clockwork

    soon() {
        clearTimeout(this.timer);
        this.timer = setTimeout(() => this.tick(), 0);
    }

    // Looks at the buffer, the estimate and the profile taking over, and acts: starts or stalls
    // the clock, moves the download window, starts or completes a switch.
    tick() {
        clearTimeout(this.timer);
        this.timer = null;
        const current = this.current;
        if (this.failed || !current || !this.isConnected) return;
        if (current.ready) {
            const position = this.currentTime;
            if (!current.stream.retired) current.stream.anchor = position;
            this.handOver(position);
            // Before playback starts, a better profile replaces this one before it plays.
            this.considerSwitch(position);
            this.keepClock(position);
        }
        this.refresh();
        this.timer = setTimeout(() => this.tick(), this.next ? HANDOVER_TICK_MILLISECONDS : TICK_MILLISECONDS);
    }

    // The clock runs only while pictures can follow it: when the decoder has read everything
    // that has arrived, playback stalls until a few seconds more are there.
    keepClock(position) {
        const current = this.current;
        const media = current.media;
        if (!this.wantPlay || this.state === 'ended') {
            if (!media.paused) media.pause();
            this.setState(this.state === 'ended' ? 'ended' : 'paused');
            return;
        }
        if ((this.next && this.next.immediate) || (this.preparing && !current.everPlayed)) {
            // The picture stays up while the chosen profile gets ready.
            if (!media.paused) media.pause();
            this.enterStall();
            return;
        }
        const stream = current.stream;
        if (this.next && !this.next.ready && position >= this.next.takeover - 0.02) {
            // The hand-over is due but the new profile is not ready: the picture waits for it
            // rather than run on past the keyframe it will start from.
            if (!media.paused) media.pause();
            this.enterStall();
            return;
        }
        if (this.stalled) {
            if (current.ahead(position) >= this.resumeNeed || stream.complete) {
                this.stalled = false;
                current.play();
                this.setState('playing');
                this.dispatchEvent(new Event('playing'));
            } else {
                if (!media.paused) media.pause();
                this.enterStall();
            }
        } else if (!media.paused && current.starving()) {
            media.pause();
            this.enterStall(current.everPlayed ? RESUME_BUFFER_SECONDS : START_BUFFER_SECONDS);
        } else if (media.paused && !media.ended) {
            current.play();
            this.setState('playing');
        } else {
            this.setState('playing');
        }
    }

    // need: the seconds ahead that end a stall beginning now.
    enterStall(need) {
        if (need !== undefined && !this.stalled) this.resumeNeed = need;
        this.stalled = true;
        if (this.state !== 'buffering') {
            this.setState('buffering');
            this.dispatchEvent(new Event('waiting'));
        }
    }

    setState(state) {
        if (this.state === state) return;
        this.state = state;
        this.setAttribute('data-state', state);
    }

    // What the rule needs to know of the link and the buffer.
    situation(profile, position) {
        return {
            now: performance.now() / 1000,
            current: this.rule.profiles.find((p) => p.profile === profile),
            estimate: this.estimator.estimate(),
            fast: this.estimator.fastEstimate(),
            latest: this.estimator.latest(),
            bufferAhead: this.current.ahead(position),
            started: this.current.everPlayed,
        };
    }

    // Asks the rule, and starts preparing the profile it names.
    considerSwitch(position) {
        const current = this.current;
        if (this.preparing || this.state === 'ended') return;
        if (this.next) {
            this.reconsiderSwitch(position);
            return;
        }
        const target = this.pinned ?? this.rule.decide(this.situation(current.profile, position)).profile;
        if (target === current.profile) return;
        this.switchTo(target, position, Boolean(this.pinned) || !current.everPlayed);
    }

    switchTo(target, position, immediate) {
        this.rule.switched(performance.now() / 1000);
        this.preparing = true;
        this.startSwitch(target, position, immediate)
            .catch((error) => this.showError(error))
            .finally(() => { this.preparing = false; });
    }

    // A profile waiting to take over is not yet played: when the link shows it cannot sustain
    // that one either (a step chosen on a reading taken across a sudden drop, or a step up the
    // link stopped bearing), the step goes further down at once, while the playing profile's
    // buffer still gives the lower one time to arrive.
    reconsiderSwitch(position) {
        const next = this.next;
        if (this.pinned || next.immediate) return;
        const lower = this.rule.lower(this.situation(next.profile, position));
        if (!lower) return;
        if (lower.profile === this.current.profile) {
            this.cancelSwitch();
            this.rule.switched(performance.now() / 1000);
            return;
        }
        // The playing profile stays without downloads: the link goes to the lower one.
        this.cancelSwitch({ resume: false });
        this.switchTo(lower.profile, position, false);
    }

    // Prepares target to take over: at once from the position, or at a keyframe ahead within
    // what the playing profile has downloaded, so that nothing stops meanwhile.
    async startSwitch(target, position, immediate) {
        const current = this.current;
        const generation = this.switchGeneration;
        const overtaken = () => current !== this.current || generation !== this.switchGeneration || this.failed;
        const down = rateOf(target) < rateOf(current.profile);
        const rate = rateNow({
            estimate: this.estimator.estimate(), fast: this.estimator.fastEstimate(), latest: this.estimator.latest(),
        });
        const bufferAhead = current.ahead(position);
        // Going down, the link has slowed: a request of the playing profile that can no longer
        // arrive before its buffer runs out is given up at once, so the lower profile's seek
        // index and first bytes have the link to themselves.
        const hopeless = !immediate && down && cannotArriveInTime({ remainingBytes: current.stream.inFlight, rate, bufferAhead });
        if (hopeless) current.stream.stopDownloading();
        // Nothing takes over after all: the playing profile downloads again.
        const giveUp = () => {
            if (current === this.current && !this.next && !this.failed) current.stream.resumeDownloading();
        };
        const entries = await this.seekIndexOf(target);
        if (overtaken() || this.next) {
            giveUp();
            return;
        }
        let takeover = position;
        let finishRequest = false;
        if (!immediate && down) {
            const plan = planStepDown({
                keyframes: keyframeTimes(entries).map((ms) => ms / 1000),
                position,
                arrivedUntil: current.stream.arrivedUntil(),
                remainingBytes: current.stream.inFlight,
                rate,
            });
            takeover = plan.at;
            finishRequest = !plan.giveUp;
        } else if (!immediate) {
            takeover = this.upwardHandOver(target, entries, position);
        }
        if (takeover === null) {
            giveUp();
            return;
        }
        // One download at a time: the playing profile keeps what it has, the link goes to the
        // profile taking over (a request the plan lets finish aside).
        current.stream.stopDownloading({ finishRequest });
        const next = await this.prepare(target, takeover);
        if (!next) return;
        if (overtaken()) {
            next.drop();
            giveUp();
            return;
        }
        next.immediate = immediate;
        next.takeover = takeover;
        this.next = next;
        this.tick();
    }

    // The keyframe of a higher profile where it can take over: the earliest within what the
    // playing profile has downloaded that leaves time to fetch its headers and first seconds.
    // null when there is none (the buffer is too short to try).
    upwardHandOver(target, entries, position) {
        const current = this.current;
        const keyframes = keyframeTimes(entries).map((ms) => ms / 1000);
        const until = current.stream.arrivedUntil() - HANDOVER_MARGIN_SECONDS;
        // Going up, the link is fast of late: the lead is timed on its fastest recent view.
        const estimate = Math.max(this.estimator.estimate() || 0, this.estimator.fastEstimate() || 0,
            this.estimator.latest() || 0) || rateOf(target);
        const map = new SeekMap(entries, target.length, target.duration);
        const firstData = (entries[0] ? entries[0].offset : 0) + FIRST_DATA_BYTES;
        const candidates = keyframes.filter((k) => k >= position + LEAD_SECONDS && k <= until);
        for (const k of candidates) {
            const bytes = firstData + map.offsetAt((k + START_BUFFER_SECONDS) * 1000) - keyframeOffset(entries, k * 1000);
            const seconds = (2 * 8 * bytes) / estimate;
            if (k >= position + LEAD_SECONDS + seconds) return k;
        }
        return null;
    }

    // Completes a switch when its time has come: the prepared profile is shown over the
    // playing one, which goes; the last picture stays until the new one is up.
    handOver(position) {
        const next = this.next;
        if (!next || !next.ready) return;
        const current = this.current;
        // A step up taken on the fast average's word is kept only if the new profile's own
        // transfer bears it out; otherwise the playing profile goes on with all it has.
        const fast = this.estimator.fastEstimate();
        if (!next.immediate && rateOf(next.profile) > rateOf(current.profile) && fast !== null
            && fast < rateOf(next.profile)) {
            this.cancelSwitch();
            this.rule.switched(performance.now() / 1000);
            return;
        }
        // Due: at once, or at the keyframe, or early when the playing profile has run out of
        // what it downloaded (it will get no more) and the new one is ready.
        const reached = position >= next.takeover - 0.02;
        const onTime = reached && !this.stalled;
        const due = next.immediate || reached || (this.stalled && current.stream.retired && current.everPlayed);
        if (!due) return;
        this.next = null;
        current.media.pause();
        next.media.style.visibility = '';
        this.current = next;
        this.seekTarget = null;
        this.seekInFlight = false;
        this.setAttribute('data-profile', next.profile.name);
        current.drop();
        this.prefetchBelow(next.profile);
        // The new profile plays once it has enough ahead; till then its picture stands.
        next.everPlayed = current.everPlayed;
        this.resumeNeed = !current.everPlayed ? START_BUFFER_SECONDS
            : onTime ? HANDOVER_BUFFER_SECONDS : RESUME_BUFFER_SECONDS;
        this.stalled = true;
    }

    // resume: the playing profile downloads again.
    cancelSwitch({ resume = true } = {}) {
        ++this.switchGeneration;
        this.next?.drop();
        this.next = null;
        if (resume) this.current?.stream.resumeDownloading();
    }

    // The viewer's choice: a profile kept until Auto is chosen again (null).
    pin(profile) {
        this.pinned = profile;
        if (this.next && this.next.profile !== profile) this.cancelSwitch();
        this.refresh();
        this.tick();
    }

    // ---- display

    refresh() {
        if (!this.playButton) return;
        const paused = this.paused;
        this.setText(this.playButton, paused ? '\u25B6' : '\u275A\u275A');
        this.setLabel(this.playButton, paused ? 'Play' : 'Pause');
        this.hideKeepingFocus(this.startButton, !(paused && this.current) || this.failed);
        const buffering = this.state === 'buffering' || (this.state === 'loading' && !this.failed);
        this.busy.hidden = !buffering;
        this.busyText.textContent = buffering ? (this.state === 'loading' ? 'Loading\u2026' : 'Buffering\u2026') : '';
        this.classList.toggle('ardentcast-busy', buffering);

        if (this.soundBlocked === 'no-output') {
            this.setText(this.muteButton, 'No sound');
            this.setLabel(this.muteButton, 'No sound: this browser could not start its sound output');
        } else if (this.soundBlocked === 'autoplay') {
            this.setText(this.muteButton, 'Unmute');
            this.setLabel(this.muteButton, 'Unmute: the browser keeps the sound off until you click');
        } else {
            this.setText(this.muteButton, this.muted ? 'Unmute' : 'Mute');
            this.setLabel(this.muteButton, this.muted ? 'Unmute' : 'Mute');
        }

        const full = fullscreenElement() === this;
        this.setLabel(this.fullscreenButton, full ? 'Exit full screen' : 'Full screen');

        const duration = this.duration;
        if (Number.isFinite(duration)) this.seekBar.max = String(duration);
        if (!this.seekBar.dataset.dragging) {
            this.seekBar.value = String(this.currentTime);
            this.showTime(this.currentTime);
        }
        const playing = this.current?.profile.name;
        for (const b of this.profileBox.children) {
            const pressed = b === this.autoButton ? !this.pinned : this.pinned?.name === b.dataset.profile;
            b.setAttribute('aria-pressed', String(pressed));
            b.classList.toggle('ardentcast-playing', b.dataset.profile === playing);
        }
    }

    // Only a change is written: WebKit drops a click whose button had its text replaced between
    // press and release, and a tap on a phone lasts longer than the refresh's period.
    setText(element, text) {
        if (element.textContent !== text) element.textContent = text;
    }

    setLabel(element, text) {
        if (element.title !== text) element.title = text;
        if (element.getAttribute('aria-label') !== text) element.setAttribute('aria-label', text);
    }

    // A control that hides while it has the focus hands it to the play button, or to the player
    // itself when the bar is hidden, so keyboard users stay where they were.
    hideKeepingFocus(control, hide) {
        if (hide && !control.hidden && control.contains(document.activeElement)) {
            (this.bar.hidden ? this : this.playButton).focus();
        }
        control.hidden = hide;
    }

    showTime(seconds) {
        const duration = this.duration;
        this.timeLabel.textContent = `${formatTime(seconds)} / ${formatTime(duration)}`;
        this.seekBar.setAttribute('aria-valuetext', `${spokenTime(seconds)} of ${spokenTime(duration)}`);
    }

    // The first failure says what went wrong; the decoder's own error that follows it does not.
    showError(error) {
        if (this.failed) return;
        this.failed = true;
        this.wantPlay = false;
        this.setState('failed');
        for (const p of [this.current, this.next]) p?.media.pause();
        const text = messageFor(error, this.fileName || '');
        this.message.textContent = text;
        this.message.hidden = false;
        this.message.setAttribute('role', 'alert');
        this.classList.add('ardentcast-failed');
        this.refresh();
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

if (!customElements.get('ardentcast-player')) {
    customElements.define('ardentcast-player', ArdentcastPlayerElement);
}
