// The editor view: a score and its sound file typed into the page, or a song
// image, a score, a sound file or a MIDI file dropped on it, compiled by the
// authoring module (loaded when the view opens) and played at once through
// the same processor as the piece. Mistakes show under the editor as
// FILE:LINE:COLUMN: message, as orvel-song prints them. The image can be
// downloaded, and a render saved as a 16-bit WAV file.
import {Player, kDefaultSeed, kSampleRate} from './player-core.js';
import {play, playerModule, stopPlayback} from './player.js';

// Seconds played after the song's last event, for the sound to ring out.
const kTailSeconds = 2;
const kScoreName = 'song.score';
const kFolder = '/song';

const $ = (id) => document.getElementById(id);
const scoreBox = $('score'), soundsBox = $('sounds'), errorsBox = $('errors'), songStatus = $('song-status');
let authoring = null;
let song = null;  // {image: Uint8Array, seconds, name}
let playing = false;

// The sound file a score's header names ('sounds "NAME"'), which the
// authoring module then looks for beside the score.
function soundsNameOf(score) {
  const match = /^[ \t]*sounds[ \t]+"([^"\n]+)"/m.exec(score);
  return match ? match[1] : 'sounds.toml';
}

// A fresh folder holding exactly these files ({name: text or bytes}).
function writeFiles(files) {
  const fs = authoring.FS;
  if (!fs.analyzePath(kFolder).exists) fs.mkdir(kFolder);
  for (const name of fs.readdir(kFolder)) {
    if (name !== '.' && name !== '..') fs.unlink(`${kFolder}/${name}`);
  }
  for (const [name, data] of Object.entries(files)) fs.writeFile(`${kFolder}/${name.replace(/\//g, '_')}`, data);
}

// Calls one of the module's entries on file paths; true when it succeeded.
function withPaths(name, ...paths) {
  return authoring.ccall(name, 'number', paths.map(() => 'string'), paths) === 1;
}

// The module's result after one of its calls: the image, or its messages shown.
function takeResult(ok, name) {
  const messages = authoring.UTF8ToString(authoring._orvel_author_messages()).split(`${kFolder}/`).join('');
  errorsBox.textContent = messages;
  if (!ok) {
    song = null;
    updateButtons();
    return {ok: false, messages};
  }
  const at = authoring._orvel_author_image(), size = authoring._orvel_author_image_size();
  const image = authoring.HEAPU8.slice(at, at + size);
  const seconds = authoring._orvel_author_end_frame() / kSampleRate + kTailSeconds;
  song = {image, seconds, name};
  updateButtons();
  return {ok: true, messages};
}

function updateButtons() {
  $('download-image').disabled = !song;
  $('save-wav').disabled = !song;
  $('stop-song').disabled = !playing;
}

const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;

async function playSong() {
  playing = true;
  updateButtons();
  const started = await play({
    image: song.image.buffer,
    seconds: song.seconds,
    onWaiting() {
      songStatus.textContent = 'Click to start the sound.';
    },
    onTick(elapsedMs) {
      songStatus.textContent = `Playing ${clock(elapsedMs / 1000)} of ${clock(song.seconds)}`;
      return elapsedMs < song.seconds * 1000;
    },
    onEnd(reason) {
      playing = false;
      updateButtons();
      songStatus.textContent = {ended: 'Played to its end.', stopped: 'Stopped.'}[reason] ?? `Stopped (${reason}).`;
    },
  });
  return started;
}

// Compiles the score and sound file in the editors and plays the song.
export async function compileAndPlay() {
  const soundsName = soundsNameOf(scoreBox.value);
  $('sounds-name').textContent = soundsName;
  writeFiles({[kScoreName]: scoreBox.value, [soundsName]: soundsBox.value});
  const result = takeResult(withPaths('orvel_author_compile', `${kFolder}/${kScoreName}`), 'song');
  if (!result.ok) return result;
  return {...result, playing: await playSong()};
}

function isMidi(bytes) {
  return bytes.length >= 4 && String.fromCharCode(...bytes.subarray(0, 4)) === 'MThd';
}

