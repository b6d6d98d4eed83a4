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

import { HEAD_BYTES } from './acf-body-stream.js';
import { keyframeTimes } from './acf-reader.js';
import { Playback } from './playback.js';
import {
    SwitchRule, cannotArriveInTime, handOverDue, planStepDown, profileRate, rateGoingUp, rateNow, stepUpBorneOut,
    upwardHandOver,
} from './switch-rule.js';

function seconds() {
    return performance.now() / 1000;
}

export class SwitchController {
    constructor(host, { file, ogv, estimator }) {
        this.host = host;
        this.file = file;
        this.ogv = ogv;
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
    }

    // The seek index of a profile, read once.
    seekIndexOf(profile) {
        if (!this.seekIndexes.has(profile)) this.seekIndexes.set(profile, this.file.seekIndex(profile));
        return this.seekIndexes.get(profile);
    }

    keepHead(profile, head) {
        if (head.length > (this.heads.get(profile)?.length ?? 0)) this.heads.set(profile, head);
    }

    // The seek index and the head of each profile below the one now playing, read while the
    // link still carries this one: a step down is taken when the link has slowed, and then the
    // few dozen kilobytes a decoder reads before it can seek are seconds the lower profile does
    // not have. A failure here shows when the profile is needed, if it is.
    prefetchBelow(profile) {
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
    async prepare(profile, startSeconds) {
        const entries = await this.seekIndexOf(profile);
        if (this.failed) return null;
        const playback = new Playback(profile, entries, startSeconds, {
            ogv: this.ogv, file: this.file, estimator: this.estimator, head: this.heads.get(profile),
            ...this.host.decoderOptions(),
        });
        playback.stream.onfailure = (error) => {
            if (this.involves(playback)) this.host.showError(error);
        };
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

    // Plays profile from startSeconds: the first decoder of the page.
    async begin(profile, startSeconds) {
        const first = await this.prepare(profile, startSeconds);
        if (!first || this.current) return null;
        this.current = first;
        return first;
    }

    // What the rule needs to know of the link and the buffer, for profile at position.
    situation(profile, position) {
        return {
            now: seconds(),
            current: this.rule.profiles.find((p) => p.profile === profile),
            estimate: this.estimator.estimate(),
            fast: this.estimator.fastEstimate(),
            latest: this.estimator.latest(),
            bufferAhead: this.current.ahead(position),
            started: this.current.everPlayed,
        };
    }

    // One tick of the policy at position: completes a hand-over that is due, then asks the rule
    // whether to start one (or, while one waits, whether to go lower still).
    tick(position, { ended }) {
        this.handOver(position);
        // Before playback starts, a better profile replaces this one before it plays.
        if (this.preparing || ended) return;
        if (this.next) {
            this.reconsider(position);
            return;
        }
        const current = this.current;
        const target = this.pinned ?? this.rule.decide(this.situation(current.profile, position)).profile;
        if (target === current.profile) return;
        this.switchTo(target, position, Boolean(this.pinned) || !current.everPlayed);
    }

    switchTo(target, position, immediate) {
        this.rule.switched(seconds());
        this.preparing = true;
        this.startSwitch(target, position, immediate)
            .catch((error) => this.host.showError(error))
            .finally(() => { this.preparing = false; });
    }

    // A profile waiting to take over is not yet played: when the link shows it cannot sustain
    // that one either (a step chosen on a reading taken across a sudden drop, or a step up the
    // link stopped bearing), the step goes further down at once, while the playing profile's
    // buffer still gives the lower one time to arrive.
    reconsider(position) {
        const next = this.next;
        const decision = this.rule.reconsider({
            ...this.situation(next.profile, position),
            pending: this.rule.profiles.find((p) => p.profile === next.profile),
            playing: this.rule.profiles.find((p) => p.profile === this.current.profile),
            pinned: this.pinned,
            immediate: next.immediate,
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
    async startSwitch(target, position, immediate) {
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
        const next = await this.prepare(target, takeover);
        if (!next) return;
        if (overtaken()) {
            this.keepHead(next.profile, next.drop());
            giveUp();
            return;
        }
        next.immediate = immediate;
        next.takeover = takeover;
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
        this.next?.drop();
        this.current?.drop();
        this.next = null;
        this.current = null;
    }
}
