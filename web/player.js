// The page: the player's panel (as the desktop window draws it), the piece
// played on a click through the AudioWorklet processor, and the editor view,
// whose authoring module is loaded when it is opened (web/editor.js).
import {kDefaultSeed, kPieceSeconds, kSampleRate, playerModuleFile} from './player-core.js';

// The window's geometry and look (app/PlayerState.h).
const kTitle = 'vantosk - lumbrevane';
const kTitleX = 200, kTitleY = 40, kTitleHeight = 40;
const kBarLeft = 64, kBarTop = 88, kBarBottom = 96, kBarWidth = 272;
const kBarColour = '#333333';
const kProgressSeconds = 174;
const kLoopMs = 10;

const panel = document.getElementById('panel');
const statusLine = document.getElementById('status');
const stopButton = document.getElementById('stop');

// Whole seconds elapsed over 174, as a float; the bar's right edge from it
// in double precision, truncated toward zero.
export function progressOf(elapsedMs) {
  return Math.fround(Math.floor(elapsedMs / 1000) / kProgressSeconds);
}
export function barRight(progress) {
  return Math.trunc(kBarWidth * progress + kBarLeft);
}

// The font whose cell (ascent plus descent) is 40 pixels, as the window's
// GDI font of height 40: measured once at 40 px and scaled.
function titleFont(g) {
  const face = '"Times New Roman", "Liberation Serif", serif';
  g.font = `${kTitleHeight}px ${face}`;
  const probe = g.measureText(kTitle);
  const cell = probe.fontBoundingBoxAscent + probe.fontBoundingBoxDescent;
  const size = (kTitleHeight * kTitleHeight) / cell;
  return {font: `${size}px ${face}`, ascent: (probe.fontBoundingBoxAscent * size) / kTitleHeight};
}

let font = null;
function draw(progress) {
  const g = panel.getContext('2d');
  font ??= titleFont(g);
  g.fillStyle = '#000';
  g.fillRect(0, 0, panel.width, panel.height);
  // The title, white, centred at x 200 with its cell's top at y 40.
  g.font = font.font;
  g.textAlign = 'center';
  g.textBaseline = 'alphabetic';
  g.fillStyle = '#fff';
  g.fillText(kTitle, kTitleX, kTitleY + font.ascent);
  // The bar: filled with 0x333333 and outlined with the default black pen,
  // so the fill shows inside the outline.
  const right = barRight(progress);
  if (right > kBarLeft) {
    g.fillStyle = kBarColour;
    g.fillRect(kBarLeft, kBarTop, right - kBarLeft, kBarBottom - kBarTop);
    g.strokeStyle = '#000';
    g.lineWidth = 1;
    g.strokeRect(kBarLeft + 0.5, kBarTop + 0.5, right - kBarLeft - 1, kBarBottom - kBarTop - 1);
  }
}

// The player module, compiled here (an AudioWorklet scope cannot fetch) and
// instantiated in the processor; the piece's image.
const moduleFile = playerModuleFile();
const ready = Promise.all([
  fetch(moduleFile).then((r) => r.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes)),
  fetch('piece.bin').then((r) => r.arrayBuffer()),
]);

// One playback at a time: a song image through the processor in a 44.1 kHz
// AudioContext (the browser converts for a device at another rate).
let current = null;
let last = null;  // the playback that ended last, for the checks

// The compiled player module.
export async function playerModule() {
  return (await ready)[0];
}

