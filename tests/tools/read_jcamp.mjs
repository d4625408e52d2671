// Reads a JCAMP-DX file with the cheminfo reader (jcampconverter) and prints
// what it got as one line of JSON: the title, the units and every point of
// each spectrum (a missing value as null), and the core labels. The tests of
// the exports run it: node read_jcamp.mjs FILE
import { readFileSync } from "node:fs";
import { convert } from "jcampconverter";

const text = readFileSync(process.argv[2], "latin1");
const result = convert(text, { keepRecordsRegExp: /.*/ });
const spectra = [];
for (const entry of result.flatten) {
  for (const s of entry.spectra) {
    spectra.push({
      title: entry.title,
      xUnits: s.xUnits,
      yUnits: s.yUnits,
      x: Array.from(s.data.x),
      y: Array.from(s.data.y, (v) => (Number.isFinite(v) ? v : null)),
    });
  }
}
// The core labels as the reader keeps them (OWNER, LONGDATE, ...).
const info = result.flatten[0]?.info ?? {};
process.stdout.write(JSON.stringify({ spectra, info }) + "\n");