// Dropped files: an image plays as it is; a MIDI file plays with the sound
// file dropped beside it or the one in the editor; a score or a sound file
// goes into its editor and the two compile.
async function dropFiles(list) {
  const files = await Promise.all(
    [...list].map(async (f) => ({name: f.name, bytes: new Uint8Array(await f.arrayBuffer())})));
  const text = (f) => new TextDecoder().decode(f.bytes);
  const midi = files.find((f) => isMidi(f.bytes));
  const sounds = files.find((f) => f.name.endsWith('.toml'));
  const score = files.find((f) => f.name.endsWith('.score'));
  const image = files.find((f) => f !== midi && f !== sounds && f !== score);
  if (sounds) {
    soundsBox.value = text(sounds);
    $('sounds-name').textContent = sounds.name;
  }
  if (midi) {
    const soundsName = sounds?.name ?? $('sounds-name').textContent;
    writeFiles({[midi.name]: midi.bytes, [soundsName]: soundsBox.value});
    const ok = withPaths('orvel_author_import_midi', `${kFolder}/${midi.name}`, `${kFolder}/${soundsName}`);
    if (takeResult(ok, midi.name).ok) await playSong();
  } else if (score) {
    scoreBox.value = text(score);
    await compileAndPlay();
  } else if (image) {
    writeFiles({[image.name]: image.bytes});
    if (takeResult(withPaths('orvel_author_load_image', `${kFolder}/${image.name}`), image.name).ok)
      await playSong();
  } else if (sounds) {
    await compileAndPlay();
  }
}

function download(name, bytes, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], {type}));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// The song rendered on this thread as the player plays it (the desktop
// player's 16-bit conversion), as the bytes of a WAV file.
async function renderWav() {
  const player = new Player(await playerModule());
  player.open(song.image, kDefaultSeed);
  const frames = Math.round(song.seconds * kSampleRate);
  const wav = new DataView(new ArrayBuffer(44 + 4 * frames));
  const tag = (at, s) => [...s].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
  tag(0, 'RIFF'); wav.setUint32(4, 36 + 4 * frames, true); tag(8, 'WAVE');
  tag(12, 'fmt '); wav.setUint32(16, 16, true); wav.setUint16(20, 1, true); wav.setUint16(22, 2, true);
  wav.setUint32(24, kSampleRate, true); wav.setUint32(28, 4 * kSampleRate, true);
  wav.setUint16(32, 4, true); wav.setUint16(34, 16, true);
  tag(36, 'data'); wav.setUint32(40, 4 * frames, true);
  for (let done = 0; done < frames; ) {
    const n = Math.min(4096, frames - done);
    const [left, right] = player.renderPcm16(n);
    for (let i = 0; i < n; ++i) {
      wav.setInt16(44 + 4 * (done + i), Math.round(left[i] * 32768), true);
      wav.setInt16(46 + 4 * (done + i), Math.round(right[i] * 32768), true);
    }
    done += n;
  }
  return wav.buffer;
}

async function saveWav() {
  download(`${song.name}.wav`, await renderWav(), 'audio/wav');
}

// Bytes as base64, for the checks that read them out of the page.
function base64(buffer) {
  const bytes = new Uint8Array(buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export async function openEditor() {
  if (authoring) return;
  songStatus.textContent = 'Loading the authoring module...';
  const {default: createAuthoring} = await import('./orvel-authoring.js');
  authoring = await createAuthoring();
  // The speech demonstration as the example to start from.
  const [score, sounds] = await Promise.all(
    ['examples/speech-demo.score', 'examples/speech-demo.toml'].map((f) => fetch(f).then((r) => r.text())));
  scoreBox.value = score;
  soundsBox.value = sounds;
  $('score-name').textContent = kScoreName;
  $('sounds-name').textContent = soundsNameOf(score);
  $('play-song').addEventListener('click', () =>
    compileAndPlay().catch((error) => { errorsBox.textContent = error.message; }));
  $('stop-song').addEventListener('click', () => stopPlayback('stopped'));
  $('download-image').addEventListener('click',
    () => download(`${song.name}.bin`, song.image, 'application/octet-stream'));
  $('save-wav').addEventListener('click', saveWav);
  const drop = $('editor');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    $('drop').classList.add('over');
  });
  drop.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop').classList.remove('over');
    dropFiles(event.dataTransfer.files).catch((error) => { errorsBox.textContent = error.message; });
  });
  songStatus.textContent = '';
  // What the headless checks use: the same calls as the buttons and a drop,
  // and the results read back.
  window.orvelEditor = {
    ready: true, compileAndPlay, stop: () => stopPlayback('stopped'),
    async drop(files) {
      const decoded = (bytes) => Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
      await dropFiles(files.map(({name, bytes}) => new File([decoded(bytes)], name)));
      return {song: song && {image: base64(song.image), seconds: song.seconds}, playing,
              shown: errorsBox.textContent};
    },
    image: () => song && base64(song.image),
    wav: async () => song && base64(await renderWav()),
    playing: () => playing,
  };
}
