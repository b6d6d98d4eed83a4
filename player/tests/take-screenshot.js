// Saves a picture of the generated player page while it plays, for the README:
//   ARDENTCAST_BUILD_DIR=build node player/tests/take-screenshot.js doc/player.png

import { join, resolve } from 'node:path';

import { launchBrowser } from './browsers.js';
import { encode, makeClip, temporaryFolder } from './fixtures.js';
import { startRangeServer } from './range-server.js';

const target = resolve(process.argv[2] || 'doc/player.png');
const folder = temporaryFolder();
encode(makeClip(folder, 12), join(folder, 'party.acf'), ['--html']);
const server = await startRangeServer(folder);
const browser = await launchBrowser('chromium');
try {
    const page = await browser.newPage();
    await page.setViewport({ width: 640, height: 520 });
    await page.goto(`${server.url}/party-player.html?profile=HiFi`);
    // The page starts playing on its own, silent.
    await page.waitForFunction(() => document.getElementById('ardentcast-player').currentTime > 3.2, { polling: 50 });
    await page.mouse.move(0, 0);
    await page.screenshot({ path: target });
    console.log(`saved ${target}`);
} finally {
    await browser.close();
    await server.close();
}
