import { EngineError } from '../cli/errors.mts';
import { HttpError, describeFailure, requestJson } from '../http.mts';
import { cloudToken, settings } from '../settings.mts';
import type { SiteFile } from './site-files.mts';

function requireToken(action: string): string {
  const token = cloudToken();
  if (token === '') throw new EngineError(`Sign in to your Zandrel account to ${action}.`);
  return token;
}

function siteUrl(slug: string): string {
  return `${settings.cloudUrl()}/v1/sites/${encodeURIComponent(slug)}`;
}

function cloudFailure(action: string, error: unknown): EngineError {
  if (error instanceof HttpError && (error.status === 401 || error.status === 403)) {
    return new EngineError('The Zandrel cloud did not accept your sign-in; sign in again and retry.');
  }
  return new EngineError(`Could not ${action}: ${describeFailure(error)}.`);
}

export async function publishSite(slug: string, site: { name: string; prospectId: string; files: SiteFile[] }): Promise<string> {
  const token = requireToken('publish demo sites');
  let reply: { url?: unknown } | null;
  try {
    reply = await requestJson<{ url?: unknown }>(siteUrl(slug), {
      method: 'PUT',
      headers: { authorization: `Bearer ${token}` },
      body: site,
      timeoutMs: 300_000,
    });
  } catch (error) {
    throw cloudFailure('publish the demo site', error);
  }
  if (typeof reply?.url !== 'string' || reply.url === '') {
    throw new EngineError('The Zandrel cloud published the site but sent back no address.');
  }
  return reply.url;
}

// Takes a published demo offline; one that is already gone counts as done.
export async function unpublishSite(slug: string): Promise<void> {
  const token = requireToken('remove published demo sites');
  try {
    await requestJson(siteUrl(slug), { method: 'DELETE', headers: { authorization: `Bearer ${token}` } });
  } catch (error) {
    if (error instanceof HttpError && error.status === 404) return;
    throw cloudFailure(`remove the published demo "${slug}"`, error);
  }
}
