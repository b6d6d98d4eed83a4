// Scripts a test wants run in a page before the page's own, for a browser driven over classic
// WebDriver, which has no way to ask for that (puppeteer's evaluateOnNewDocument does it in the
// other browsers). The test server (range-server.js) puts them at the top of the page it serves
// next at that exact address, once.

const waiting = new Map();

// The address as the server sees it: no fragment.
function served(url) {
    const address = new URL(url);
    address.hash = '';
    return address.href;
}

// source runs first in the page served next at url; returns what withdraws it.
export function runBeforePage(url, source) {
    const href = served(url);
    waiting.set(href, source);
    return () => {
        if (waiting.get(href) === source) waiting.delete(href);
    };
}

// The scripts for the page at url, given once; null when there are none.
export function takePrelude(url) {
    const href = served(url);
    const source = waiting.get(href);
    if (source === undefined) return null;
    waiting.delete(href);
    const text = `globalThis.__preludeRan = true;\n${source}`.replace(/<\/script/gi, '<\\/script');
    return `<script>\n${text}\n</script>\n`;
}

// Run in the page: whether its prelude ran.
export function preludeRan() {
    return globalThis.__preludeRan === true;
}
