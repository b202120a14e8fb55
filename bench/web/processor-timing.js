// Times the AudioWorklet processor's own code (web/orvel-processor.js) on
// the thread that runs this script, in Node or on a page: the processor is
// constructed (its warm-up included) and called for every 128-frame quantum
// of a song, as the audio thread calls it, each call timed on its own.
let Processor = null;

async function loadProcessor(processorUrl) {
  if (Processor) return Processor;
  // What an AudioWorklet scope gives the processor, and no more.
  globalThis.AudioWorkletProcessor = class {
    constructor() {
      this.port = {postMessage() {}, onmessage: null};
    }
  };
  globalThis.registerProcessor = (name, processor) => { Processor = processor; };
  globalThis.currentFrame = 0;
  await import(processorUrl);
  return Processor;
}

// {constructMs, speed (times real time), worstMs, worstAt (frame), p999Ms
// (the time 99.9 % of the quanta stay within), quanta}
export async function timeProcessor({processorUrl, module, image, seed, seconds, now}) {
  const OrvelProcessor = await loadProcessor(processorUrl);
  const start = now();
  const processor = new OrvelProcessor({processorOptions: {module, image, seed, output: 'pcm16', seconds: 0}});
  const constructMs = now() - start;
  const quantum = 128, frames = Math.round(seconds * 44100);
  const outputs = [[new Float32Array(quantum), new Float32Array(quantum)]];
  const times = new Float64Array(Math.ceil(frames / quantum));
  let totalMs = 0, worstMs = 0, worstAt = 0, quanta = 0;
  for (let done = 0; done < frames; done += quantum, ++quanta) {
    globalThis.currentFrame = done;
    const before = now();
    processor.process([], outputs);
    const took = now() - before;
    times[quanta] = took;
    totalMs += took;
    if (took > worstMs) {
      worstMs = took;
      worstAt = done;
    }
  }
  times.sort();
  const p999Ms = times[Math.floor(0.999 * (quanta - 1))];
  return {constructMs, speed: seconds / (totalMs / 1000), worstMs, worstAt, p999Ms, quanta};
}
