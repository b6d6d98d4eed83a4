// What the player says to the viewer, in words: times, sizes and why a video cannot play.

export function formatTime(seconds) {
    if (!Number.isFinite(seconds) || seconds < 0) seconds = 0;
    const whole = Math.floor(seconds);
    const h = Math.floor(whole / 3600);
    const m = Math.floor((whole % 3600) / 60);
    const s = String(whole % 60).padStart(2, '0');
    return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

// A time as a screen reader should say it.
export function spokenTime(seconds) {
    if (!Number.isFinite(seconds) || seconds < 0) seconds = 0;
    const whole = Math.floor(seconds);
    const m = Math.floor(whole / 60);
    const s = whole % 60;
    return m > 0 ? `${m} min ${s} s` : `${s} s`;
}

export function formatSize(bytes) {
    if (bytes >= 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
    return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

// The last part of a URL's path, decoded: how the viewer knows the file.
export function fileNameOf(url, base = globalThis.document?.baseURI) {
    try {
        return decodeURIComponent(new URL(url, base).pathname.split('/').pop());
    } catch {
        return url;
    }
}

// What the viewer reads when a video cannot play; the technical detail of error goes to the
// console, where whoever publishes the video looks.
export function messageFor(error, name) {
    switch (error && error.kind) {
        case 'missing':
            return `The video "${name}" was not found on the server.`;
        case 'not-acf':
            return `"${name}" is not an Ardentcast video.`;
        case 'incomplete':
            return `The video file "${name}" is incomplete: it was cut short, perhaps while it was being copied, and cannot be played.`;
        case 'damaged':
            return `The video "${name}" is damaged and cannot be played.`;
        case 'wasm':
            return 'This browser cannot play the video: it does not support WebAssembly.';
        case 'too-large':
            return `The server sends the video "${name}" whole instead of in parts, and it is too large for the browser to hold. `
                + 'It plays from a server that answers Range requests (any common one does).';
        case 'network':
            return `The video "${name}" cannot be played: the connection to the server broke off.`;
        default:
            return `The video "${name}" cannot be played.`;
    }
}

// How the viewer knows each of profiles (AV streams with a rate): by its quality among them,
// from the highest rate down. A map from profile to words.
export function qualityNames(profiles, rateOf) {
    const byRate = [...profiles].sort((a, b) => rateOf(b) - rateOf(a));
    const words = byRate.length === 1 ? ['only']
        : byRate.length === 2 ? ['high', 'low'] : ['high', ...Array(byRate.length - 2).fill('medium'), 'low'];
    return new Map(byRate.map((p, i) => [p, words[i]]));
}

function listed(words) {
    const unique = [...new Set(words)];
    return unique.length === 1 ? unique[0] : `${unique.slice(0, -1).join(', ')} and ${unique.at(-1)}`;
}

// The note for a file of which some profiles are cut short (cut) and the others play.
export function incompleteNote(all, cut, rateOf) {
    const names = qualityNames(all, rateOf);
    const cutWords = listed(cut.map((p) => names.get(p)));
    const versions = cut.length === 1 ? 'version is' : 'versions are';
    const playing = all.filter((p) => !cut.includes(p));
    const lower = playing.every((p) => cut.every((c) => rateOf(p) < rateOf(c)));
    return `This video file is incomplete: the ${cutWords} quality ${versions} cut short. `
        + `Playing the ${lower ? 'lower' : 'other'} quality.`;
}

// The note for a video whose seek index cannot be used.
export const UNSEARCHABLE_NOTE = 'This video plays from the start only: the part of the file that finds a position in it is damaged.';
// While the decoder skips over damage in the middle of a body.
export const SKIPPING_NOTE = 'Part of this video is damaged: skipping to the next picture that can be shown.';
