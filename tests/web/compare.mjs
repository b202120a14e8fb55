// The bit-for-bit comparison of two renders, without Node's modules, so
// that the page in the headless browser runs the same comparison.
export const kRate = 44100;

// null when both interleaved stereo renders hold the same bits (NaN and -0
// against 0 count as differences); otherwise a report of the length or of
// the first differing value and how many differ.
export function compareBits(ours, reference, oursName = 'ours', referenceName = 'reference') {
  if (ours.length !== reference.length)
    return `length differs: ${oursName} ${ours.length / 2} samples, ${referenceName} ${reference.length / 2}`;
  const a = new Uint32Array(ours.buffer, ours.byteOffset, ours.length);
  const b = new Uint32Array(reference.buffer, reference.byteOffset, reference.length);
  let first = -1, count = 0;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== b[i]) {
      if (first < 0) first = i;
      ++count;
    }
  }
  if (first < 0) return null;
  const sample = first >> 1;
  const hex = (x) => '0x' + x.toString(16).padStart(8, '0');
  return `first difference at sample ${sample} (${(sample / kRate).toFixed(6)} s), ` +
    `${first & 1 ? 'right' : 'left'}: ${oursName} ${ours[first]} (bits ${hex(a[first])}), ` +
    `${referenceName} ${reference[first]} (bits ${hex(b[first])}); ${count} values differ`;
}
