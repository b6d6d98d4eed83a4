// The decoder (the ogv package: WebAssembly Ogg demuxer, Theora and Vorbis decoders, and the
// player core that drives them), loaded once for the page from beside this module.
//
// Left to itself, the core fetches its demuxer, its workers and their WebAssembly one after
// another, and only once the first bytes of a body have told it which decoders it needs; and it
// fetches the workers' files again for every profile it plays. Here all of them are fetched at
// once (the page begins to fetch them even earlier, beside the file's header, and this module
// takes those), and the core is handed the bytes: its scripts as blob: addresses, its
// WebAssembly as wasmBinary. A file that cannot be fetched is left to the core, which then
// fetches it itself.

const here = new URL('.', import.meta.url).href;

// The core's classes and the files each needs, beside the core.
const CLASS_FILES = {
    OGVDemuxerOggW: ['ogv-demuxer-ogg-wasm.js', 'ogv-demuxer-ogg-wasm.wasm'],
    OGVDecoderVideoTheoraW: ['ogv-decoder-video-theora-wasm.js', 'ogv-decoder-video-theora-wasm.wasm'],
    OGVDecoderAudioVorbisW: ['ogv-decoder-audio-vorbis-wasm.js', 'ogv-decoder-audio-vorbis-wasm.wasm'],
};
const WORKER_FILES = ['ogv-worker-audio.js', 'ogv-worker-video.js'];
export const CORE_FILE = 'ogv-es2017.js';
// Every file the page fetches for the decoder before it needs it, as the page preloads them.
export const DECODER_FILES = [...WORKER_FILES, ...Object.values(CLASS_FILES).flat()];

let fetched = null;
let ogvLoading = null;

// Starts fetching every decoder file the page has not begun to fetch already; a map of name to
// a promise of its bytes (null when the fetch failed).
export function fetchDecoderFiles() {
    if (!fetched) {
        const begun = globalThis.ardentcastDecoderFiles ?? {};
        fetched = new Map(DECODER_FILES.map((name) => [name, begun[name] ?? fetch(`${here}${name}`)
            .then((response) => (response.ok ? response.arrayBuffer() : null))
            .catch(() => null)]));
    }
    return fetched;
}

function loadCore() {
    return new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = `${here}${CORE_FILE}`;
        script.onload = () => {
            const ogv = globalThis.ogvjs;
            if (!ogv) return reject(new Error('the player core did not start'));
            resolve(ogv);
        };
        script.onerror = () => reject(new Error(`the player core ${script.src} is missing`));
        document.head.append(script);
    });
}

// Hands the core the fetched files: scripts by blob: address (the core reads a worker's
// scripts itself and makes the worker of them), WebAssembly as wasmBinary, which the core
// passes on to the decoder, into its worker too.
function useFetched(loader, files) {
    const addresses = new Map();
    for (const [name, bytes] of files) {
        if (bytes && name.endsWith('.js')) addresses.set(name, URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' })));
    }
    const urlForScript = loader.urlForScript.bind(loader);
    loader.urlForScript = (name) => addresses.get(name) ?? urlForScript(name);
    const loadClass = loader.loadClass.bind(loader);
    loader.loadClass = (className, callback, options) => {
        const wasm = files.get(CLASS_FILES[className]?.[1]);
        if (!wasm) return loadClass(className, callback, options);
        return loadClass(className, (construct) => callback((settings = {}) => construct({ ...settings, wasmBinary: wasm })),
            options);
    };
}

// The decoder's core, ready, with its files in hand as far as they could be fetched.
export function loadOgv() {
    if (!ogvLoading) {
        const files = fetchDecoderFiles();
        ogvLoading = Promise.all([loadCore(), ...files.values()]).then(async ([ogv]) => {
            // The core finds what it does not have through this base.
            ogv.OGVLoader.base = here.replace(/\/$/, '');
            const bytes = new Map();
            for (const [name, promise] of files) bytes.set(name, await promise);
            useFetched(ogv.OGVLoader, bytes);
            return ogv;
        });
    }
    return ogvLoading;
}
