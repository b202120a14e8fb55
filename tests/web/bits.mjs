// What the web checks share: reading WAV files, comparing renders bit for
// bit, running the native orvel-render, and the golden songs.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {kRate} from './compare.mjs';

export {compareBits, kRate} from './compare.mjs';

export const kGoldenSeed = 7;

// The golden songs and their render lengths in seconds.
export const kGoldenSongs = [
  ['voice_basics', 5], ['allocation', 4], ['channel_chain', 5], ['global_chain', 5],
  ['song_block', 4], ['timing', 4], ['speech', 5],
];

// The samples of a 32-bit float or 16-bit PCM stereo WAV file as floats
// (16-bit values divided by 32768, which a float holds exactly).
export function readWav(file) {
  const bytes = fs.readFileSync(file);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at) => bytes.toString('latin1', at, at + 4);
  if (tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw new Error(`${file}: not a WAV file`);
  let format = 0, channels = 0, rate = 0, bits = 0;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (tag(at) === 'fmt ') {
      format = view.getUint16(body, true);
      channels = view.getUint16(body + 2, true);
      rate = view.getUint32(body + 4, true);
      bits = view.getUint16(body + 14, true);
    } else if (tag(at) === 'data') {
      const end = Math.min(body + size, bytes.length);
      if (channels !== 2 || rate !== kRate) throw new Error(`${file}: not 44100 Hz stereo`);
      if (format === 3 && bits === 32) {
        const out = new Float32Array((end - body) / 4);
        for (let i = 0; i < out.length; ++i) out[i] = view.getFloat32(body + 4 * i, true);
        return out;
      }
      if (format === 1 && bits === 16) {
        const out = new Float32Array((end - body) / 2);
        for (let i = 0; i < out.length; ++i) out[i] = view.getInt16(body + 2 * i, true) / 32768;
        return out;
      }
      throw new Error(`${file}: neither 32-bit float nor 16-bit PCM`);
    }
    at = body + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// orvel-render's output for the arguments given, read back as floats.
export function renderNative(renderTool, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-web-'));
  try {
    const out = path.join(dir, 'render.wav');
    execFileSync(renderTool, [...args, out], {stdio: ['ignore', 'ignore', 'inherit']});
    return readWav(out);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// The golden folder, or null when it is absent (a plain clone); under CI
// (CI=true) it must be there.
export function goldenDirectory(dir) {
  if (fs.existsSync(path.join(dir, 'voice_basics.bin'))) return dir;
  if (process.env.CI === 'true') throw new Error(`the golden files are missing in ${dir}`);
  return null;
}

// A small check runner: each check prints one line; the last line is
// "N passed, N failed" and the exit code is 1 when any failed.
export class Checks {
  constructor(name) {
    this.name = name;
    this.passed = 0;
    this.failed = 0;
  }

  // ok is true for a pass; otherwise it is the reason of the failure.
  record(what, ok) {
    if (ok === true) {
      ++this.passed;
      console.log(`ok    ${what}`);
    } else {
      ++this.failed;
      console.log(`FAIL  ${what}: ${ok}`);
    }
  }

  // A null report (from compareBits) is a pass.
  same(what, report) {
    this.record(what, report === null ? true : report);
  }

  finish() {
    console.log(`${this.name}: ${this.passed} passed, ${this.failed} failed`);
    process.exitCode = this.failed > 0 ? 1 : 0;
  }
}
