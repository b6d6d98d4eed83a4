// Carries out profile changes: asks the switching rule (switch-rule.js) at every tick, prepares
// the profile it names out of sight from its headers and seek index, seeked to a keyframe, and
// lets it take over when the play position gets there. It owns the playing profile and the one
// taking over, and what is kept of each profile between switches (its seek index, its first
// bytes).
//
// The host (the player element) is told what happens and does what shows:
//   host.adopt(playback)            a decoder was made: put it in the page, listen to it
//   host.tookOver(next, previous, onTime)   a profile took over
//   host.showError(error)           a failure the viewer must hear of
//   host.soon()                     something changed: look again at once
//   host.clock                      the playback clock (a PlaybackClock)
//   host.decoderOptions()           {muted, volume, onpicture} for a new decoder

import { AcfBodyStream, HEAD_BYTES } from './acf-body-stream.js';
import { SeekMap, keyframeTimes } from './acf-reader.js';
import { Playback } from './playback.js';
import {
    ARRIVAL_WINDOW_SECONDS, DROP_WINDOW_SECONDS, SwitchRule, TOO_HEAVY_SECONDS, arrivalPace, cannotArriveInTime,
    decodingStepDownPoint, handOverDue, planStepDown, profileRate, rateGoingUp, rateNow, stepUpBorneOut, tooHeavy,
    upwardHandOver,
} from './switch-rule.js';

function seconds() {
    return performance.now() / 1000;
}

export class SwitchController {
    constructor(host, { file, estimator }) {
        this.host = host;
        this.file = file;
        // The decoder's core, once it is there (begin).
        this.ogv = null;
        this.firstStream = null;
        this.estimator = estimator;
        this.rule = new SwitchRule(file.profiles.map((profile) => ({ name: profile.name, rate: profileRate(profile), profile })));
        this.current = null;
        this.next = null;
        // The viewer's choice: a profile kept until Auto is chosen again (null).
        this.pinned = null;
        // A switch being prepared, and a count that a seek or a new choice moves on, so a
        // preparation overtaken by either drops what it made.
        this.preparing = false;
        this.generation = 0;
        this.failed = false;
        this.seekIndexes = new Map();
        // Each profile's first bytes as a stream of it left them: a switch back to a profile
        // seen before (above all to the lowest, which every page starts on) starts from these.
        this.heads = new Map();
        this.headsFetching = new Set();
        // Profiles found too heavy for this device, with until when (seconds) they are left alone.
        this.heavy = new Map();
    }

    // The seek index of a profile, read once.
    seekIndexOf(profile) {
        if (!this.seekIndexes.has(profile)) this.seekIndexes.set(profile, this.file.seekIndex(profile));
        return this.seekIndexes.get(profile);
    }

    // Whether the rule may change profiles: a server that sends the file front to back has
    // only the profile stored first ready early, and the others would come only after it.
    get adapting() {
        return !this.file.sequential;
    }

    // A profile whose seek index cannot be used has no keyframes to take over at: the rule
    // leaves it alone from now on. A reason goes to the console.
    exclude(profile, error) {
        const index = this.rule.profiles.findIndex((p) => p.profile === profile);
        if (index < 0 || this.rule.profiles.length === 1) return;
        console.warn(`${this.file.source.url}: profile ${profile.name} is left out of the switching: ${error.message}`);
        this.rule.profiles.splice(index, 1);
    }

    keepHead(profile, head) {
        if (head.length > (this.heads.get(profile)?.length ?? 0)) this.heads.set(profile, head);
    }

    // The seek index and the head of each profile below the one now playing, read while the
    // link still carries this one: a step down is taken when the link has slowed, and then the
    // few dozen kilobytes a decoder reads before it can seek are seconds the lower profile does
    // not have. A failure here shows when the profile is needed, if it is.
    prefetchBelow(profile) {
        if (!this.adapting) return;
        for (const p of this.file.profiles) {
            if (p === profile || profileRate(p) >= profileRate(profile)) continue;
            const index = this.seekIndexOf(p);
            index.catch(() => {});
            if (this.heads.has(p) || this.headsFetching.has(p)) continue;
            this.headsFetching.add(p);
            index.then(() => this.file.readBody(p, 0, HEAD_BYTES))
                .then((head) => this.keepHead(p, head), () => {})
                .finally(() => this.headsFetching.delete(p));
        }
    }

