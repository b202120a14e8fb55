// The AudioWorklet processor 'orvel-player': renders a song in 128-frame
// quanta from the player module, which the page compiled and hands over in
// processorOptions (an AudioWorklet scope cannot fetch it):
//   module   WebAssembly.Module of the player module
//   image    ArrayBuffer, the song image
//   seed     the seed of the oscillators' and LFOs' counter
//   output   'pcm16' (the desktop player's conversion: the player), or
//            'float' (the engine's floats as they are: the bit checks)
//   seconds  how long to play; the processor then ends (0: no end)
// Messages to the page: {type: 'ready', simdPath}; about four times a second
// {type: 'frames', frames, firstFrame, currentFrame}: the frames rendered,
// and the context's frame at the first quantum and after the latest one;
// {type: 'ended', frames}; {type: 'failed', message}. The page may send
// {type: 'stop'}.
import {Player, kQuantum, kSampleRate} from './player-core.js';

// The warm-up: a second of the song, rendered and thrown away before the
// processor reports ready, so that the engine's code is compiled and warm
// when the first quantum is due (the first quanta otherwise cost tens of
// milliseconds, an audible gap). The song is then opened afresh, so the
// render that follows is the same bits as one without a warm-up.
const kWarmupFrames = kSampleRate;
const kReportFrames = kSampleRate / 4;

class OrvelProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.frames = 0;
    this.nextReport = kReportFrames;
    this.endFrames = o.seconds > 0 ? Math.round(o.seconds * kSampleRate) : Infinity;
    this.pcm16 = o.output !== 'float';
    this.stopped = false;
    this.port.onmessage = (event) => {
      if (event.data.type === 'stop') this.stopped = true;
    };
    try {
      this.player = new Player(o.module);
      if (!this.player.open(o.image, o.seed)) throw new Error('the song image does not parse');
      for (let done = 0; done < kWarmupFrames; done += kQuantum) this.render(kQuantum);
      this.player.open(o.image, o.seed);
      this.port.postMessage({type: 'ready', simdPath: this.player.simdPath});
    } catch (error) {
      this.player = null;
      this.port.postMessage({type: 'failed', message: String(error)});
    }
  }

  // Renders n frames; returns the left and right channel.
  render(n) {
    if (this.pcm16) return this.player.renderPcm16(n);
    const floats = this.player.render(n);
    // Kept from call to call: nothing is allocated on the audio thread.
    if (!this.sides || this.sides[0].length !== n) this.sides = [new Float32Array(n), new Float32Array(n)];
    const [left, right] = this.sides;
    for (let i = 0; i < n; ++i) {
      left[i] = floats[2 * i];
      right[i] = floats[2 * i + 1];
    }
    return this.sides;
  }

  process(inputs, outputs) {
    if (!this.player || this.stopped) return false;
    if (this.frames === 0) this.firstFrame = currentFrame;
    const out = outputs[0];
    const n = out[0].length;
    const [left, right] = this.render(n);
    out[0].set(left);
    if (out.length > 1) out[1].set(right);
    this.frames += n;
    if (this.frames >= this.nextReport) {
      this.nextReport += kReportFrames;
      this.port.postMessage({type: 'frames', frames: this.frames, firstFrame: this.firstFrame,
                            currentFrame: currentFrame + n});
    }
    if (this.frames >= this.endFrames) {
      this.port.postMessage({type: 'ended', frames: this.frames});
      return false;
    }
    return true;
  }
}

registerProcessor('orvel-player', OrvelProcessor);
