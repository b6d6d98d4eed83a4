// The page's one sound output. Browsers start it suspended until the viewer clicks or touches
// (phones above all), and one without a sound device never starts it, so the player starts
// silent and offers the sound.

// A sound output that has not started this long after a click will not start.
export const SOUND_START_MILLISECONDS = 1500;

let audioContext;

// The audio output for the page, or null where the browser has none.
export function sharedAudioContext() {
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
export function startSound() {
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
