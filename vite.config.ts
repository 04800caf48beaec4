import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import { defineBuildSettings } from "./build-settings";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: defineBuildSettings(process.env),
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  clearScreen: false,
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", assetsInlineLimit: 0 },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    // A test that renders the whole page can take seconds on a loaded two-core machine; no
    // assertion is timed, so a generous limit only keeps a slow machine from failing.
    testTimeout: 30_000,
  },
});
