// Uses ui/dist when it is newer than every source file; builds it otherwise.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import solid from "vite-plugin-solid";

const uiRoot = new URL("../../../", import.meta.url).pathname;
export const distRoot = join(uiRoot, "dist");

function newestSource(dir: string): number {
  let newest = 0;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    newest = Math.max(newest, entry.isDirectory() ? newestSource(path) : statSync(path).mtimeMs);
  }
  return newest;
}

export function ensureBuilt(): void {
  const documentPath = join(distRoot, "index.html");
  const sources = Math.max(newestSource(join(uiRoot, "src")), newestSource(join(uiRoot, "public")), statSync(join(uiRoot, "index.html")).mtimeMs);
  if (existsSync(documentPath) && statSync(documentPath).mtimeMs >= sources) return;
  execFileSync(process.execPath, [join(uiRoot, "node_modules/vite/bin/vite.js"), "build", "--logLevel", "warn"], {
    cwd: uiRoot,
    stdio: "inherit",
  });
}

/** Builds one test entry (under tests/browser/support) into a single script and answers its text. */
export async function buildTestScript(entry: string): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "quibel-test-script-"));
  try {
    await build({
      configFile: false,
      root: uiRoot,
      logLevel: "warn",
      publicDir: false,
      plugins: [solid()],
      build: {
        outDir,
        emptyOutDir: true,
        lib: { entry: join(uiRoot, "tests/browser/support", entry), formats: ["iife"], name: "testScript", fileName: () => "script.js" },
      },
    });
    return readFileSync(join(outDir, "script.js"), "utf8");
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}
