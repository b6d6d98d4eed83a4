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
