import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { JobLogProvider } from "./build/JobLogProvider";
import "./styles.css";

const root = document.getElementById("root");
if (!root) throw new Error('The page has no element with the id "root".');

createRoot(root).render(
  <StrictMode>
    <ErrorBoundary>
      <JobLogProvider>
        <App />
      </JobLogProvider>
    </ErrorBoundary>
  </StrictMode>,
);