    // Makes the decoder of a profile, started at startSeconds, out of sight until it takes over.
    // entries: the seek index, or null when it is still on its way; stream: its body stream
    // when it has begun already.
    make(profile, entries, startSeconds, stream = null) {
        const playback = new Playback(profile, entries, startSeconds, {
            ogv: this.ogv, file: this.file, estimator: this.estimator, head: this.heads.get(profile), stream,
            ...this.host.decoderOptions(),
        });
        playback.stream.onfailure = (error) => {
            if (this.involves(playback)) this.host.showError(error);
        };
        if (playback.stream.error) queueMicrotask(() => playback.stream.onfailure(playback.stream.error));
        playback.stream.onprogress = () => this.host.soon();
        playback.stream.onstarve = () => this.host.soon();
        this.host.adopt(playback);
        playback.start(() => this.host.soon());
        return playback;
    }

    // Whether playback is the playing profile or the one taking over.
    involves(playback) {
        return playback === this.current || playback === this.next;
    }

    // The first profile's body and seek index start to arrive, side by side, before the decoder
    // is there to read them.
    fetchFirst(profile, startSeconds) {
        const stream = new AcfBodyStream(this.file.source, profile, {
            seekMap: new SeekMap([], profile.length, profile.duration), estimator: this.estimator, anchor: startSeconds,
        });
        stream.begin();
        this.firstStream = { profile, stream };
        this.seekIndexOf(profile).catch(() => {});
    }

    // Plays profile from startSeconds: the first decoder of the page (ogv: the decoder's core).
    // It starts at once, its seek index read beside its first bytes; an index that cannot be
    // used leaves it playing without one, and onunsearchable(error) says why.
    begin(ogv, profile, startSeconds, onunsearchable) {
        this.ogv = ogv;
        const early = this.firstStream?.profile === profile ? this.firstStream.stream : null;
        if (this.firstStream && !early) this.firstStream.stream.close();
        this.firstStream = null;
        const first = this.make(profile, null, startSeconds, early);
        this.current = first;
        this.seekIndexOf(profile).then((entries) => first.setSeekIndex(entries), (error) => {
            if (this.failed) return;
            this.exclude(profile, error);
            first.setSeekIndex([]);
            onunsearchable(error);
        });
        return first;
    }

    // What the rule needs to know of the link, the buffer and the device, for profile at position.
    situation(profile, position) {
        const now = seconds();
        return {
            now,
            current: this.rule.profiles.find((p) => p.profile === profile),
            estimate: this.estimator.estimate(),
            fast: this.estimator.fastEstimate(),
            latest: this.estimator.latest(),
            bufferAhead: this.current.ahead(position),
            ...this.arrival(),
            started: this.current.everPlayed,
            heavy: [...this.heavy].filter(([, until]) => until > now).map(([p]) => profileRate(p)),
        };
    }

    // Counts the playing decoder's pictures, drawn and dropped, while it plays; a profile it
    // cannot decode in time is marked too heavy for a long while. Whether it just was.
    watchDecoding(running) {
        const current = this.current;
        if (!running || !current.everPlayed) return false;
        const stats = current.media.getPlaybackStats?.();
        if (!stats) return false;
        const now = seconds();
        const samples = current.decodeSamples;
        samples.push({ at: now, processed: stats.framesProcessed, dropped: stats.lateFrames });
        while (samples.length > 2 && samples[1].at < now - DROP_WINDOW_SECONDS) samples.shift();
        if (!tooHeavy(samples) || (this.heavy.get(current.profile) ?? 0) > now) return false;
        this.heavy.set(current.profile, now + TOO_HEAVY_SECONDS);
        console.warn(`${this.file.source.url}: profile ${current.profile.name} drops pictures on this device; `
            + `not played again for ${TOO_HEAVY_SECONDS} s`);
        return true;
    }

