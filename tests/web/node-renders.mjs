// Both player modules under Node: the piece over its 175 s and every golden
// song, bit for bit against orvel-render and the golden renders; the 16-bit
// output against orvel-render's; each module on the lane path it is built
// for; and the comparison itself, which must catch one flipped bit.
//
//   node tests/web/node-renders.mjs WEB_DIR ORVEL_RENDER GOLDEN_DIR
import fs from 'node:fs';
import path from 'node:path';
import {Player, kDefaultSeed, kPieceSeconds, kQuantum, renderSong} from '../../web/player-core.js';
import {Checks, compareBits, goldenDirectory, kGoldenSeed, kGoldenSongs, kRate, readWav, renderNative}
  from './bits.mjs';

const [webDir, renderTool, goldenArg] = process.argv.slice(2);
if (!webDir || !renderTool || !goldenArg) {
  console.error('usage: node-renders.mjs WEB_DIR ORVEL_RENDER GOLDEN_DIR');
  process.exit(2);
}
const checks = new Checks('node-renders');
const piece = fs.readFileSync(path.join(webDir, 'piece.bin'));
const modules = {
  scalar: new WebAssembly.Module(fs.readFileSync(path.join(webDir, 'orvel-scalar.wasm'))),
  simd: new WebAssembly.Module(fs.readFileSync(path.join(webDir, 'orvel-simd.wasm'))),
};

// The lane path each module renders with: a SIMD module that fell back to
// the scalar kernels would give the same bits, only slower.
for (const [name, expected] of [['scalar', 0], ['simd', 1]]) {
  const path_ = new Player(modules[name]).simdPath;
  checks.record(`${name} module renders on lane path ${expected}`, path_ === expected || `path ${path_}`);
}

// The comparison must see one flipped bit, here the lowest bit of a value
// in the middle of a render, and a render that is a sample short.
{
  const reference = renderNative(renderTool, ['--seconds', '1', '--format', 'float']);
  const flipped = reference.slice();
  const bits = new Uint32Array(flipped.buffer);
  bits[44101] ^= 1;
  const report = compareBits(flipped, reference);
  checks.record('one flipped bit is reported at its sample',
    (report !== null && report.includes('sample 22050') && report.includes('right') &&
     report.includes('1 values differ')) || `report: ${report}`);
  checks.record('a shorter render is reported',
    (compareBits(reference.subarray(2), reference) ?? '').startsWith('length differs') || 'not reported');
  checks.same('an unchanged render compares equal', compareBits(reference.slice(), reference));
}

// The piece over its whole length, in 128-frame quanta as the worklet renders it.
const pieceFrames = kPieceSeconds * kRate;
const pieceReference = renderNative(renderTool, ['--seconds', String(kPieceSeconds), '--format', 'float']);
for (const name of ['scalar', 'simd']) {
  const ours = renderSong(modules[name], piece, kDefaultSeed, pieceFrames, kQuantum);
  checks.same(`${name}: the piece over ${kPieceSeconds} s equals orvel-render --format float`,
    compareBits(ours, pieceReference, name, 'orvel-render'));
}

// The desktop player's 16-bit conversion: the first 20 s of the piece (its
// loudest passages clamp at +-32600) against orvel-render's 16-bit output.
{
  const seconds = 20, frames = seconds * kRate;
  const reference = renderNative(renderTool, ['--seconds', String(seconds), '--format', 'pcm16']);
  for (const name of ['scalar', 'simd']) {
    const player = new Player(modules[name]);
    player.open(piece, kDefaultSeed);
    const ours = new Float32Array(2 * frames);
    for (let done = 0; done < frames; done += kQuantum) {
      const [left, right] = player.renderPcm16(kQuantum);
      for (let i = 0; i < kQuantum; ++i) {
        ours[2 * (done + i)] = left[i];
        ours[2 * (done + i) + 1] = right[i];
      }
    }
    checks.same(`${name}: 16-bit output over ${seconds} s equals orvel-render --format pcm16`,
      compareBits(ours, reference, name, 'orvel-render'));
  }
}

// The golden songs, in chunks of an odd size that splits frames, against
// the golden renders and orvel-render's.
const golden = goldenDirectory(goldenArg);
if (!golden) {
  console.log(`skipped: the golden songs (no golden files in ${goldenArg})`);
} else {
  for (const [song, seconds] of kGoldenSongs) {
    const image = fs.readFileSync(path.join(golden, `${song}.bin`));
    const frames = seconds * kRate;
    const goldenRender = readWav(path.join(golden, `${song}.wav`));
    const nativeRender = renderNative(renderTool, ['--song', path.join(golden, `${song}.bin`), '--seed',
      String(kGoldenSeed), '--seconds', String(seconds), '--format', 'float']);
    for (const name of ['scalar', 'simd']) {
      const ours = renderSong(modules[name], image, kGoldenSeed, frames, 1000);
      checks.same(`${name}: ${song} equals the golden render`, compareBits(ours, goldenRender, name, 'golden'));
      checks.same(`${name}: ${song} equals orvel-render`, compareBits(ours, nativeRender, name, 'orvel-render'));
    }
  }
}

checks.finish();
