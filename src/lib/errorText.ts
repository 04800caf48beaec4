// A failure's text form: a native error text as it stands, a page error as "Error: " + message.
export function errorText(error: unknown): string {
  return String(error);
}