    // Samples how far the current profile has arrived, for its pace.
    watchArrival() {
        const samples = this.current.arrivalSamples;
        const arrived = this.current.stream.arrivedUntil();
        if (!Number.isFinite(arrived)) return;
        const now = seconds();
        samples.push({ at: now, arrived });
        while (samples.length > 2 && samples[1].at <= now - ARRIVAL_WINDOW_SECONDS) samples.shift();
    }

    // The current profile's arrival pace, and whether it is too fresh to have one.
    arrival() {
        const pace = arrivalPace(this.current.arrivalSamples);
        return { arrivalPace: pace, fresh: pace === null && !this.current.stream.complete };
    }

    // One tick of the policy at position: completes a hand-over that is due, then asks the rule
    // whether to start one (or, while one waits, whether to go lower still).
    // running: the playing decoder plays.
    tick(position, { ended, running = false }) {
        this.handOver(position);
        const heavy = this.watchDecoding(running && !this.next && !this.preparing);
        this.watchArrival();
        // Before playback starts, a better profile replaces this one before it plays.
        if (this.preparing || ended || !this.current.indexed) return;
        if (this.next) {
            this.reconsider(position);
            return;
        }
        const current = this.current;
        if (!this.pinned && !this.adapting) return;
        // A profile left out of the switching (its index cannot be used) plays on as it is.
        if (!this.pinned && !this.rule.profiles.some((p) => p.profile === current.profile)) return;
        const target = this.pinned ?? this.rule.decide(this.situation(current.profile, position)).profile;
        if (target === current.profile) return;
        this.switchTo(target, position, Boolean(this.pinned) || !current.everPlayed,
            heavy || this.heavy.get(current.profile) > seconds() ? 'decoding' : 'switch');
    }

    switchTo(target, position, immediate, reason = 'switch') {
        this.rule.switched(seconds());
        this.preparing = true;
        this.startSwitch(target, position, immediate, reason)
            .catch((error) => this.host.showError(error))
            .finally(() => { this.preparing = false; });
    }

    // A new decoder of the playing profile takes over at seconds, the picture held meanwhile: a
    // decoder that has read damaged data may not find its way back by seeking alone.
    restartAt(seconds) {
        this.cancel({ resume: false });
        this.switchTo(this.current.profile, seconds, true, 'damage');
    }

    // A profile waiting to take over is not yet played: when the link shows it cannot sustain
    // that one either (a step chosen on a reading taken across a sudden drop, or a step up the
    // link stopped bearing), the step goes further down at once, while the playing profile's
    // buffer still gives the lower one time to arrive.
    reconsider(position) {
        const next = this.next;
        const pending = this.rule.profiles.find((p) => p.profile === next.profile);
        const playing = this.rule.profiles.find((p) => p.profile === this.current.profile);
        if (!pending || !playing) return;
        const decision = this.rule.reconsider({
            ...this.situation(next.profile, position), pending, playing, pinned: this.pinned, immediate: next.immediate,
        });
        if (decision.action === 'cancel') {
            this.cancel();
            this.rule.switched(seconds());
        } else if (decision.action === 'lower') {
            // The playing profile stays without downloads: the link goes to the lower one.
            this.cancel({ resume: false });
            this.switchTo(decision.profile.profile, position, false);
        }
    }

