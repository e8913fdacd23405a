// The front end's lint: the language's and TypeScript's recommended rules, with the type-aware
// ones that catch promises nobody waits for, and React's rules of hooks. Layout is Prettier's
// (.prettierrc.json), so no rule here speaks of it.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", ".generated/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "tests/**/*.{ts,tsx}"],
    extends: [reactHooks.configs.flat.recommended],
    languageOptions: {
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      "@typescript-eslint/no-floating-promises": "error",
      // A handler that React calls may be async: what it awaits resolves to a result, never throws.
      "@typescript-eslint/no-misused-promises": [
        "error",
        { checksVoidReturn: { attributes: false } },
      ],
      "@typescript-eslint/await-thenable": "error",
    },
  },
  // The pages reach the core only through src/bindings (the typed commands and events): the
  // transport under them is the bindings' and the shell's own clients' (src/clients); anywhere
  // else only its types may be imported, and the shell's message handler is not touched.
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/bindings/**", "src/ipc/**", "src/clients/**"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["**/ipc/transport"],
              allowTypeImports: true,
              message: "call the core through src/bindings (or a client in src/clients)",
            },
          ],
        },
      ],
      "no-restricted-properties": [
        "error",
        {
          object: "window",
          property: "webkit",
          message: "the shell's message handler belongs to src/ipc/transport",
        },
      ],
    },
  },
  {
    files: ["bench/**/*.ts", "scripts/**/*.mjs", "vite.config.ts", "eslint.config.js"],
    languageOptions: { globals: globals.node },
  },
  // The browser suite runs in Node and hands functions to the page, which run there.
  {
    files: ["e2e/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
