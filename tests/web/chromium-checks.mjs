// The page in headless Chromium, served as static files:
//   - the AudioWorklet processor's render in an OfflineAudioContext, for
//     both modules, bit for bit against orvel-render and a golden render;
//   - the player page in a real-time AudioContext for a few seconds: it
//     starts on a click, frames advance at 44100 Hz, Escape stops it, the
//     title is drawn and the bar's fill matches the elapsed whole seconds
//     (a screenshot in ARTIFACTS);
//   - the editor view: a score compiles (into orvel-song's image) and plays,
//     its WAV render is orvel-render's, a broken score's error shows as
//     FILE:LINE:COLUMN: message, and dropped files play or are refused.
//
//   node tests/web/chromium-checks.mjs WEB_DIR ORVEL_RENDER GOLDEN_DIR ARTIFACTS
//
// Exit 77 (skipped) without Chromium, except under CI, where that fails.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {Browser, findChromium, readPng, serveFolders} from './browser.mjs';
import {Checks, compareBits, goldenDirectory, kGoldenSeed, kRate, readWav, renderNative} from './bits.mjs';

const [webDir, renderTool, goldenArg, artifacts] = process.argv.slice(2);
if (!webDir || !renderTool || !goldenArg || !artifacts) {
  console.error('usage: chromium-checks.mjs WEB_DIR ORVEL_RENDER GOLDEN_DIR ARTIFACTS');
  process.exit(2);
}
const chromium = findChromium();
if (!chromium) {
  if (process.env.CI === 'true') {
    console.error('chromium-checks: chromium is not installed');
    process.exit(1);
  }
  console.log('chromium-checks: skipped: chromium is not installed');
  process.exit(77);
}
const checks = new Checks('chromium-checks');
const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = path.resolve(here, '../..');

// The references as raw interleaved floats, served beside the page.
const references = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-web-references-'));
const writeReference = (name, floats) =>
  fs.writeFileSync(path.join(references, name), Buffer.from(floats.buffer, floats.byteOffset, floats.byteLength));
writeReference('piece-float.f32', renderNative(renderTool, ['--seconds', '175', '--format', 'float']));
writeReference('piece-pcm16.f32', renderNative(renderTool, ['--seconds', '20', '--format', 'pcm16']));
const golden = goldenDirectory(goldenArg);
if (golden) {
  fs.copyFileSync(path.join(golden, 'speech.bin'), path.join(references, 'speech.bin'));
  writeReference('speech-golden.f32', readWav(path.join(golden, 'speech.wav')));
}