    // Prepares target to take over: at once from the position, or at a keyframe ahead within
    // what the playing profile has downloaded, so that nothing stops meanwhile.
    async startSwitch(target, position, immediate, reason) {
        const current = this.current;
        const generation = this.generation;
        const overtaken = () => current !== this.current || generation !== this.generation || this.failed;
        const down = profileRate(target) < profileRate(current.profile);
        const readings = {
            estimate: this.estimator.estimate(), fast: this.estimator.fastEstimate(), latest: this.estimator.latest(),
        };
        const rate = rateNow(readings);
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
        let entries;
        try {
            entries = await this.seekIndexOf(target);
        } catch (error) {
            if (!immediate) {
                // Not the viewer's choice: the rule goes on without that profile.
                this.exclude(target, error);
                giveUp();
                return;
            }
            // The viewer's choice plays without its index: the decoder finds the position itself.
            entries = [];
        }
        if (overtaken() || this.next) {
            giveUp();
            return;
        }
        let takeover = position;
        let finishRequest = false;
        if (!immediate && down && reason === 'decoding') {
            takeover = decodingStepDownPoint(keyframeTimes(entries).map((ms) => ms / 1000), position);
        } else if (!immediate && down) {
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
            takeover = upwardHandOver({
                entries, length: target.length, duration: target.duration, position,
                arrivedUntil: current.stream.arrivedUntil(), rate: rateGoingUp(readings, profileRate(target)),
            });
        }
        if (takeover === null) {
            giveUp();
            return;
        }
        // One download at a time: the playing profile keeps what it has, the link goes to the
        // profile taking over (a request the plan lets finish aside).
        current.stream.stopDownloading({ finishRequest });
        if (this.failed) return;
        const next = this.make(target, entries, takeover);
        if (overtaken()) {
            this.keepHead(next.profile, next.drop());
            giveUp();
            return;
        }
        next.immediate = immediate;
        next.takeover = takeover;
        next.reason = reason;
        this.next = next;
        this.host.state.setSwitching(target.name);
        this.host.soon();
    }

    // Completes a switch when its time has come: the prepared profile is shown over the
    // playing one, which goes; the last picture stays until the new one is up.
    handOver(position) {
        const next = this.next;
        if (!next || !next.ready) return;
        const current = this.current;
        if (!next.immediate && profileRate(next.profile) > profileRate(current.profile)
            && !stepUpBorneOut({ fast: this.estimator.fastEstimate(), targetRate: profileRate(next.profile) })) {
            // The trial failed: the playing profile goes on with all it has.
            this.cancel();
            this.rule.switched(seconds());
            return;
        }
        const { due, onTime } = handOverDue({
            immediate: next.immediate, position, takeover: next.takeover, stalled: this.host.clock.stalled,
            playingRetired: current.stream.retired, everPlayed: current.everPlayed,
        });
        if (!due) return;
        this.next = null;
        this.host.state.setSwitching(null);
        current.media.pause();
        this.current = next;
        this.keepHead(current.profile, current.drop());
        this.prefetchBelow(next.profile);
        next.everPlayed = current.everPlayed;
        this.host.tookOver(next, current, onTime);
    }

    // Whether a hand-over is due but the profile taking over is not ready: the picture waits
    // for it rather than run on past the keyframe it will start from.
    handOverWaiting(position) {
        const next = this.next;
        return Boolean(next && !next.ready
            && handOverDue({ immediate: false, position, takeover: next.takeover, stalled: false }).due);
    }

    // Whether the playing profile stands while the one the viewer chose gets ready (or the first
    // profile is replaced before it plays).
    waitingForSwitch() {
        return Boolean((this.next && this.next.immediate) || (this.preparing && !this.current.everPlayed));
    }

    // Drops the profile taking over; resume: the playing profile downloads again.
    cancel({ resume = true } = {}) {
        ++this.generation;
        if (this.next) this.keepHead(this.next.profile, this.next.drop());
        this.next = null;
        this.host.state.setSwitching(null);
        if (resume) this.current?.stream.resumeDownloading();
    }

    // The viewer's choice: a profile kept until Auto is chosen again (null).
    pin(profile) {
        this.pinned = profile;
        if (this.next && this.next.profile !== profile) this.cancel();
    }

    // Everything stops: the page is leaving, or the video failed.
    stop() {
        this.failed = true;
        ++this.generation;
        this.firstStream?.stream.close();
        this.next?.drop();
        this.current?.drop();
        this.next = null;
        this.current = null;
    }
}