// Plays the image (an ArrayBuffer, or a promise of one) for `seconds`;
// onTick(elapsed milliseconds of the audio clock) every 10 ms returns false
// to end it, onEnd(reason) follows the end, and onWaiting() tells that the
// browser holds the sound back until the next click. Resolves to true once
// the sound has started, false when it failed or another playback took its
// place.
export async function play({image, seconds, onTick, onEnd, onWaiting}) {
  stopPlayback('stopped');
  // Created before anything is awaited, within the click that asked for it:
  // browsers allow sound only after a gesture.
  const context = new AudioContext({sampleRate: kSampleRate});
  const playback = {context, node: null, startTime: 0, frames: 0, firstFrame: 0, currentFrame: 0, simdPath: -1,
                    ended: false, timer: 0, onEnd};
  current = playback;
  try {
    const [module] = await ready;
    const bytes = await image;
    await context.audioWorklet.addModule('orvel-processor.js');
    const node = new AudioWorkletNode(context, 'orvel-player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: {module, image: bytes.slice(0), seed: kDefaultSeed, output: 'pcm16', seconds},
    });
    playback.node = node;
    await new Promise((resolve, reject) => {
      node.port.onmessage = (event) => {
        const m = event.data;
        if (m.type === 'ready') {
          playback.simdPath = m.simdPath;
          resolve();
        } else if (m.type === 'failed') {
          reject(new Error(m.message));
        } else if (m.type === 'frames') {
          playback.frames = m.frames;
          playback.firstFrame = m.firstFrame;
          playback.currentFrame = m.currentFrame;
        } else if (m.type === 'ended') {
          playback.frames = m.frames;
          playback.ended = true;
        }
      };
    });
    if (current !== playback) return false;
    node.connect(context.destination);
    // A drop is no gesture: then the sound waits for the next click.
    if (context.state !== 'running') {
      onWaiting?.();
      document.addEventListener('pointerdown', () => context.resume(), {once: true});
    }
    await context.resume();
    playback.startTime = context.currentTime;
    playback.timer = setInterval(() => {
      const elapsedMs = Math.floor((context.currentTime - playback.startTime) * 1000);
      if (onTick(elapsedMs) === false) stopPlayback('ended');
    }, kLoopMs);
    return true;
  } catch (error) {
    if (current === playback) stopPlayback(`failed: ${error.message}`);
    return false;
  }
}

export function stopPlayback(reason) {
  const playback = current;
  if (!playback) return;
  current = null;
  last = playback;
  clearInterval(playback.timer);
  if (playback.node) {
    playback.node.port.postMessage({type: 'stop'});
    playback.node.disconnect();
  }
  playback.context.close();
  playback.onEnd?.(reason);
}

// The piece in the panel: the bar follows the whole seconds of the audio
// clock, and the piece ends after 175 whole seconds.
const page = {moduleFile, playing: false, progress: 0, elapsedMs: 0, endReason: ''};

function playPiece() {
  if (page.playing) return;
  page.playing = true;
  page.progress = 0;
  page.endReason = '';
  stopButton.disabled = false;
  statusLine.textContent = 'Playing';
  draw(0);
  play({
    image: ready.then(([, piece]) => piece),
    seconds: kPieceSeconds,
    onWaiting() {
      statusLine.textContent = 'Click to start the sound.';
    },
    onTick(elapsedMs) {
      page.elapsedMs = elapsedMs;
      page.progress = progressOf(elapsedMs);
      draw(page.progress);
      return page.progress <= 1;
    },
    onEnd(reason) {
      page.playing = false;
      page.endReason = reason;
      stopButton.disabled = true;
      statusLine.textContent = {
        ended: 'The piece has ended. Click the panel to play it again.',
        stopped: 'Stopped. Click the panel to play.',
      }[reason] ?? `Stopped (${reason}). Click the panel to play.`;
    },
  });
}

// What the headless checks read: the page's state and the playback's.
window.orvelPage = {
  state() {
    const p = current ?? last;
    return {...page, frames: p?.frames ?? 0, firstFrame: p?.firstFrame ?? 0, currentFrame: p?.currentFrame ?? 0,
            sampleRate: p?.context.sampleRate ?? 0, simdPath: p?.simdPath ?? -1,
            barRight: barRight(page.progress)};
  },
};

panel.addEventListener('click', playPiece);
stopButton.addEventListener('click', () => stopPlayback('stopped'));
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') stopPlayback('stopped');
});
document.getElementById('open-editor').addEventListener('click', async () => {
  document.getElementById('editor').hidden = false;
  const {openEditor} = await import('./editor.js');
  await openEditor();
});

draw(0);
ready.then(
  () => { statusLine.textContent = 'Click the panel to play the piece. Escape or Stop ends it.'; },
  (error) => { statusLine.textContent = `The player could not load: ${error.message}`; });
