// WebKitGTK for the browser tests, driven over classic W3C WebDriver (Debian's WebKitWebDriver
// starting its MiniBrowser) through selenium-webdriver, dressed as the few parts of a puppeteer
// Browser and Page that the tests and the benchmark use, so they read the same in every engine.
//
// What classic WebDriver cannot do is done another way or refused by name:
// - A script before the page's own (puppeteer's evaluateOnNewDocument) is handed to the test
//   server, which puts it at the top of the page it serves next at that address (preludes.js).
//   A page from any other server runs none, and goto says so.
// - Uncaught errors and the console's lines are collected by such a script; pageErrors() and
//   consoleLines() read them.
// - The viewport is the window less MiniBrowser's toolbar; the toolbar keeps the window at
//   least about 450 pixels wide, and there is no touch or phone emulation.
// - CPU throttling and request interception are puppeteer's own; asking for them throws.
//
// MiniBrowser has no headless mode: every browser gets an X server of its own (Xvfb), so the
// tests need no display and never open a window on the developer's.

import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';

import { preludeRan, runBeforePage } from './preludes.js';
import { waitUntil } from './wait-until.js';

const require = createRequire(new URL('../package.json', import.meta.url));
const { Builder, By, Key } = require('selenium-webdriver');

// Generous: the first session on a cold machine loads the whole engine.
const START_DEADLINE_MILLISECONDS = 60000;
const DEFAULT_WAIT_MILLISECONDS = 30000;

// puppeteer's key names, as WebDriver spells them.
const KEYS = {
    Space: Key.SPACE,
    ' ': Key.SPACE,
    Enter: Key.ENTER,
    Escape: Key.ESCAPE,
    Tab: Key.TAB,
    ArrowLeft: Key.ARROW_LEFT,
    ArrowRight: Key.ARROW_RIGHT,
    ArrowUp: Key.ARROW_UP,
    ArrowDown: Key.ARROW_DOWN,
};

// Records the page's uncaught errors and rejections, as puppeteer's "pageerror" does, and its
// console's lines as "type: text", as its "console" event gives them.
const ERROR_RECORDER = `(() => {
    if (globalThis.__pageErrors) return;
    globalThis.__pageErrors = [];
    globalThis.__consoleLines = [];
    addEventListener('error', (event) => globalThis.__pageErrors.push(event.error?.message ?? event.message));
    addEventListener('unhandledrejection', (event) => globalThis.__pageErrors.push(String(event.reason?.message ?? event.reason)));
    for (const [method, type] of [['log', 'log'], ['info', 'info'], ['warn', 'warn'], ['error', 'error'], ['debug', 'debug']]) {
        const original = console[method].bind(console);
        console[method] = (...args) => {
            globalThis.__consoleLines.push(type + ': ' + args.map(String).join(' '));
            original(...args);
        };
    }
})();`;

function freePort() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.unref();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

// The X servers and drivers still running. A test run that ends, even by a signal, leaves none
// behind (the browsers end with their X server).
const running = new Set();
function endAll() {
    for (const child of running) child.kill('SIGKILL');
}
process.on('exit', endAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.once(signal, () => {
        endAll();
        process.kill(process.pid, signal);
    });
}

// Starts a process and keeps the last of what it says on standard error, for the message when
// it fails.
function startProcess(command, args, options) {
    const child = spawn(command, args, options);
    running.add(child);
    child.said = '';
    child.stderr?.on('data', (data) => {
        child.said = (child.said + data).slice(-4000);
    });
    // Ended: it exited, or it could not start at all (the program is missing).
    child.ended = new Promise((resolve) => {
        const end = (outcome) => {
            running.delete(child);
            child.over = true;
            resolve(outcome);
        };
        child.on('exit', (code, signal) => end({ code, signal }));
        child.on('error', (error) => {
            child.said += `\n${error.message}`;
            end({ code: null, error });
        });
    });
    return child;
}

