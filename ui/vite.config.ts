import { defineConfig } from "vite";
import solid from "vite-plugin-solid";

// The native build embeds every file of dist/, so the output stays small and
// predictable: one entry script, one window chunk, one style sheet, no maps.
export default defineConfig({
  plugins: [solid()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        // With one style sheet for the whole page, it carries the entry's name.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
});
