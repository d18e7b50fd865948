// Uses ui/dist when it is newer than every source file; builds it otherwise.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";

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
