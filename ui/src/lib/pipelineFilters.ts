/** The preset filters with which the dashboard opens the pipeline. */
export type PipelineFilter =
  | "first-site"
  | "redesign"
  | "demo-ready"
  | "not-contacted"
  | "follow-up"
  | "open-deals"
  | "build-requested";
