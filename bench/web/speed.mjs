// The web player's speed and sizes, for the README (a report, not a test):
//   - in Node and on a page in headless Chromium, the processor's own code
//     over the whole piece: times real time, and the worst 128-frame quantum
//     after its warm-up (the budget of a quantum is 2.9 ms);
//   - in Chromium, the real AudioWorklet rendering the piece in an
//     OfflineAudioContext: times real time;
//   - the first quantum of a module that was not warmed up;
//   - the sizes of the page's files, raw and gzip-compressed.
//
//   node bench/web/speed.mjs WEB_DIR
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {performance} from 'node:perf_hooks';
import {fileURLToPath, pathToFileURL} from 'node:url';
import zlib from 'node:zlib';
import {Browser, findChromium, serveFolders} from '../../tests/web/browser.mjs';
import {Player} from '../../web/player-core.js';
import {timeProcessor} from './processor-timing.js';

const webDir = path.resolve(process.argv[2] ?? 'build/web');
const here = path.dirname(fileURLToPath(import.meta.url));
const seconds = 175;
const files = ['orvel-scalar.wasm', 'orvel-simd.wasm'];
const piece = fs.readFileSync(path.join(webDir, 'piece.bin'));
const row = (cells) => console.log(`| ${cells.join(' | ')} |`);
const ms = (x) => x.toFixed(3);

console.log(`Node ${process.version}; load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
row(['module', 'times real time', 'worst quantum after warm-up (ms)', '99.9 % of the quanta within (ms)',
  'construction with warm-up (ms)', 'first quantum without warm-up (ms)']);
row(['---', '---', '---', '---', '---', '---']);
for (const file of files) {
  const module = new WebAssembly.Module(fs.readFileSync(path.join(webDir, file)));
  const cold = new Player(module);
  cold.open(piece);
  const before = performance.now();
  cold.renderPcm16(128);
  const firstMs = performance.now() - before;
  const r = await timeProcessor({processorUrl: pathToFileURL(path.join(webDir, 'orvel-processor.js')).href,
    module, image: piece, seed: 0, seconds, now: () => performance.now()});
  row([file, r.speed.toFixed(1), ms(r.worstMs), ms(r.p999Ms), ms(r.constructMs), ms(firstMs)]);
}

const chromium = findChromium();
if (chromium) {
  const server = await serveFolders({'/bench/': here, '/': webDir});
  const browser = await Browser.launch(chromium);
  try {
    await browser.goto(`${server.url}/index.html`);
    console.log('\nChromium ' + (await browser.call('Browser.getVersion')).product);
    row(['module', 'page thread: times real time', 'page thread: worst quantum after warm-up (ms)',
      'page thread: first quantum without warm-up (ms)', 'AudioWorklet in an OfflineAudioContext: times real time']);
    row(['---', '---', '---', '---', '---']);
    for (const file of files) {
      const r = await browser.evaluate(`(async () => {
        const {timeProcessor} = await import('/bench/processor-timing.js');
        const module = await WebAssembly.compile(await (await fetch('/${file}')).arrayBuffer());
        const image = await (await fetch('/piece.bin')).arrayBuffer();
        const {Player} = await import('/player-core.js');
        const cold = new Player(module);
        cold.open(image);
        const before = performance.now();
        cold.renderPcm16(128);
        const firstMs = performance.now() - before;
        const page = await timeProcessor({processorUrl: '/orvel-processor.js', module, image, seed: 0,
          seconds: ${seconds}, now: () => performance.now()});
        const context = new OfflineAudioContext({numberOfChannels: 2, length: ${seconds} * 44100, sampleRate: 44100});
        await context.audioWorklet.addModule('/orvel-processor.js');
        const node = new AudioWorkletNode(context, 'orvel-player', {numberOfInputs: 0, outputChannelCount: [2],
          processorOptions: {module, image, seed: 0, output: 'pcm16', seconds: 0}});
        node.connect(context.destination);
        const start = performance.now();
        await context.startRendering();
        return {page, firstMs, offline: ${seconds} / ((performance.now() - start) / 1000)};
      })()`);
      row([file, r.page.speed.toFixed(1), ms(r.page.worstMs), ms(r.firstMs), r.offline.toFixed(1)]);
    }
  } finally {
    await browser.close();
    server.close();
  }
} else {
  console.log('\n(no Chromium: the browser figures are left out)');
}

console.log('\nSizes (bytes)');
row(['file', 'raw', 'gzip -9']);
row(['---', '---', '---']);
const names = fs.readdirSync(webDir, {recursive: true})
  .filter((f) => fs.statSync(path.join(webDir, f)).isFile()).sort();
for (const name of names) {
  const bytes = fs.readFileSync(path.join(webDir, name));
  row([name, bytes.length, zlib.gzipSync(bytes, {level: 9}).length]);
}
const gz = (list) =>
  list.reduce((sum, f) => sum + zlib.gzipSync(fs.readFileSync(path.join(webDir, f)), {level: 9}).length, 0);
console.log(`\nthe player's SIMD module with its loader (orvel-simd.wasm, player-core.js, orvel-processor.js): ` +
  `${gz(['orvel-simd.wasm', 'player-core.js', 'orvel-processor.js'])} bytes gzip-compressed`);
console.log(`the authoring module with its loader (orvel-authoring.wasm, orvel-authoring.js, editor.js): ` +
  `${gz(['orvel-authoring.wasm', 'orvel-authoring.js', 'editor.js'])} bytes gzip-compressed`);
