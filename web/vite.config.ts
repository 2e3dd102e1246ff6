import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The native build embeds the built page (its build folder's web-dist) under
// the URL paths the page asks for, so the names written here are the keys of
// the asset table: everything under /assets/, tagged by content with letters
// and digits only.
export default defineConfig({
  base: "/",
  plugins: [react()],
  clearScreen: false,
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // The page is inlined nowhere: every asset is its own table entry.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        hashCharacters: "base36",
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
