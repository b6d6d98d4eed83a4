// <ardentcast-player src="clip.acf" controls>: plays an .acf file in a browser without plugins.
// The header, a profile's body and the seek indexes are read with Range requests; the body is
// deciphered on the fly and handed to the ogv decoder (WebAssembly Ogg, Theora, Vorbis) as its
// input stream. The element offers currentTime (settable), duration, paused, muted, volume,
// play(), pause() and getVideoPlaybackQuality(), fires play, pause, playing, waiting, seeking,
// seeked, timeupdate, volumechange and ended as a media element does, names the profile playing
// in its data-profile attribute and its state in data-state (player-state.js). Messages go to
// the element with id "ardentcast-message" (made after the player when the page has none).
//
// The parts: the controls and what they show (player-controls.js), the state machine
// (player-state.js), the playback clock with its stall detection (playback-clock.js), the
// switch controller that carries out profile changes (switch-controller.js) and the policy it
// asks (switch-rule.js), one decoder per profile (playback.js), the file's reader
// (acf-reader.js) and the body stream each decoder reads (acf-body-stream.js).

import { AcfError, AcfFile, HttpByteSource, keyframeTimes } from './acf-reader.js';
import { loadOgv } from './decoder-loader.js';
import {
    SKIPPING_NOTE, UNSEARCHABLE_NOTE, fileNameOf, incompleteNote, messageFor,
} from './messages.js';
import {
    PlaybackClock, clockAction, damageAhead, handOverNeed, skipTarget, stallNeed, startNeed,
} from './playback-clock.js';
import { PlayerControls } from './player-controls.js';
import { PlayerState } from './player-state.js';
import { sharedAudioContext, startSound } from './sound.js';
import { SwitchController } from './switch-controller.js';
import { profileRate } from './switch-rule.js';
import { ThroughputEstimator } from './throughput-estimator.js';

export { formatTime, messageFor } from './messages.js';
export { guardTempoFlush } from './playback.js';

// How often the player looks at the buffer and the estimate; faster while a profile waits to
// take over, so the hand-over lands on its keyframe.
const TICK_MILLISECONDS = 200;
const HANDOVER_TICK_MILLISECONDS = 20;
// Left and Right keys.
const SEEK_STEP_SECONDS = 5;
// The note that a damaged part was skipped stays this long after pictures flow again.
const DAMAGE_NOTE_MILLISECONDS = 3000;

export class ArdentcastPlayerElement extends HTMLElement {
    constructor() {
        super();
        this.file = null;
        this.switcher = null;
        this.estimator = new ThroughputEstimator();
        this.clock = new PlaybackClock();
        this.state = null;
        this.wantPlay = false;
        this.pendingTime = 0;
        this.seekTarget = null;
        this.started = false;
        this.failed = false;
        this.picturesDrawn = 0;
        this.lastPictureAt = null;
        // When the first picture was drawn (ms since the page's navigation began), or null.
        this.firstPictureAt = null;
        // When the clock last began to run, and when damage was last skipped (ms), or null.
        this.runningSince = null;
        this.skippedAt = null;
        // Browsers let a page play on its own only without sound: it starts muted.
        this.isMuted = true;
        this.volumeLevel = 1;
        // Why sound is off although the viewer did not mute it: null, 'autoplay' or 'no-output'.
        this.soundBlocked = null;
        this.soundOpened = false;
        this.timer = null;
    }

    connectedCallback() {
        if (this.started) return;
        this.started = true;
        // The page's own "Loading…", shown from its first paint, gives way to the controls'.
        for (const placeholder of this.querySelectorAll('.ardentcast-loading')) placeholder.remove();
        this.state = new PlayerState(this);
        this.controls = new PlayerControls(this);
        this.listen();
        // Autoplay is wanted from the first moment, not from when the file has told its
        // profiles: the controls say what the player will do while it loads.
        this.wantPlay = this.getAttribute('autoplay') !== 'false';
        this.refresh();
        this.open().catch((error) => this.showError(error));
    }

    static get observedAttributes() {
        return ['autoplay'];
    }

