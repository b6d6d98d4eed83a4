// The generated player page as assistive technology meets it, checked by axe-core in headless
// Chromium: on a phone's screen and a desktop's, while it plays and once it has failed, no
// violation that axe counts as serious or critical, and a main landmark and heading to find.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { unlinkSync } from 'node:fs';
import { join } from 'node:path';

import { launchBrowser, missing } from './browsers.js';
import { encode, makeClip, temporaryFolder } from './fixtures.js';
import { openPage, player } from './page-helpers.js';
import { startRangeServer } from './range-server.js';

const require = createRequire(new URL('../package.json', import.meta.url));
const axeSource = require.resolve('axe-core/axe.min.js');

const folder = temporaryFolder();
let server;
let browser;

before(async () => {
    const clip = makeClip(folder, 6);
    encode(clip, join(folder, 'clip.acf'), ['--html']);
    encode(clip, join(folder, 'gone.acf'), ['--html', '--profiles', 'Modem']);
    unlinkSync(join(folder, 'gone.acf'));
    server = await startRangeServer(folder);
    if (!missing('chromium')) browser = await launchBrowser('chromium');
});

after(async () => {
    await browser?.close();
    await server?.close();
});

// The violations of the page as it is now: {rule, impact, nodes: [selector and axe's summary]}.
async function violations(page) {
    await page.addScriptTag({ path: axeSource });
    const results = await page.evaluate(() => globalThis.axe.run(document, { resultTypes: ['violations'] }));
    return results.violations.map((v) => ({
        rule: v.id,
        impact: v.impact,
        nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`),
    }));
}

// Lesser in axe's eyes, but what a screen reader's user finds a page by.
const required = ['landmark-one-main', 'page-has-heading-one', 'region'];

const phone = { width: 360, height: 640, isMobile: true, hasTouch: true };
const desktop = { width: 1280, height: 800 };
const states = [
    {
        state: 'playing', page: 'clip-player.html',
        reached: () => {
            const p = document.getElementById('ardentcast-player');
            return p.getAttribute('data-state') === 'playing' && p.getVideoPlaybackQuality().totalVideoFrames > 0;
        },
    },
    {
        state: 'failed', page: 'gone-player.html',
        reached: () => document.getElementById('ardentcast-player').getAttribute('data-state') === 'failed',
    },
];

describe('the player page for assistive technology', { skip: missing('chromium'), timeout: 120000 }, () => {
    for (const { state, page: pageName, reached } of states) {
        for (const viewport of [phone, desktop]) {
            test(`${state}, ${viewport.width}x${viewport.height}: no serious or critical violation`, async () => {
                const page = await openPage(browser, `${server.url}/${pageName}`, null, viewport);
                try {
                    await page.waitForFunction(reached, { timeout: 30000, polling: 50 });
                    const found = await violations(page);
                    const grave = found.filter((v) => v.impact === 'serious' || v.impact === 'critical'
                        || required.includes(v.rule));
                    // The lesser ones are worth a look, not a failure.
                    for (const v of found.filter((f) => !grave.includes(f))) {
                        process.stdout.write(`# ${state} ${viewport.width}: ${v.impact} ${v.rule} ${v.nodes.join('; ')}\n`);
                    }
                    assert.deepEqual(grave, [], `${JSON.stringify(grave, null, 1)}\n(${JSON.stringify(await player(page))})`);
                } finally {
                    await page.close();
                }
            });
        }
    }
});
