// Builds the Pipeline render benchmark page; the shipped build never sees it.
import { fileURLToPath } from "node:url";
import { mergeConfig } from "vite";
import base from "../vite.config.ts";

export default mergeConfig(base, {
  root: fileURLToPath(new URL("..", import.meta.url)),
  build: {
    rollupOptions: { input: fileURLToPath(new URL("./pipeline-render.html", import.meta.url)) },
  },
  preview: { host: "127.0.0.1", strictPort: true },
});
