// Lint rules for the page: the layering that the type checker cannot see.
import path from "node:path";
import { fileURLToPath } from "node:url";
import tseslint from "typescript-eslint";

const root = path.dirname(fileURLToPath(import.meta.url));
const pagesDir = path.join(root, "src/pages");

// The page folder (src/pages/<name>/) that a file belongs to, or none.
function pageOf(file) {
  const relative = path.relative(pagesDir, file);
  if (relative.startsWith("..") || path.isAbsolute(relative)) return null;
  const parts = relative.split(path.sep);
  return parts.length > 1 ? parts[0] : null;
}

// The file an import names, for relative and "@/" imports; none for packages.
function importedFile(source, fromFile) {
  if (source.startsWith("@/")) return path.join(root, "src", source.slice(2));
  if (source.startsWith(".")) return path.resolve(path.dirname(fromFile), source);
  return null;
}

const pageBoundaries = {
  meta: {
    type: "problem",
    docs: { description: "a page does not import another page's files" },
    messages: { crossPage: "The page '{{from}}' imports from the page '{{to}}'; share it through components, hooks or services." },
    schema: [],
  },
  create(context) {
    const from = pageOf(context.filename);
    if (!from) return {};
    const check = (node) => {
      if (!node.source || typeof node.source.value !== "string") return;
      const target = importedFile(node.source.value, context.filename);
      const to = target && pageOf(target);
      if (to && to !== from) context.report({ node: node.source, messageId: "crossPage", data: { from, to } });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check, ImportExpression: check };
  },
};

const shellGlobals = "only src/lib/native.ts talks to the shell; go through its functions";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "build/**"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { velmora: { rules: { "page-boundaries": pageBoundaries } } },
    rules: {
      "velmora/page-boundaries": "error",
      "no-restricted-syntax": [
        "error",
        { selector: "Identifier[name=/^__VELMORA_/]", message: shellGlobals },
        { selector: "Literal[value=/^__VELMORA_/]", message: shellGlobals },
        { selector: "MemberExpression[property.name='webkit']", message: shellGlobals },
        { selector: "MemberExpression[property.value='webkit']", message: shellGlobals },
      ],
    },
  },
  {
    files: ["src/lib/native.ts"],
    rules: { "no-restricted-syntax": "off" },
  },
);
