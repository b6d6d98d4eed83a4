// The player's state machine, in one place. The element shows its state in data-state and fires
// the events a media element fires on the same changes.
//
//   state       meaning                                              entered from
//   loading     the header, a seek index or the first picture is    (the start)
//               on its way
//   paused      the viewer paused, or autoplay is off                loading, buffering, playing,
//                                                                    ended
//   buffering   playback is wanted but the picture waits for data   loading, paused, playing,
//               (or for a profile taking over); the clock stands     ended
//   playing     pictures are being drawn                             loading, paused, buffering,
//                                                                    ended
//   ended       the last picture was shown                           loading, paused, buffering,
//                                                                    playing
//   failed      a message says why; nothing leaves it                any
//
// Two activities run alongside a state rather than replace it, as on a media element, whose
// readyState and paused are apart from its seeking:
//   seeking     from a seek until the decoder has drawn the target   (the 'seeking' and
//               picture                                              'seeked' events)
//   switching   another profile is prepared out of sight, seeked    (data-switching names it)
//               to a keyframe, and takes over when the play
//               position reaches it (or at once, keeping the last
//               picture up, when the viewer picks a profile)
//
// Events on entering a state, as a media element fires them: 'waiting' on buffering, 'playing'
// on playing, 'ended' on ended. 'play' and 'pause' follow the viewer's wish (paused), not the
// state: a play() during a stall fires 'play' and then, when pictures come, 'playing'.

export const STATES = ['loading', 'paused', 'buffering', 'playing', 'ended', 'failed'];

const TRANSITIONS = {
    loading: ['paused', 'buffering', 'playing', 'ended', 'failed'],
    paused: ['buffering', 'playing', 'ended', 'failed'],
    buffering: ['paused', 'playing', 'ended', 'failed'],
    playing: ['paused', 'buffering', 'ended', 'failed'],
    ended: ['paused', 'buffering', 'playing', 'failed'],
    failed: [],
};

const EVENTS_ON_ENTERING = {
    buffering: 'waiting',
    playing: 'playing',
    ended: 'ended',
};

// Whether the machine may go from one state to another.
export function canMove(from, to) {
    return TRANSITIONS[from]?.includes(to) ?? false;
}

// The event a media element fires on entering state, or null.
export function eventOnEntering(state) {
    return EVENTS_ON_ENTERING[state] ?? null;
}

export class PlayerState {
    // element: the player, which shows the state and fires the events.
    constructor(element) {
        this.element = element;
        this.state = 'loading';
        this.seeking = false;
        this.switching = null;
        element.setAttribute('data-state', this.state);
    }

    // Moves to state; staying where one is does nothing, and a move the table does not allow
    // is a fault of the player, not of the file or the viewer.
    moveTo(state) {
        if (this.state === state) return;
        if (!canMove(this.state, state)) throw new Error(`the player cannot go from ${this.state} to ${state}`);
        this.state = state;
        this.element.setAttribute('data-state', state);
        const event = eventOnEntering(state);
        if (event) this.element.dispatchEvent(new Event(event));
    }

    is(...states) {
        return states.includes(this.state);
    }

    startSeeking() {
        this.seeking = true;
        this.element.dispatchEvent(new Event('seeking'));
    }

    // The decoder drew the target picture; also when a switch replaced the seeking decoder.
    finishSeeking({ quietly = false } = {}) {
        if (!this.seeking) return;
        this.seeking = false;
        if (!quietly) this.element.dispatchEvent(new Event('seeked'));
    }

    // The profile being prepared to take over, or null.
    setSwitching(name) {
        this.switching = name;
        if (name) this.element.setAttribute('data-switching', name);
        else this.element.removeAttribute('data-switching');
    }
}
