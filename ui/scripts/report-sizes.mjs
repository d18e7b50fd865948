// Prints the plain and Brotli sizes of the built script and style sheet.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const assets = new URL("../dist/assets/", import.meta.url).pathname;
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const rows = readdirSync(assets)
  .filter((name) => /\.(js|css)$/.test(name))
  .map((name) => {
    const bytes = readFileSync(join(assets, name));
    const brotli = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    return { name, plain: statSync(join(assets, name)).size, brotli };
  });
console.log("\npage sizes (plain / brotli):");
for (const row of rows) console.log(`  ${row.name.padEnd(28)} ${kb(row.plain).padStart(10)} ${kb(row.brotli).padStart(10)}`);
