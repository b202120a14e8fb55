// The player module (web/PlayerModule.h) from JavaScript: its imports, its
// synchronous instantiation and its calls. Shared by the page, the
// AudioWorklet processor and the Node checks, so that all of them run the
// same code; it uses nothing that an AudioWorklet scope lacks (no fetch, no
// URL, no timers).

// The frames an AudioWorklet renders per call.
export const kQuantum = 128;
export const kSampleRate = 44100;
// The piece plays until 175 whole seconds have passed, as the desktop player does.
export const kPieceSeconds = 175;
// orvel-render's seed when none is given: the page plays the bits it renders.
export const kDefaultSeed = 0;
// Most frames one render call takes (kMaxRenderFrames in PlayerModule.h).
export const kMaxRenderFrames = 4096;

// A module of one function returning a v128 constant: it validates only
// where the engine has SIMD128.
const kSimdProbe = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1, 20, 0, 253, 12,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11,
]);

export function hasSimd128() {
  return WebAssembly.validate(kSimdProbe);
}

// The file of the module that this engine runs best.
export function playerModuleFile() {
  return hasSimd128() ? 'orvel-simd.wasm' : 'orvel-scalar.wasm';
}

// The module's imports: the few system calls a standalone module makes.
// The engine has no environment variables (it takes the widest lane path
// the module has) and, in reproducible mode, never reads the clock.
function imports(state) {
  const view = () => new DataView(state.memory.buffer);
  return {
    wasi_snapshot_preview1: {
      environ_sizes_get(countAt, bytesAt) {
        view().setUint32(countAt, 0, true);
        view().setUint32(bytesAt, 0, true);
        return 0;
      },
      environ_get() {
        return 0;
      },
      clock_time_get(clock, precision, timeAt) {
        view().setBigUint64(timeAt, BigInt(Date.now()) * 1000000n, true);
        return 0;
      },
      proc_exit(code) {
        throw new Error(`orvel: the player module exited with ${code}`);
      },
    },
    env: {
      emscripten_notify_memory_growth() {},
    },
  };
}

export class Player {
  // module: a compiled WebAssembly.Module of orvel-scalar.wasm or orvel-simd.wasm.
  constructor(module) {
    const state = {memory: null};
    this.instance = new WebAssembly.Instance(module, imports(state));
    this.exports = this.instance.exports;
    state.memory = this.exports.memory;
    this.exports._initialize();
  }

  // 0 scalar, 1 the 4-lane SSE2 set (SIMD128).
  get simdPath() {
    return this.exports.orvel_simd_path();
  }

  // Opens a song image (bytes: Uint8Array or ArrayBuffer) from its start.
  // Returns false when the image does not parse.
  open(bytes, seed = kDefaultSeed) {
    const image = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const at = this.exports.orvel_image_buffer(image.length);
    if (at === 0) return false;
    new Uint8Array(this.exports.memory.buffer, at, image.length).set(image);
    return this.exports.orvel_open(seed >>> 0) === 1;
  }

  // frames interleaved float samples (at most kMaxRenderFrames), valid until
  // the next render call.
  render(frames) {
    const at = this.exports.orvel_render(frames);
    return this.view('floats', at, frames, () => new Float32Array(this.exports.memory.buffer, at, 2 * frames));
  }

  // frames samples converted as the desktop output converts them: the left
  // channel and the right, each a view valid until the next render call.
  renderPcm16(frames, volume = 1) {
    const at = this.exports.orvel_render_pcm16(frames, volume);
    return this.view('pcm16', at, frames, () => {
      const buffer = this.exports.memory.buffer;
      return [new Float32Array(buffer, at, frames), new Float32Array(buffer, at + 4 * frames, frames)];
    });
  }

  // The views of one kind, made again only when the place, the length or
  // the memory (which a growth replaces) changes: a render call of the
  // same size allocates nothing, as the audio thread needs.
  view(kind, at, frames, make) {
    this.views ??= {};
    const cached = this.views[kind];
    const buffer = this.exports.memory.buffer;
    if (cached && cached.at === at && cached.frames === frames && cached.buffer === buffer) return cached.value;
    const value = make();
    this.views[kind] = {at, frames, buffer, value};
    return value;
  }
}

// Renders `seconds` of the image from the start as one interleaved float
// array, in calls of `chunk` frames.
export function renderSong(module, image, seed, frames, chunk = kQuantum) {
  const player = new Player(module);
  if (!player.open(image, seed)) throw new Error('the song image does not parse');
  const out = new Float32Array(2 * frames);
  for (let done = 0; done < frames; ) {
    const n = Math.min(chunk, frames - done);
    out.set(player.render(n), 2 * done);
    done += n;
  }
  return out;
}
