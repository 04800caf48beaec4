// The error line under a form field.
export function ErrorMessage({ error }: { error?: string }) {
  if (!error) return null;
  return <p className="mt-1 text-sm text-red-600">{error}</p>;
}
