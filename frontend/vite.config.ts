import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const here = dirname(fileURLToPath(import.meta.url));
const fontPackage = join(here, "node_modules", "@fontsource-variable", "nunito");
// The build's own files (the TrueType font); the C++ build gives each build directory its own.
const generated = process.env.CORVANE_FRONTEND_GENERATED ?? join(here, ".generated");

// The interface font ships as WOFF2 only; the application serves it as TrueType, so the build
// turns the Latin variable font (weights 200 to 1000) into a .ttf that the style sheet refers to,
// and puts the font's licence beside the page.
function nunitoFont(): Plugin {
  return {
    name: "corvane-nunito",
    apply: "build",
    buildStart() {
      mkdirSync(generated, { recursive: true });
      const woff2 = join(generated, "Nunito.woff2");
      execFileSync("cp", [join(fontPackage, "files", "nunito-latin-wght-normal.woff2"), woff2]);
      execFileSync("woff2_decompress", [woff2], { stdio: ["ignore", "ignore", "inherit"] });
    },
    generateBundle() {
      this.emitFile({
        type: "asset",
        fileName: "licenses/Nunito-OFL.txt",
        source: readFileSync(join(fontPackage, "LICENSE")),
      });
    },
  };
}

export default defineConfig({
  base: "./",
  plugins: [react(), nunitoFont()],
  resolve: { alias: { "@generated": generated } },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // One script, one style sheet, the font as a file of its own: nothing inlined or split.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: { output: { codeSplitting: false } },
  },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.{ts,tsx}"],
    // A test waits for what it checks, never for a time; this limit only ends one that hangs, so
    // that a loaded machine makes the suite slower, never red.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
