import { defineConfig } from "vitest/config";

// Drives the built page in Debian's Chromium; the tests run in node.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/browser/**/*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
