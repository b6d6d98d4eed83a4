// Test media for the player tests: a clip made with the ffmpeg command and .acf files made from
// it by the encoder of this build, in a temporary folder removed at exit.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const buildDir = process.env.ARDENTCAST_BUILD_DIR;
if (!buildDir) throw new Error('ARDENTCAST_BUILD_DIR must name the build folder');

export function program(name) {
    return join(buildDir, name);
}

export function temporaryFolder() {
    const folder = mkdtempSync(join(tmpdir(), 'ardentcast-player-'));
    process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
    return folder;
}

// A moving test picture with a tone; seconds long, at 25 frames per second.
export function makeClip(folder, seconds = 8) {
    const clip = join(folder, 'clip.avi');
    execFileSync('ffmpeg', ['-v', 'error', '-y',
        '-f', 'lavfi', '-i', `testsrc2=size=320x240:rate=25:duration=${seconds}`,
        '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
        '-c:v', 'mpeg4', '-q:v', '3', '-c:a', 'libmp3lame', clip]);
    return clip;
}

// Runs the encoder; returns its standard output.
export function encode(source, output, extraArguments = []) {
    return execFileSync(program('ardentcast-encode'),
        ['--quiet', '--overwrite', ...extraArguments, source, output],
        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

export function inspectJson(file) {
    return JSON.parse(execFileSync(program('ardentcast-inspect'), ['--json', file], { encoding: 'utf8' }));
}

export function extract(file, index, output) {
    execFileSync(program('ardentcast-inspect'), ['--extract', String(index), output, file]);
    return output;
}
