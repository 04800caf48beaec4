// The last-resort error screen: a plain DOM overlay that works even when React is gone.

function element<K extends keyof HTMLElementTagNameMap>(tag: K, style: string, text?: string) {
  const node = document.createElement(tag);
  node.style.cssText = style;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function showFatalErrorOverlay(message: string, details = ""): void {
  try {
    const overlay = element(
      "div",
      "position:fixed;inset:0;background:#1a1a1a;color:#fff;font-family:monospace;padding:24px;z-index:999999;overflow-y:auto;",
    );
    const content = element("div", "max-width:100%;word-break:break-all;");
    content.append(
      element("h1", "font-size:24px;margin:0 0 16px 0;color:#ff6b6b;", "⚠️ Application Error"),
      element("p", "margin:0 0 16px 0;color:#aaa;", "The app encountered an error. Details below:"),
      element(
        "pre",
        "white-space:pre-wrap;background:#0a0a0a;padding:16px;border-radius:8px;border:1px solid #333;max-height:60vh;overflow:auto;color:#00ff00;font-size:12px;",
        `${message}\n\n${details}`,
      ),
      element("p", "margin:16px 0 0 0;color:#aaa;font-size:12px;", "Check the browser console (F12) for more details."),
    );
    overlay.append(content);
    document.body.appendChild(overlay);
  } catch (failure) {
    console.error("Could not show the error overlay:", message, details, failure);
  }
}

export function installFatalErrorListeners(target: Window = window): void {
  target.addEventListener("error", (event: ErrorEvent) => {
    const error = event.error as { message?: unknown; stack?: unknown } | null | undefined;
    const message = String(error?.message || event.message || "Unknown error");
    const details = String(error?.stack || "");
    console.error("Uncaught error:", message);
    console.error("Stack:", details);
    console.error("Error object:", error);
    showFatalErrorOverlay(message, details);
  });

  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    const reason: unknown = event.reason;
    const text = reason instanceof Error ? reason.message : String(reason);
    const details = reason instanceof Error ? (reason.stack ?? "") : "";
    console.error("Unhandled promise rejection:", text);
    console.error("Stack:", details);
    console.error("Reason:", reason);
    showFatalErrorOverlay(`Unhandled Promise Rejection: ${text}`, details);
  });
}
