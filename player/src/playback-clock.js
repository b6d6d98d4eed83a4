// The playback clock: it runs only while pictures can follow it. When the decoder has read all
// that has arrived, the clock stands (a stall) until enough is there again, so currentTime
// never runs ahead of the picture. The decision is a function of what the player sees at one
// tick; the clock keeps only whether it stands and what ends the stall.

// Seconds of data ahead before playback starts, and before it resumes after a stall: a little
// more after a stall, so a link that barely carries the profile does not stall every second.
export const START_BUFFER_SECONDS = 2;
export const RESUME_BUFFER_SECONDS = 3;
// After a hand-over on time the link was already carrying the new profile: a second will do.
export const HANDOVER_BUFFER_SECONDS = 1;
// Before the first picture plays, the measured rate decides: a link far faster than the profile
// needs only a moment ahead; one slower than it, enough that the rest plays without a stall, up
// to a bound the viewer will wait.
export const FASTEST_START_SECONDS = 0.5;
export const LONGEST_START_SECONDS = 10;

// What the clock does at one tick:
//   'hold'    the viewer does not want play (or it ended): the decoder stands, no stall
//   'wait'    the picture waits: for data while stalled, or for a profile taking over
//   'starve'  the decoder has run out of data: a stall begins, which a few seconds ahead end
//   'resume'  a stall ends: the decoder plays, and the page says so ('playing')
//   'start'   the decoder was standing without a stall (after a pause): it plays
//   'run'     it plays on
// facts: {wanted (the viewer wants play), ended, waitForSwitch (a profile the viewer chose, or
// the first one replaced before playback, is getting ready), handOverWaiting (the hand-over
// is due but the new profile is not ready), stalled, ahead (seconds arrived ahead of the
// position), resumeNeed, complete (the whole rest has arrived), running (the decoder plays),
// starving (the decoder waits for bytes it needs to go on), decoderEnded}.
export function clockAction(facts) {
    if (!facts.wanted || facts.ended) return 'hold';
    if (facts.waitForSwitch || facts.handOverWaiting) return 'wait';
    if (facts.stalled) return facts.ahead >= facts.resumeNeed || facts.complete ? 'resume' : 'wait';
    if (facts.running && facts.starving) return 'starve';
    if (!facts.running && !facts.decoderEnded) return 'start';
    return 'run';
}

// The seconds ahead that end a stall beginning now: less before playback has begun (the
// viewer is waiting for a first picture) than after (the link has shown it barely carries it).
export function stallNeed(everPlayed) {
    return everPlayed ? RESUME_BUFFER_SECONDS : START_BUFFER_SECONDS;
}

// The seconds ahead the first picture waits for, from the rate the link was measured at (bits
// per second, null before anything was measured), the profile's rate and the seconds left.
export function startNeed({ rate, profileRate, remainingSeconds }) {
    if (!(rate > 0) || !(profileRate > 0)) return START_BUFFER_SECONDS;
    const ratio = rate / profileRate;
    if (ratio >= 2) return FASTEST_START_SECONDS;
    if (ratio >= 1.2) return 1;
    if (ratio >= 1) return START_BUFFER_SECONDS;
    // Slower than the profile: the buffer must cover what the link falls behind by the end.
    const behind = (Number.isFinite(remainingSeconds) ? remainingSeconds : LONGEST_START_SECONDS) * (1 - ratio);
    return Math.min(LONGEST_START_SECONDS, Math.max(START_BUFFER_SECONDS, behind));
}

// The seconds ahead a profile that has just taken over needs before it plays.
export function handOverNeed({ everPlayed, onTime }) {
    if (!everPlayed) return START_BUFFER_SECONDS;
    return onTime ? HANDOVER_BUFFER_SECONDS : RESUME_BUFFER_SECONDS;
}

// Whether the decoder cannot draw its next picture: it waits for bytes, and its play loop lacks
// the sound or the picture to go on with (it draws nothing, even pictures it has decoded, while
// it looks for the next packet of sound). It reads ahead at times with all it needs in hand, so
// a read that waits says little alone; where the decoder's state cannot be seen, the waiting
// read decides. media: the ogv player; stream: its body stream.
export function decoderStarving(media, stream) {
    if (!stream.waiting || stream.complete) return false;
    const codec = media._codec;
    if (!codec || !Array.isArray(media._decodedFrames)) return true;
    const sound = !codec.hasAudio || codec.audioReady || media._pendingAudio > 0;
    const picture = !codec.hasVideo || codec.frameReady || media._pendingFrame > 0 || media._decodedFrames.length > 0;
    return !(sound && picture);
}

// Damage in the middle of a body: the demuxer drops the pages it cannot read and goes on after
// them, so the decoder's next picture lies far ahead of the clock, which runs on while the
// picture freezes for as long as the lost part lasted; or the decoder stops drawing at all.
// Either shows within this many seconds (or five pictures, for a low frame rate).
export const DAMAGE_GAP_SECONDS = 0.5;
export const NO_PICTURE_SECONDS = 0.8;

// A decoder that falls behind skips its late pictures up to the next keyframe, which looks the
// same from outside; it says so by counting them late. For this long after it last did, a gap is
// taken for that.
export const LATE_PICTURES_SECONDS = 2;

// Whether the playing body is damaged here, and where the pictures go on: {landing} or null.
// facts: {position, nextPicture (time of the decoder's next picture, or null when it has none),
// sinceLastPicture (seconds), frameSeconds (one picture's time), running, starving, sinceLate
// (seconds since the decoder last skipped pictures as late)}.
export function damageAhead({
    position, nextPicture, sinceLastPicture, frameSeconds, running, starving, sinceLate = Infinity,
}) {
    if (!running || starving || sinceLate < LATE_PICTURES_SECONDS) return null;
    if (nextPicture !== null && nextPicture - position > Math.max(DAMAGE_GAP_SECONDS, 5 * frameSeconds)) {
        return { landing: nextPicture };
    }
    if (nextPicture === null && sinceLastPicture > Math.max(NO_PICTURE_SECONDS, 5 * frameSeconds)) return { landing: position };
    return null;
}

// Where playback skips to past damage: the first keyframe after where the pictures go on (so the
// picture starts clean, not from pictures built on what was lost) and after the position;
// without keyframes, where the pictures go on.
export function skipTarget(keyframes, { landing, position }) {
    const after = Math.max(landing, position);
    return keyframes.find((k) => k > after) ?? landing;
}

export class PlaybackClock {
    constructor() {
        this.stalled = false;
        // Seconds ahead needed to end the stall.
        this.resumeNeed = START_BUFFER_SECONDS;
    }

    // The clock stands from now; need (seconds ahead) ends the stall, when it begins now.
    stall(need) {
        if (need !== undefined && !this.stalled) this.resumeNeed = need;
        this.stalled = true;
    }

    // The clock stands until need seconds are ahead, whatever stood it before.
    stallUntil(need) {
        this.resumeNeed = need;
        this.stalled = true;
    }

    resume() {
        this.stalled = false;
    }
}
