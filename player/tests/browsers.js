// The browsers the player is tried in: Debian's chromium and firefox-esr, headless, driven by
// puppeteer-core (Firefox through WebDriver BiDi). One place for how each is found and started,
// for the tests and the benchmark alike.

import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';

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

export const browserNames = ['chromium', 'firefox'];

// The path of the named browser, or null when it is not installed.
export function browserPath(name) {
    return name === 'firefox' ? firefoxPath() : chromiumPath();
}

// Starts the named browser ("chromium" or "firefox"), headless and silent.
export function launchBrowser(name = 'chromium') {
    const executablePath = browserPath(name);
    if (!executablePath) throw new Error(`${name} is not installed (./test installs it)`);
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
