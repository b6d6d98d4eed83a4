// The decoder (the ogv package: WebAssembly Ogg demuxer, Theora and Vorbis decoders, and the
// player core that drives them), loaded once for the page from beside this module.

const here = new URL('.', import.meta.url).href;

let ogvLoading = null;

// The decoder's core is a classic script; it finds its workers and WebAssembly files through
// the base set here.
export function loadOgv() {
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