const server = await serveFolders({'/checks/': here, '/reference/': references, '/': path.resolve(webDir)});
const browser = await Browser.launch(chromium, ['--autoplay-policy=no-user-gesture-required']);
try {
  await browser.goto(`${server.url}/index.html`);

  // The processor in an OfflineAudioContext: it renders as fast as it can,
  // and the context's buffer holds its output as it left the processor.
  const offlineRender = (moduleFile, image, reference, seed, output) => browser.evaluate(`(async () => {
    const {compareBits} = await import('/checks/compare.mjs');
    const load = async (url) => (await fetch(url)).arrayBuffer();
    const module = await WebAssembly.compile(await load('/${moduleFile}'));
    const image = await load('${image}');
    const reference = new Float32Array(await load('${reference}'));
    const frames = reference.length / 2;
    const context = new OfflineAudioContext({numberOfChannels: 2, length: frames, sampleRate: 44100});
    await context.audioWorklet.addModule('/orvel-processor.js');
    const node = new AudioWorkletNode(context, 'orvel-player', {numberOfInputs: 0, outputChannelCount: [2],
      processorOptions: {module, image, seed: ${seed}, output: '${output}', seconds: 0}});
    const messages = [];
    node.port.onmessage = (event) => messages.push(event.data);
    node.connect(context.destination);
    const buffer = await context.startRendering();
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    const ours = new Float32Array(2 * frames);
    for (let i = 0; i < frames; ++i) { ours[2 * i] = left[i]; ours[2 * i + 1] = right[i]; }
    const ready = messages.find((m) => m.type === 'ready' || m.type === 'failed');
    return {ready, report: compareBits(ours, reference, 'worklet', 'reference')};
  })()`);

  const cases = [
    ['the piece over 175 s equals orvel-render --format float', '/piece.bin', 'piece-float.f32', 0, 'float'],
    ['the 16-bit output over 20 s equals orvel-render --format pcm16', '/piece.bin', 'piece-pcm16.f32', 0, 'pcm16'],
  ];
  if (golden) cases.push(['speech equals the golden render', '/reference/speech.bin', 'speech-golden.f32', kGoldenSeed,
    'float']);
  for (const [moduleFile, simdPath] of [['orvel-scalar.wasm', 0], ['orvel-simd.wasm', 1]]) {
    for (const [what, image, reference, seed, output] of cases) {
      const {ready, report} = await offlineRender(moduleFile, image, `/reference/${reference}`, seed, output);
      const name = `worklet, ${moduleFile}: ${what}`;
      if (ready?.type !== 'ready') checks.record(name, `the processor did not start: ${ready?.message}`);
      else if (ready.simdPath !== simdPath) checks.record(name, `lane path ${ready.simdPath}, not ${simdPath}`);
      else checks.same(name, report);
    }
  }

  await playerChecks();
  await editorChecks();
} catch (error) {
  checks.record('the browser checks ran to their end', String(error.stack ?? error));
  for (const line of browser.log) console.log(`  page: ${line}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(references, {recursive: true, force: true});
}
checks.finish();

async function waitFor(what, expression, seconds) {
  for (let waited = 0; waited < seconds * 10; ++waited) {
    if (await browser.evaluate(expression)) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`gave up waiting ${seconds} s for ${what}`);
}

// The player page in a real-time AudioContext: a click on the panel, a few
// seconds of the piece, Escape.
async function playerChecks() {
  await browser.goto(`${server.url}/index.html`);
  await waitFor('the page to load its module',
    `document.getElementById('status').textContent.startsWith('Click')`, 30);
  const box = await browser.evaluate(`(() => {
    const r = document.getElementById('panel').getBoundingClientRect();
    return {x: r.x, y: r.y, width: r.width, height: r.height};
  })()`);
  await browser.click(box.x + box.width / 2, box.y + box.height / 2);
  await waitFor('three seconds of the piece', `window.orvelPage.state().frames >= 3.3 * 44100`, 30);
  await browser.pressKey('Escape', 'Escape', 27);
  await waitFor('Escape to stop the piece', `!window.orvelPage.state().playing`, 10);
  const state = await browser.evaluate('window.orvelPage.state()');
  const png = await browser.screenshot(box);
  fs.mkdirSync(artifacts, {recursive: true});
  fs.writeFileSync(path.join(artifacts, 'web-player.png'), png);

  checks.record('the context runs at 44100 Hz', state.sampleRate === 44100 || `sample rate ${state.sampleRate}`);
  checks.record('the page plays the SIMD128 module', (state.moduleFile === 'orvel-simd.wasm' && state.simdPath === 1)
    || `${state.moduleFile}, lane path ${state.simdPath}`);
  checks.record('Escape stops the piece', state.endReason === 'stopped' || `ended with '${state.endReason}'`);
  // The processor renders the quanta of the context's clock, which runs at
  // its sample rate. A headless browser's output without a sound device
  // skips quanta when the machine is busy (a few percent under a heavy
  // load), so this asks for most of them, not for every one.
  const contextFrames = state.currentFrame - state.firstFrame;
  checks.record('the processor renders the frames of the context',
    (state.frames >= 3 * kRate && state.frames <= contextFrames && state.frames >= contextFrames / 2) ||
    `frames ${state.frames}, context frames ${state.firstFrame}..${state.currentFrame}`);

  const image = readPng(png);
  const lit = (x, y) => image.pixel(x, y).every((c) => c >= 128);
  // The bar as the page's elapsed whole seconds give it: filled inside its
  // black outline from x 65 to right - 2, rows 89 to 94.
  const seconds = Math.floor(state.elapsedMs / 1000);
  const right = Math.trunc(272 * Math.fround(seconds / 174) + 64);
  const wrong = [];
  for (let x = 60; x < 120; ++x) {
    for (const y of [88, 91, 95]) {
      const inside = x >= 65 && x <= right - 2 && y > 88 && y < 95;
      const expected = inside ? [51, 51, 51] : [0, 0, 0];
      const actual = image.pixel(x, y);
      if (actual.some((c, i) => c !== expected[i])) wrong.push(`(${x}, ${y}) ${actual}`);
    }
  }
  checks.record(`the bar's fill ends at x ${right} after ${seconds} whole seconds`,
    (seconds >= 3 && state.barRight === right && wrong.length === 0) ||
    `seconds ${seconds}, page's right edge ${state.barRight}, wrong pixels: ${wrong.slice(0, 8).join('; ')}`);
  // The title: white pixels centred on x 200, from y 40 down, nowhere else.
  let count = 0, left = 400, rightmost = -1, top = 128, bottom = -1;
  for (let y = 0; y < image.height; ++y) {
    for (let x = 0; x < image.width; ++x) {
      if (!lit(x, y)) continue;
      ++count;
      left = Math.min(left, x); rightmost = Math.max(rightmost, x);
      top = Math.min(top, y); bottom = Math.max(bottom, y);
    }
  }
  const centre = (left + rightmost) / 2;
  checks.record('the title is drawn, centred at x 200 below y 40',
    (count > 500 && Math.abs(centre - 200) <= 3 && top >= 40 && bottom < 88 && rightmost - left > 250) ||
    `${count} lit pixels in x ${left}..${rightmost}, y ${top}..${bottom}`);
}