// An X server of its own: resolves to {display, process} once it takes clients.
async function startXServer() {
    const xvfb = startProcess('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
        { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    const display = await Promise.race([
        new Promise((resolve) => {
            let said = '';
            xvfb.stdio[3].on('data', (data) => {
                said += data;
                if (said.endsWith('\n')) resolve(said.trim());
            });
        }),
        xvfb.ended.then(() => {
            throw new Error(`Xvfb ended before it took clients: ${xvfb.said.trim()}`);
        }),
    ]);
    return { display: `:${display}`, process: xvfb };
}

function scriptCall(fn, args) {
    return `return (${fn}).apply(null, ${JSON.stringify(args)});`;
}

class WebKitElement {
    constructor(page, selector) {
        this.page = page;
        this.selector = selector;
    }

    // screenshot({encoding: 'base64'}): the element's picture as PNG, base64 (the only form the
    // tests use). WebKitWebDriver's own element screenshot is taken from the wrong place (part
    // of it black, the element moved down), so the window's is cut to the element's box here.
    async screenshot({ encoding } = {}) {
        if (encoding !== 'base64') throw new Error('WebKit element screenshots come as base64 only');
        const whole = await this.page.driver.takeScreenshot();
        return this.page.evaluate(async (selector, data) => {
            const box = document.querySelector(selector).getBoundingClientRect();
            const image = new Image();
            image.src = `data:image/png;base64,${data}`;
            await image.decode();
            const scale = image.width / innerWidth;
            const canvas = document.createElement('canvas');
            canvas.width = Math.round(box.width * scale);
            canvas.height = Math.round(box.height * scale);
            canvas.getContext('2d').drawImage(image, box.x * scale, box.y * scale, canvas.width, canvas.height,
                0, 0, canvas.width, canvas.height);
            return canvas.toDataURL('image/png').slice('data:image/png;base64,'.length);
        }, this.selector, whole);
    }
}

class WebKitPage {
    constructor(browser) {
        this.browser = browser;
        this.driver = browser.driver;
        this.preludes = [];
        this.closed = false;
        this.keyboard = { press: (key) => this.press(key) };
        this.mouse = { move: (x, y) => this.driver.actions().move({ x: Math.round(x), y: Math.round(y), origin: 'viewport' }).perform() };
    }

    // Resizes the window so that the page gets width x height (MiniBrowser's toolbar takes
    // some of the window). A window narrower than MiniBrowser allows stays wider: the caller
    // checks innerWidth where the width matters.
    async setViewport({ width, height }) {
        const window = this.driver.manage().window();
        await window.setRect({ width, height });
        const [innerWidth, innerHeight] = await this.driver.executeScript('return [innerWidth, innerHeight];');
        const rect = await window.getRect();
        if (innerWidth !== width || innerHeight !== height) {
            await window.setRect({ width: rect.width + width - innerWidth, height: rect.height + height - innerHeight });
        }
    }

    on(event) {
        throw new Error(`WebKit pages fire no "${event}" event over WebDriver; use pageErrors() or consoleLines()`);
    }

    evaluateOnNewDocument(fn, ...args) {
        this.preludes.push(`(${fn})(...${JSON.stringify(args)});`);
        return Promise.resolve();
    }

    // waitUntil 'domcontentloaded': resolves once the page has been parsed and its modules run,
    // without waiting for its load, which WebKit holds while requests begun before it still run
    // (a player reading its body on a slow link); the navigation goes by script then, since
    // WebKitWebDriver's own holds up every later command until the load.
    async goto(url, options = {}) {
        const early = options.waitUntil === 'domcontentloaded';
        const withdraw = runBeforePage(url, [ERROR_RECORDER, ...this.preludes].join('\n'));
        try {
            if (early) {
                // After the script has answered: a page that leaves while its script runs fails it.
                await this.driver.executeScript('setTimeout((to) => { location.href = to; }, 0, arguments[0]);', url);
            } else {
                await this.driver.get(url);
            }
            // WebKitWebDriver may answer before the page has loaded (seen right after leaving the
            // page before): puppeteer's goto resolves once it has, with the page's modules run.
            const arrived = early
                ? "return location.href === arguments[0] && document.readyState !== 'loading';"
                : "return location.href !== 'about:blank' && document.readyState === 'complete';";
            // A script may fail while the old page goes: the new one is not there yet.
            await waitUntil(() => this.driver.executeScript(arrived, url).catch(() => false), `${url} to load`,
                { deadlineMs: DEFAULT_WAIT_MILLISECONDS });
        } finally {
            withdraw();
        }
        const [ran, html] = await this.driver.executeScript(
            `return [(${preludeRan})(), document.contentType === 'text/html'];`);
        if (!ran && html) {
            if (this.preludes.length) {
                throw new Error(`${url} did not run the scripts meant to run before the page: WebKit runs them only `
                    + 'in pages of the test server (range-server.js)');
            }
            // Errors from here on, at least.
            await this.driver.executeScript(ERROR_RECORDER);
        }
    }

    evaluate(fn, ...args) {
        return this.driver.executeScript(typeof fn === 'string' ? `return ${fn};` : scriptCall(fn, args));
    }

    async waitForFunction(fn, { timeout = DEFAULT_WAIT_MILLISECONDS, polling = 100 } = {}, ...args) {
        // Only whether it holds comes back: the value may be a page object that does not travel.
        const call = typeof fn === 'string' ? `return Boolean(${fn});`
            : `return Promise.resolve((${fn}).apply(null, ${JSON.stringify(args)})).then(Boolean);`;
        try {
            return await waitUntil(() => this.driver.executeScript(call), `${fn}`.slice(0, 200),
                { deadlineMs: timeout, intervalMs: typeof polling === 'number' ? polling : 100 });
        } catch (error) {
            throw new Error(`Waiting failed: ${timeout} ms exceeded (${error.message})`);
        }
    }

    waitForSelector(selector, options = {}) {
        return this.waitForFunction((s) => Boolean(document.querySelector(s)), options, selector);
    }

    element(selector) {
        return this.driver.findElement(By.css(selector));
    }

    async $(selector) {
        const present = await this.evaluate((s) => Boolean(document.querySelector(s)), selector);
        return present ? new WebKitElement(this, selector) : null;
    }

    $eval(selector, fn, ...args) {
        return this.driver.executeScript(`const e = document.querySelector(${JSON.stringify(selector)});
            if (!e) throw new Error('no element matches ' + ${JSON.stringify(selector)});
            return (${fn}).apply(null, [e, ...${JSON.stringify(args)}]);`);
    }

    $$eval(selector, fn, ...args) {
        return this.driver.executeScript(`return (${fn}).apply(null,
            [[...document.querySelectorAll(${JSON.stringify(selector)})], ...${JSON.stringify(args)}]);`);
    }

    // A click as a viewer makes it, so it counts as a gesture (sound may start); delay: the
    // milliseconds the button is held down, as puppeteer's option.
    async click(selector, { delay = 0 } = {}) {
        const element = await this.element(selector);
        if (!delay) {
            await element.click();
            return;
        }
        await this.driver.actions().move({ origin: element }).press().pause(delay).release().perform();
    }

    focus(selector) {
        return this.$eval(selector, (e) => e.focus());
    }

    async press(key) {
        const typed = KEYS[key] ?? key;
        await this.driver.actions().keyDown(typed).keyUp(typed).perform();
    }

    async screenshot({ path } = {}) {
        const png = Buffer.from(await this.driver.takeScreenshot(), 'base64');
        if (path) writeFileSync(path, png);
        return png;
    }

    // The page's uncaught errors and rejections so far.
    errorsSoFar() {
        return this.driver.executeScript('return globalThis.__pageErrors ? [...globalThis.__pageErrors] : [];');
    }

    // The page's console lines so far.
    consoleSoFar() {
        return this.driver.executeScript('return globalThis.__consoleLines ? [...globalThis.__consoleLines] : [];');
    }

    emulateCPUThrottling() {
        throw new Error('CPU throttling is puppeteer\'s own: WebDriver offers none');
    }

    setRequestInterception() {
        throw new Error('request interception is puppeteer\'s own: WebDriver offers none');
    }

    // The one window stays; it leaves the page, which stops its downloads and its decoder.
    async close() {
        if (this.closed || this.browser.page !== this) return;
        this.closed = true;
        await this.driver.get('about:blank');
    }
}

// One MiniBrowser window under WebKitWebDriver on an X server of its own. Pages take turns in
// that window: a new one ends the one before.
class WebKitBrowser {
    constructor(xServer, driverProcess, driver) {
        this.xServer = xServer;
        this.driverProcess = driverProcess;
        this.driver = driver;
        this.page = null;
    }

    async newPage() {
        if (this.page && !this.page.closed) await this.page.close();
        this.page = new WebKitPage(this);
        return this.page;
    }

    async close() {
        try {
            await this.driver.quit();
        } catch {
            // the session or the driver is gone already
        }
        this.driverProcess.kill('SIGTERM');
        await this.driverProcess.ended;
        this.xServer.process.kill('SIGTERM');
        await this.xServer.process.ended;
    }
}

// Resolves to address once the driver answers there, or to null when it ends first.
async function driverAnswers(driverProcess, address) {
    const answered = await waitUntil(async () => {
        if (driverProcess.over) return 'ended';
        try {
            return (await fetch(`${address}/status`)).ok && 'answered';
        } catch {
            return false;
        }
    }, 'WebKitWebDriver to answer', { deadlineMs: START_DEADLINE_MILLISECONDS, intervalMs: 50 });
    return answered === 'answered' ? address : null;
}

// Starts WebKitWebDriver (driverPath) with the MiniBrowser at browserPath on an X server of its
// own; resolves to a WebKitBrowser.
export async function launchWebKit(driverPath, browserPath, { pageLoadStrategy = 'normal' } = {}) {
    const xServer = await startXServer();
    const environment = { ...process.env, DISPLAY: xServer.display };
    delete environment.WAYLAND_DISPLAY;
    // Root may not use the web process's sandbox; only this browser runs without it.
    if (process.getuid?.() === 0) environment.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS = '1';
    let driverProcess;
    try {
        // Another program may take the free port before the driver does: then a new port.
        let address = null;
        for (let attempt = 0; address === null; ++attempt) {
            const port = await freePort();
            driverProcess = startProcess(driverPath, [`--port=${port}`, '--host=127.0.0.1'],
                { env: environment, stdio: ['ignore', 'ignore', 'pipe'] });
            address = await driverAnswers(driverProcess, `http://127.0.0.1:${port}`);
            if (address === null && attempt === 2) {
                throw new Error(`WebKitWebDriver ended before it answered: ${driverProcess.said.trim()}`);
            }
        }
        const driver = await new Builder().usingServer(address).withCapabilities({
            browserName: 'MiniBrowser',
            pageLoadStrategy,
            'webkitgtk:browserOptions': { binary: browserPath, args: ['--automation'] },
        }).build();
        await driver.manage().setTimeouts({ script: DEFAULT_WAIT_MILLISECONDS * 2 });
        return new WebKitBrowser(xServer, driverProcess, driver);
    } catch (error) {
        driverProcess?.kill('SIGKILL');
        xServer.process.kill('SIGKILL');
        throw error;
    }
}
