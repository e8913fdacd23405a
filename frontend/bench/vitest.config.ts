// The front end's benchmarks: plain Node, no DOM, one file at a time (bench/NAME.sh picks it).
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["bench/**/*.bench.ts"],
    testTimeout: 600_000,
  },
});
