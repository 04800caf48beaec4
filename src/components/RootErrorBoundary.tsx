import { Component, type CSSProperties, type ErrorInfo, type ReactNode } from "react";

interface RootErrorBoundaryProps {
  children: ReactNode;
}

interface RootErrorBoundaryState {
  hasError: boolean;
  error: Error | null;
  errorInfo: ErrorInfo | null;
}

const preBase: CSSProperties = {
  background: "#0a0a0a",
  padding: "12px",
  borderRadius: "4px",
  border: "1px solid #333",
  overflow: "auto",
  color: "#00ff00",
};
const stackPre: CSSProperties = { ...preBase, fontSize: "11px", maxHeight: "200px" };
const heading: CSSProperties = { color: "#00ff00", marginBottom: "8px" };

// Replaces the routed area with an error screen when a component fails; it stays until reload.
export class RootErrorBoundary extends Component<RootErrorBoundaryProps, RootErrorBoundaryState> {
  state: RootErrorBoundaryState = { hasError: false, error: null, errorInfo: null };

  static getDerivedStateFromError(error: Error): Partial<RootErrorBoundaryState> {
    console.error("RootErrorBoundary caught an error:", error);
    return { hasError: true, error };
  }

  componentDidCatch(error: Error, errorInfo: ErrorInfo) {
    console.error("Error:", error);
    console.error("Error info:", errorInfo);
    console.error("Component stack:", errorInfo.componentStack);
    this.setState({ errorInfo });
  }

  render() {
    if (!this.state.hasError) return this.props.children;
    const { error, errorInfo } = this.state;
    const stack = error?.stack;
    const componentStack = errorInfo?.componentStack;
    return (
      <div
        style={{
          padding: "24px",
          fontFamily: "monospace",
          color: "#fff",
          background: "#1a1a1a",
          minHeight: "100vh",
          overflowY: "auto",
        }}
      >
        <h1 style={{ fontSize: "24px", marginBottom: "16px", color: "#ff6b6b" }}>⚠️ Application Error</h1>
        <p style={{ marginBottom: "12px", color: "#aaa" }}>An error occurred in the React component tree:</p>
        <div style={{ marginBottom: "16px" }}>
          <h3 style={heading}>Error Message:</h3>
          <pre style={{ ...preBase, fontSize: "12px" }}>{error?.message || "Unknown error"}</pre>
        </div>
        {stack && (
          <div style={{ marginBottom: "16px" }}>
            <h3 style={heading}>Stack Trace:</h3>
            <pre style={stackPre}>{stack}</pre>
          </div>
        )}
        {componentStack && (
          <div style={{ marginBottom: "16px" }}>
            <h3 style={heading}>Component Stack:</h3>
            <pre style={stackPre}>{componentStack}</pre>
          </div>
        )}
        <p style={{ color: "#aaa", fontSize: "12px", marginTop: "16px" }}>
          💡 Tip: Open DevTools (F12) and check the Console tab for more details.
        </p>
      </div>
    );
  }
}
