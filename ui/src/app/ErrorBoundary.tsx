import { Component, type CSSProperties, type ErrorInfo, type ReactNode } from "react";

export interface ErrorBoundaryProps {
  children: ReactNode;
  /** Reloads the page; replaced only in tests. */
  reload?: () => void;
}

interface ErrorBoundaryState {
  hasError: boolean;
  error: unknown;
  componentStack: string | undefined;
}

// Inline styles only: the style sheet may be what failed.
const PAGE: CSSProperties = {
  position: "fixed",
  inset: 0,
  display: "flex",
  flexDirection: "column",
  gap: 16,
  padding: 32,
  background: "#0b0f17",
  color: "#e2e8f0",
  fontFamily: "ui-sans-serif, system-ui, sans-serif",
  overflow: "auto",
};
const HEADING: CSSProperties = { fontSize: 18, fontWeight: 700, margin: 0 };
const TEXT: CSSProperties = { fontSize: 13, color: "#94a3b8", margin: 0 };
const DETAIL: CSSProperties = {
  fontSize: 12,
  color: "#fda4af",
  background: "rgba(244,63,94,0.08)",
  border: "1px solid rgba(244,63,94,0.25)",
  borderRadius: 10,
  padding: 12,
  maxHeight: "50vh",
  overflow: "auto",
  whiteSpace: "pre-wrap",
  overflowWrap: "anywhere",
  wordBreak: "break-word",
  margin: 0,
};
const BUTTON: CSSProperties = {
  borderRadius: 8,
  padding: "8px 16px",
  fontSize: 13,
  fontWeight: 600,
  color: "#e2e8f0",
  background: "rgba(255,255,255,0.08)",
  border: "1px solid rgba(255,255,255,0.12)",
  cursor: "pointer",
};
const RESET_BUTTON: CSSProperties = { ...BUTTON, color: "#052e2b", background: "#34d399", border: "none" };

function reloadPage() {
  window.location.reload();
}

export function errorDetail(error: unknown, componentStack: string | undefined): string {
  let detail = error instanceof Error ? error.message : String(error);
  if (error instanceof Error && error.stack) detail += `\n\n${error.stack}`;
  if (componentStack) detail += `\n\nComponent stack:\n${componentStack.replace(/^\n+/, "")}`;
  return detail;
}

/** Replaces the whole interface with a recovery page when a component throws while rendering. */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { hasError: false, error: undefined, componentStack: undefined };

  static getDerivedStateFromError(error: unknown): Partial<ErrorBoundaryState> {
    return { hasError: true, error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Zandrel crashed during render:", error, info.componentStack);
    this.setState({ componentStack: info.componentStack ?? undefined });
  }

  private reload = () => (this.props.reload ?? reloadPage)();

  private resetAndReload = () => {
    try {
      window.localStorage.clear();
    } catch {
      // Reload all the same.
    }
    this.reload();
  };

  render() {
    const { hasError, error, componentStack } = this.state;
    if (!hasError) return this.props.children;
    return (
      <div style={PAGE}>
        <h1 style={HEADING}>Something went wrong</h1>
        <p style={TEXT}>
          The app hit an error while loading this screen. You can reload, or reset the saved view and reload (this
          often fixes it if a specific screen is failing).
        </p>
        <pre style={DETAIL}>{errorDetail(error, componentStack)}</pre>
        <div style={{ display: "flex", gap: 10 }}>
          <button type="button" style={BUTTON} onClick={this.reload}>
            Reload
          </button>
          <button type="button" style={RESET_BUTTON} onClick={this.resetAndReload}>
            Reset saved view &amp; reload
          </button>
        </div>
      </div>
    );
  }
}