// The editor view: its module loads when it opens; the example score
// compiles into the image orvel-song makes and plays, and its WAV render is
// orvel-render's; a broken score shows its error under the editor; dropped
// files play (a MIDI file with a sound file, a song image) or show why not.
async function editorChecks() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-web-editor-'));
  const songTool = path.join(path.dirname(renderTool), 'orvel-song');
  const native = (args) => execFileSync(songTool, args, {stdio: ['ignore', 'ignore', 'inherit']});
  try {
    await browser.goto(`${server.url}/index.html`);
    await browser.evaluate(`document.getElementById('open-editor').click()`);
    await waitFor('the editor to load', `window.orvelEditor?.ready === true`, 30);

    const exampleImage = path.join(work, 'speech-demo.bin');
    native(['compile', path.join(sourceDir, 'songs/speech-demo.score'), '-o', exampleImage]);
    const example = await browser.evaluate(`window.orvelEditor.compileAndPlay()`);
    const image = Buffer.from((await browser.evaluate(`window.orvelEditor.image()`)) ?? '', 'base64');
    checks.record('the example score compiles into orvel-song\'s image and plays',
      (example.ok && example.playing && image.equals(fs.readFileSync(exampleImage))) ||
      `${JSON.stringify(example)}, image of ${image.length} bytes`);
    await browser.evaluate(`window.orvelEditor.stop()`);

    const wavFile = path.join(work, 'editor.wav');
    fs.writeFileSync(wavFile, Buffer.from(await browser.evaluate(`window.orvelEditor.wav()`), 'base64'));
    const wav = readWav(wavFile);
    checks.same('the editor\'s WAV render equals orvel-render --format pcm16',
      compareBits(wav, renderNative(renderTool, ['--song', exampleImage, '--samples', String(wav.length / 2),
        '--format', 'pcm16']), 'editor', 'orvel-render'));

    const broken = await browser.evaluate(`(async () => {
      const score = document.getElementById('score');
      score.value = score.value.replace(/\\n/, '\\n  nonsense@@\\n');
      const result = await window.orvelEditor.compileAndPlay();
      return {...result, shown: document.getElementById('errors').textContent};
    })()`);
    checks.record('a broken score shows LINE:COLUMN: message under the editor',
      (!broken.ok && /^song\.score:2:\d+: \S/.test(broken.shown)) || JSON.stringify(broken));

    // A MIDI file of one note on channel 1, at 96 ticks a quarter note.
    const midi = Buffer.from([
      0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
      0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 15, 0, 0xc0, 0, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xff, 0x2f, 0]);
    const midiFile = path.join(work, 'tune.mid'), midiImage = path.join(work, 'tune.bin');
    fs.writeFileSync(midiFile, midi);
    const sounds = fs.readFileSync(path.join(sourceDir, 'songs/speech-demo.toml'));
    native(['import-midi', midiFile, '--sounds', path.join(sourceDir, 'songs/speech-demo.toml'), '-o', midiImage]);
    const piece = fs.readFileSync(path.join(webDir, 'piece.bin'));
    const drops = [
      ['a MIDI file dropped with a sound file plays as orvel-song imports it',
        [['tune.mid', midi], ['speech-demo.toml', sounds]], fs.readFileSync(midiImage), null],
      ['a song image dropped plays as it is', [['piece.bin', piece]], piece, null],
      ['a damaged song image dropped shows why it is refused', [['broken.bin', piece.subarray(0, 64)]], null,
        /^broken\.bin: \S/],
    ];
    for (const [what, files, expectedImage, expectedError] of drops) {
      const list = JSON.stringify(files.map(([name, bytes]) => ({name, bytes: bytes.toString('base64')})));
      const result = await browser.evaluate(`window.orvelEditor.drop(${list})`);
      await browser.evaluate(`window.orvelEditor.stop()`);
      const got = result.song ? Buffer.from(result.song.image, 'base64') : null;
      if (expectedImage)
        checks.record(what, (result.playing && got?.equals(expectedImage)) ||
          `playing ${result.playing}, image of ${got?.length} bytes, shown '${result.shown}'`);
      else
        checks.record(what, (!result.playing && !got && expectedError.test(result.shown)) ||
          `playing ${result.playing}, shown '${result.shown}'`);
    }
    const png = await browser.send('Page.captureScreenshot', {format: 'png', captureBeyondViewport: true});
    fs.writeFileSync(path.join(artifacts, 'web-editor.png'), Buffer.from(png.data, 'base64'));
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}
