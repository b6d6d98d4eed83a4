// Waits for what a test means instead of a fixed time: polls condition (which may be async)
// until it returns a truthy value, and returns that value. Throws with the description once the
// deadline passes, which is generous because a loaded machine slows the browsers.

import { setTimeout as delay } from 'node:timers/promises';

export async function waitUntil(condition, description, { deadlineMs = 60000, intervalMs = 10 } = {}) {
    const end = Date.now() + deadlineMs;
    for (;;) {
        const value = await condition();
        if (value) return value;
        if (Date.now() >= end) throw new Error(`timed out waiting for ${description}`);
        await delay(intervalMs);
    }
}
