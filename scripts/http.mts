// Calls to outside services, each with a time limit so a silent server never hangs a run.
export const USER_AGENT = 'Zandrel/1.0 (desktop prospecting app)';

export class HttpError extends Error {
  readonly status: number;
  readonly body: string;
  constructor(status: number, body: string, url: string) {
    super(`${new URL(url).host} answered HTTP ${status}`);
    this.status = status;
    this.body = body;
  }
}

export interface JsonRequest {
  method?: string;
  headers?: Record<string, string>;
  body?: unknown;
  timeoutMs?: number;
}

export async function requestJson<T>(url: string, request: JsonRequest = {}): Promise<T> {
  const headers: Record<string, string> = { 'user-agent': USER_AGENT, accept: 'application/json', ...request.headers };
  let body: string | undefined;
  if (request.body !== undefined) {
    body = typeof request.body === 'string' ? request.body : JSON.stringify(request.body);
    headers['content-type'] ??= 'application/json';
  }
  const response = await fetch(url, {
    method: request.method ?? (body === undefined ? 'GET' : 'POST'),
    headers,
    body,
    signal: AbortSignal.timeout(request.timeoutMs ?? 30_000),
  });
  const text = await response.text();
  if (!response.ok) throw new HttpError(response.status, text, url);
  if (text.trim() === '') return null as T;
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new Error(`${new URL(url).host} sent a reply that is not JSON`);
  }
}

// A short cause for a failed call, fit to end a sentence.
export function describeFailure(error: unknown): string {
  if (error instanceof HttpError) return error.message;
  if (error instanceof Error) {
    if (error.name === 'TimeoutError') return 'the request timed out';
    const cause = (error as { cause?: { code?: string; message?: string } }).cause;
    if (cause?.code === 'ECONNREFUSED') return 'the connection was refused';
    if (cause?.code === 'ENOTFOUND') return 'the host name was not found';
    if (cause?.message) return cause.message;
    return error.message;
  }
  return String(error);
}
