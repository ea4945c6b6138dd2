import { USER_AGENT, describeFailure } from '../http.mts';

export interface PageFetch {
  finalUrl: string;
  redirects: string[];
  status: number | null;
  html: string;
  elapsedMs: number;
  // Why the page did not load, when it did not.
  failure: 'unreachable' | 'timeout' | 'http_error' | 'empty' | 'bad_address' | null;
  failureText: string | null;
}

const MAX_REDIRECTS = 8;
const MAX_BYTES = 3 * 1024 * 1024;

// The address as a browser would read it from a listing: a bare host gets "https://".
export function websiteUrl(text: string): URL | null {
  const trimmed = text.trim();
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:/i.test(trimmed) ? trimmed : `https://${trimmed}`);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

async function readCapped(response: Response): Promise<string> {
  if (!response.body) return '';
  const chunks: Uint8Array[] = [];
  let size = 0;
  for await (const chunk of response.body as AsyncIterable<Uint8Array>) {
    chunks.push(chunk);
    size += chunk.byteLength;
    if (size >= MAX_BYTES) break;
  }
  return new TextDecoder().decode(Buffer.concat(chunks));
}

// Fetches one page, following redirects by hand so the chain is known, within one time limit.
export async function fetchPage(address: string, timeoutMs: number): Promise<PageFetch> {
  const started = performance.now();
  const result: PageFetch = {
    finalUrl: address, redirects: [], status: null, html: '', elapsedMs: 0, failure: null, failureText: null,
  };
  const first = websiteUrl(address);
  if (!first) return finishWith(result, 'bad_address', `"${address}" is not a web address`, started);
  let url: URL = first;
  const signal = AbortSignal.timeout(timeoutMs);
  try {
    for (let hop = 0; ; hop++) {
      result.finalUrl = url.toString();
      const response: Response = await fetch(url, {
        redirect: 'manual',
        signal,
        headers: { 'user-agent': USER_AGENT, accept: 'text/html,application/xhtml+xml;q=0.9,*/*;q=0.5' },
      });
      result.status = response.status;
      const location = response.headers.get('location');
      if (response.status >= 300 && response.status < 400 && location) {
        await response.body?.cancel();
        if (hop >= MAX_REDIRECTS) return finishWith(result, 'http_error', 'too many redirects', started);
        const next = new URL(location, url);
        if (next.protocol !== 'http:' && next.protocol !== 'https:') {
          return finishWith(result, 'http_error', `a redirect to ${next.protocol} is not a web page`, started);
        }
        result.redirects.push(next.toString());
        url = next;
        continue;
      }
      result.html = await readCapped(response);
      break;
    }
  } catch (error) {
    const timedOut = signal.aborted || (error as Error).name === 'TimeoutError';
    return finishWith(result, timedOut ? 'timeout' : 'unreachable', timedOut ? 'it did not answer in time' : describeFailure(error), started);
  }
  if (result.status !== null && result.status >= 400) return finishWith(result, 'http_error', `HTTP ${result.status}`, started);
  if (result.html.trim() === '') return finishWith(result, 'empty', 'the page was empty', started);
  return { ...result, elapsedMs: Math.round(performance.now() - started) };
}

function finishWith(result: PageFetch, failure: NonNullable<PageFetch['failure']>, text: string, started: number): PageFetch {
  return { ...result, failure, failureText: text, elapsedMs: Math.round(performance.now() - started) };
}
