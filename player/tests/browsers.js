// The browsers the player is tried in: Debian's chromium and firefox-esr, headless, driven by
// puppeteer-core (Firefox through WebDriver BiDi), and WebKitGTK (the engine of Safari), driven
// over classic WebDriver by webkit-browser.js, which offers the same few operations. One place
// for how each is found and started, for the tests and the benchmark alike.

import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';

import { launchWebKit } from './webkit-browser.js';

const require = createRequire(new URL('../package.json', import.meta.url));
export const puppeteer = require('puppeteer-core');

function commandPath(...names) {
    for (const name of names) {
        try {
            const path = execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
            if (path) return path;
        } catch {
            // not this one
        }
    }
    return null;
}

export function chromiumPath() {
    return process.env.CHROMIUM || commandPath('chromium', 'chromium-browser');
}

export function firefoxPath() {
    return process.env.FIREFOX || commandPath('firefox-esr', 'firefox');
}

// Debian's webkit2gtk-driver: WebKitWebDriver on the path, and the MiniBrowser it starts in
// the engine's own folder.
export function webkitDriverPath() {
    return process.env.WEBKIT_WEBDRIVER || commandPath('WebKitWebDriver');
}

export function miniBrowserPath() {
    if (process.env.WEBKIT_MINIBROWSER) return process.env.WEBKIT_MINIBROWSER;
    const folders = readdirSync('/usr/lib').filter((name) => name.endsWith('-linux-gnu')).map((name) => `/usr/lib/${name}`);
    for (const folder of folders) {
        for (const engine of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
            const path = `${folder}/${engine}/MiniBrowser`;
            if (existsSync(path)) return path;
        }
    }
    return null;
}

export const browserNames = ['chromium', 'firefox', 'webkit'];

// The path of the named browser, or null when it is not installed.
export function browserPath(name) {
    switch (name) {
        case 'firefox':
            return firefoxPath();
        case 'webkit':
            return webkitDriverPath() && miniBrowserPath();
        default:
            return chromiumPath();
    }
}

// Why a test cannot run in the named browser (not installed), or false when it can: the skip
// option of node's test runner.
export function missing(name) {
    if (browserPath(name)) return false;
    return name === 'webkit' ? 'webkit2gtk-driver is not installed (./test installs it)'
        : `${name} is not installed (./test installs it)`;
}

// Why the named browser cannot do what only puppeteer's Chrome DevTools connection offers
// ('cpu-throttling', 'request-interception'), or false: the skip option of a test row that
// needs it.
export function lacks(name, feature) {
    if (name === 'webkit') return `WebKit is driven over WebDriver, which has no ${feature.replace('-', ' ')}`;
    if (name === 'firefox' && feature === 'cpu-throttling') return 'puppeteer throttles the CPU in Chromium only';
    return false;
}

// Starts the named browser ("chromium", "firefox" or "webkit"), headless (WebKit on an X
// server of its own) and silent.
// webkit: { pageLoadStrategy } for WebKitWebDriver ('none' lets a page that never ends its
// load, as a player reading a slow link in WebKit, answer other commands meanwhile).
export function launchBrowser(name = 'chromium', { webkit = {} } = {}) {
    const executablePath = browserPath(name);
    if (!executablePath) throw new Error(missing(name));
    if (name === 'webkit') return launchWebKit(webkitDriverPath(), executablePath, webkit);
    if (name === 'firefox') {
        return puppeteer.launch({
            browser: 'firefox',
            executablePath,
            headless: true,
            extraPrefsFirefox: {
                // No update checks, first-run pages or telemetry on a test machine.
                'app.update.enabled': false,
                'browser.shell.checkDefaultBrowser': false,
                'datareporting.policy.dataSubmissionEnabled': false,
                'toolkit.telemetry.enabled': false,
            },
        });
    }
    return puppeteer.launch({
        executablePath,
        headless: true,
        args: ['--no-sandbox', '--disable-dev-shm-usage', '--mute-audio'],
    });
}