    // autoplay="false" set while the video still loads holds it back, as it would have from the
    // start.
    attributeChangedCallback(name) {
        if (name !== 'autoplay' || !this.state?.is('loading') || this.clickedPlay) return;
        this.wantPlay = this.getAttribute('autoplay') !== 'false';
        this.refresh();
    }

    disconnectedCallback() {
        clearTimeout(this.timer);
        this.switcher?.stop();
    }

    // The playing profile's decoder, for diagnostics.
    get current() {
        return this.switcher?.current ?? null;
    }

    // Whether the playing profile's seek index cannot be used: then it plays without seeking.
    get unsearchable() {
        return Boolean(this.current?.unsearchable);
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
            current?.moveStart(seconds);
            this.refresh();
            return;
        }
        if (this.unsearchable) return;
        this.seekTo(seconds);
    }

    seekTo(seconds) {
        const current = this.current;
        // A seek outranks a hand-over under way: the playing profile seeks, the rule decides
        // again from there.
        this.switcher.cancel();
        this.seekTarget = seconds;
        current.stream.anchor = seconds;
        this.state.startSeeking();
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
        return this.state?.is('ended') ?? false;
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
        for (const p of this.decoders()) p.media.volume = this.volumeLevel;
        this.dispatchEvent(new Event('volumechange'));
    }

    play() {
        if (this.state?.is('loading')) this.clickedPlay = true;
        if (this.ended) {
            this.state.moveTo('paused');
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
        this.clock.resume();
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
            pinned: this.switcher?.pinned ? this.switcher.pinned.name : null,
            switching: this.switcher?.next ? this.switcher.next.profile.name : null,
        };
    }

    // ---- the viewer's hands

    // Whether a press of play now means play: also while the video loads with autoplay on, when
    // the viewer who presses it wants it to play (and to hear it), not to stop it.
    get offersPlay() {
        return this.paused || this.state.is('loading');
    }

    togglePlay() {
        if (this.offersPlay) this.play();
        else this.pause();
    }

    listen() {
        const c = this.controls;
        c.startButton.addEventListener('click', () => this.play());
        c.screen.addEventListener('click', (event) => {
            if (event.target === c.startButton) return;
            if (this.offersPlay) this.play();
            else if (!this.hasAttribute('controls')) this.pause();
        });
        c.playButton.addEventListener('click', () => this.togglePlay());
        c.muteButton.addEventListener('click', () => {
            if (this.muted || this.soundBlocked) this.tryUnmute();
            else this.muted = true;
        });
        c.fullscreenButton.addEventListener('click', () => this.toggleFullscreen());
        c.autoButton.addEventListener('click', () => this.pin(null));
        c.seekBar.addEventListener('input', () => {
            c.seekBar.dataset.dragging = 'true';
            c.showTime(Number(c.seekBar.value), this.duration);
        });
        c.seekBar.addEventListener('change', () => {
            delete c.seekBar.dataset.dragging;
            this.currentTime = Number(c.seekBar.value);
        });
        this.addEventListener('keydown', (event) => this.onKey(event));
        document.addEventListener('fullscreenchange', () => this.refresh());
        document.addEventListener('webkitfullscreenchange', () => this.refresh());
    }

    onKey(event) {
        if (event.altKey || event.ctrlKey || event.metaKey) return;
        const onButton = event.target instanceof HTMLButtonElement;
        switch (event.key) {
            case ' ':
            case 'Spacebar':
                // A focused button answers Space itself.
                if (onButton) return;
                this.togglePlay();
                break;
            case 'k':
            case 'K':
                this.togglePlay();
                break;
            case 'ArrowLeft':
                this.currentTime = Math.max(0, this.currentTime - SEEK_STEP_SECONDS);
                break;
            case 'ArrowRight':
                this.currentTime = this.currentTime + SEEK_STEP_SECONDS;
                break;
            case 'm':
            case 'M':
                this.controls.muteButton.click();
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

    // Full screen, where the browser lets an element have it (a phone's Safari does not: there
    // the button is hidden, and the picture stays in the page, as it always plays inline).
    toggleFullscreen() {
        if (fullscreenElement() === this) {
            (document.exitFullscreen ?? document.webkitExitFullscreen)?.call(document)?.catch?.(() => {});
        } else {
            (this.requestFullscreen ?? this.webkitRequestFullscreen)?.call(this)?.catch?.(() => {});
        }
    }

    // The viewer's choice: a profile kept until Auto is chosen again (null).
    pin(profile) {
        this.switcher?.pin(profile);
        this.refresh();
        this.tick();
    }

    // ---- sound

    mutedOutput() {
        return this.isMuted || this.soundBlocked !== null;
    }

    decoders() {
        return [this.switcher?.current, this.switcher?.next].filter(Boolean);
    }

    applySound() {
        for (const p of this.decoders()) p.setMuted(this.mutedOutput());
        this.refresh();
    }

    // Whether the browser lets the page's sound play before a click. Asked only once the first
    // picture is drawn: making the sound output can hold the page's thread for a while (a
    // quarter of a second in a headless Chromium), and the picture need not wait for it.
    openSound() {
        if (this.soundOpened) return;
        this.soundOpened = true;
        const context = sharedAudioContext();
        if (!context) this.soundBlocked = 'no-output';
        else if (context.state !== 'running') this.soundBlocked = 'autoplay';
        else this.isMuted = false;
        this.applySound();
    }

    // Turns the sound on when the browser's output starts; else keeps the picture playing
    // silent and says why on the control.
    tryUnmute() {
        this.soundOpened = true;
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
        // The decoder's files and the file's header come side by side; the header's first bytes
        // may be on their way already, asked for by the page.
        const decoder = loadOgv();
        decoder.catch(() => {});
        const file = await AcfFile.open(new HttpByteSource(url, { firstRead: globalThis.ardentcastFirstRead ?? null }));
        this.file = file;
        if (file.profiles.length === 0) throw new AcfError('damaged', 'it holds no video');
        this.switcher = new SwitchController(this, { file, estimator: this.estimator });
        if (this.failed) this.switcher.failed = true;
        const forced = file.profileNamed(new URLSearchParams(location.search).get('profile') || '');
        if (forced) this.switcher.pinned = forced;
        // Before anything is measured, the profile that cannot stall a slow link; from a server
        // that sends the file front to back, the one whose pictures come first.
        const start = forced ?? (file.sequential ? file.firstStored : file.startingProfile());
        this.switcher.fetchFirst(start, this.pendingTime);
        if (file.cutProfiles.length > 0) {
            for (const p of file.cutProfiles) console.warn(`${url}: ${p.cutShort}`);
            const av = [...file.profiles, ...file.cutProfiles];
            this.controls.showNote(incompleteNote(av, file.cutProfiles, profileRate), 'incomplete');
        }
        const largest = file.profiles.reduce((a, b) => (b.width * b.height > a.width * a.height ? b : a));
        if (largest.width > 0 && largest.height > 0) {
            this.style.setProperty('--ardentcast-aspect', `${largest.width} / ${largest.height}`);
        }
        this.controls.addProfiles(file.profilesByRate, (p) => this.pin(p));
        this.refresh();
        const ogv = await decoder;
        if (this.failed || !this.isConnected) return;
        const first = this.switcher.begin(ogv, start, this.pendingTime, (error) => {
            console.warn(`${url}: ${error.message}`);
            first.unsearchable = true;
            this.controls.showNote(UNSEARCHABLE_NOTE, 'unsearchable');
            this.refresh();
        });
        first.media.style.visibility = '';
        this.setAttribute('data-profile', first.profile.name);
        this.clock.stallUntil(stallNeed(false));
        this.tick();
    }

    // The host's side of the switch controller.

    decoderOptions() {
        return {
            muted: this.mutedOutput(),
            volume: this.volumeLevel,
            onpicture: (playback) => this.pictureDrawn(playback),
        };
    }

    // A new decoder: hidden until it takes over, in the picture area, its events passed on as
    // the element's while it plays.
    adopt(playback) {
        const media = playback.media;
        const playing = () => playback === this.current;
        media.style.visibility = 'hidden';
        media.addEventListener('error', () => {
            if (this.switcher.involves(playback)) {
                this.showError(new AcfError('damaged', media.error && media.error.message
                    ? media.error.message : 'its pictures and sound cannot be decoded'));
            }
        });
        media.addEventListener('seeked', () => {
            if (playing()) this.state.finishSeeking();
        });
        media.addEventListener('playing', () => {
            if (playing() && !this.state.seeking) this.seekTarget = null;
        });
        media.addEventListener('timeupdate', () => {
            if (!playing()) return;
            this.dispatchEvent(new Event('timeupdate'));
            this.refresh();
        });
        media.addEventListener('ended', () => {
            if (!playing()) return;
            this.wantPlay = false;
            this.clock.resume();
            this.state.moveTo('ended');
        });
        for (const type of ['durationchange', 'loadedmetadata']) media.addEventListener(type, () => this.refresh());
        this.controls.screen.insertBefore(media, this.controls.busy);
    }

    // next has taken over from previous: its picture shows, and it plays once it has enough
    // ahead; till then its picture stands.
    tookOver(next, previous, onTime) {
        next.media.style.visibility = '';
        this.seekTarget = null;
        this.state.finishSeeking({ quietly: true });
        this.setAttribute('data-profile', next.profile.name);
        this.clock.stallUntil(handOverNeed({ everPlayed: previous.everPlayed, onTime }));
    }

    pictureDrawn(playback) {
        if (playback !== this.current) return;
        ++this.picturesDrawn;
        this.lastPictureAt = performance.now();
        if (this.firstPictureAt === null) {
            this.firstPictureAt = this.lastPictureAt;
            // Opened from disk, yet the browser plays it: the words saying it would not go.
            this.controls.withdrawMessage('from-disk');
            // Once the picture is on the screen.
            setTimeout(() => this.openSound(), 0);
        }
        // Past the damage, the note stays a moment once pictures flow again.
        if (this.skippedAt !== null && !this.state.seeking && this.lastPictureAt - this.skippedAt > DAMAGE_NOTE_MILLISECONDS) {
            this.skippedAt = null;
            this.controls.withdrawMessage('damage');
        }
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
            this.switcher.tick(position, { ended: this.ended, running: this.state.is('playing') && !current.media.paused });
            this.keepClock(position);
        }
        this.refresh();
        this.timer = setTimeout(() => this.tick(), this.switcher.next ? HANDOVER_TICK_MILLISECONDS : TICK_MILLISECONDS);
    }

    // The clock runs only while pictures can follow it: when the decoder has read everything
    // that has arrived, playback stalls until a few seconds more are there.
    keepClock(position) {
        const current = this.current;
        const media = current.media;
        if (!current.everPlayed && this.clock.stalled) {
            this.clock.resumeNeed = startNeed({
                rate: this.estimator.estimate(), profileRate: profileRate(current.profile),
                remainingSeconds: this.duration - position,
            });
        }
        const action = clockAction({
            wanted: this.wantPlay,
            ended: this.ended,
            waitForSwitch: this.switcher.waitingForSwitch(),
            handOverWaiting: this.switcher.handOverWaiting(position),
            stalled: this.clock.stalled,
            ahead: current.ahead(position),
            resumeNeed: this.clock.resumeNeed,
            complete: current.stream.complete,
            running: !media.paused,
            starving: !media.paused && current.starving(),
            decoderEnded: media.ended,
        });
        switch (action) {
            case 'hold':
                if (!media.paused) media.pause();
                if (!this.ended) this.state.moveTo('paused');
                break;
            case 'wait':
            case 'starve':
                if (!media.paused) media.pause();
                // A stall the decoder ran into ends with a few seconds ahead; one the player
                // chose (a switch, a hand-over) ends when its cause does.
                this.clock.stall(action === 'starve' ? stallNeed(current.everPlayed) : undefined);
                this.state.moveTo('buffering');
                break;
            case 'resume':
                this.clock.resume();
                current.play();
                this.runningSince = performance.now();
                this.state.moveTo('playing');
                break;
            case 'start':
                current.play();
                this.runningSince = performance.now();
                this.state.moveTo('playing');
                break;
            default:
                this.state.moveTo('playing');
                this.watchForDamage(position);
        }
    }

    // Damage in the middle of the playing body: noticed within a second, said in words, and
    // skipped past to the next keyframe, again and again until one decodes. The detail goes to
    // the console.
    watchForDamage(position) {
        const current = this.current;
        const now = performance.now();
        // A page too busy to run this on time draws no pictures either: that is no damage.
        const onTime = now - (this.lastWatch ?? 0) < 3 * TICK_MILLISECONDS;
        this.lastWatch = now;
        if (this.state.seeking || !current.ready || this.switcher.preparing || this.switcher.next?.immediate) return;
        const late = current.media.getPlaybackStats?.().lateFrames ?? 0;
        if (late !== current.lateSeen) {
            current.lateSeen = late;
            current.lateAt = now;
        }
        const damage = damageAhead({
            position,
            nextPicture: current.nextPicture(),
            sinceLastPicture: (now - Math.max(this.lastPictureAt ?? 0, this.runningSince ?? 0)) / 1000,
            frameSeconds: current.frameSeconds,
            running: !current.media.paused,
            starving: current.starving(),
            sinceLate: (now - (current.lateAt ?? -Infinity)) / 1000,
        });
        // Seen at two ticks on time in a row, not once.
        const seen = damage && onTime;
        const confirmed = seen && current.damageSeen;
        current.damageSeen = Boolean(seen);
        if (!confirmed) return;
        const target = skipTarget(keyframeTimes(current.entries).map((ms) => ms / 1000), { landing: damage.landing, position });
        if (!(target > position) || target >= this.duration) return;
        console.warn(`${this.getAttribute('src')}: profile ${current.profile.name} does not decode from ${position.toFixed(2)} s `
            + `(body byte ${current.stream.offset}, next picture ${damage.landing.toFixed(2)} s); skipping to ${target.toFixed(2)} s`);
        this.controls.showNote(SKIPPING_NOTE, 'damage');
        this.skippedAt = now;
        this.switcher.restartAt(target);
        this.tick();
    }

    // ---- display

    refresh() {
        if (!this.controls) return;
        this.controls.show({
            paused: this.paused,
            offersPlay: this.offersPlay,
            searchable: !this.unsearchable,
            wait: this.waitReason(),
            fullscreenAllowed: fullscreenAllowed(this),
            failed: this.failed,
            hasPicture: Boolean(this.current),
            state: this.state.state,
            soundBlocked: this.soundBlocked,
            muted: this.muted,
            fullscreen: fullscreenElement() === this,
            duration: this.duration,
            currentTime: this.currentTime,
            pinned: this.switcher?.pinned?.name ?? null,
            playing: this.current?.profile.name,
        });
    }

    // Why the picture waits, in a word or two, while it does; null while it does not.
    waitReason() {
        if (this.failed) return null;
        if (this.state.is('loading')) return 'Loading\u2026';
        if (!this.state.is('buffering')) return null;
        const next = this.switcher?.next;
        if (next?.reason === 'damage' || (this.switcher?.preparing && this.skippedAt !== null)) return 'Skipping a damaged part\u2026';
        if (next && next.immediate && this.current?.everPlayed) return `Switching to ${next.profile.name}\u2026`;
        if (!this.current?.everPlayed) return 'Loading\u2026';
        return 'Buffering\u2026';
    }

    // The first failure says what went wrong, in words for the viewer, with the technical
    // detail on the console; the decoder's own error that follows it does not.
    showError(error) {
        if (this.failed) return;
        this.failed = true;
        if (this.switcher) this.switcher.failed = true;
        this.wantPlay = false;
        this.state.moveTo('failed');
        for (const p of this.decoders()) p.media.pause();
        console.error(`${this.getAttribute('src') || ''}: ${error && error.message ? error.message : error}`);
        this.controls.showMessage(messageFor(error, this.fileName || ''));
        this.refresh();
    }
}

function fullscreenElement() {
    return document.fullscreenElement ?? document.webkitFullscreenElement ?? null;
}

function fullscreenAllowed(element) {
    return Boolean((element.requestFullscreen || element.webkitRequestFullscreen)
        && (document.fullscreenEnabled ?? document.webkitFullscreenEnabled ?? true));
}

if (!customElements.get('ardentcast-player')) {
    customElements.define('ardentcast-player', ArdentcastPlayerElement);
}
