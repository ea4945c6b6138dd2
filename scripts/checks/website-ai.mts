import { describeFailure, requestJson } from '../http.mts';
import { settings } from '../settings.mts';
import type { PageJudgement } from './judge.mts';

// The choices the app offers, by the id it sends; any other value is taken as an Ollama tag.
const CATALOGUE: Record<string, { label: string; model: string }> = {
  gemma4: { label: 'Gemma 4 12B', model: 'gemma4:12b-it-q4_K_M' },
};

export interface WebsiteAiChoice {
  choice: string;
  label: string;
  model: string;
}

export function websiteAiChoice(choice = settings.websiteAiModel()): WebsiteAiChoice {
  const known = CATALOGUE[choice];
  return known ? { choice, ...known } : { choice, label: choice, model: choice };
}

export interface AiAnalysis {
  status: string; // succeeded, model_missing, unavailable, failed, skipped
  note: string;
  label: string;
  choice: string;
  verdict?: 'good' | 'poor';
  score?: number;
}

export const DOWNLOAD_NOTE = 'Download local website AI to enable full Website Check.';

function sameTag(a: string, b: string): boolean {
  const full = (tag: string) => (tag.includes(':') ? tag : `${tag}:latest`);
  return full(a) === full(b);
}

// Whether the model server answers and holds the chosen model; undefined means ready.
export async function websiteAiUnready(ai: WebsiteAiChoice): Promise<AiAnalysis | undefined> {
  let names: string[];
  try {
    const tags = await requestJson<{ models?: { name?: string; model?: string }[] }>(`${settings.ollamaHost()}/api/tags`, { timeoutMs: 5000 });
    names = (tags?.models ?? []).flatMap((model) => [model.name, model.model]).filter((name): name is string => Boolean(name));
  } catch {
    return { status: 'unavailable', note: `The local website AI is not running. ${DOWNLOAD_NOTE}`, label: ai.label, choice: ai.choice };
  }
  if (!names.some((name) => sameTag(name, ai.model))) {
    return { status: 'model_missing', note: DOWNLOAD_NOTE, label: ai.label, choice: ai.choice };
  }
  return undefined;
}

const SYSTEM_PROMPT = `You review small-business websites for a web designer who sells redesigns.
Answer with one JSON object: {"verdict": "good" or "poor", "score": whole number 0-10, "summary": one or two sentences}.
"poor" means the business would clearly benefit from a new website. Judge only from the pages given.`;

function describePages(pages: readonly PageJudgement[]): string {
  return pages.map((page, index) => [
    `Page ${index + 1}: ${page.url}`,
    `Title: ${page.title ?? '(none)'}`,
    `Automatic findings: ${page.issues.length > 0 ? page.issues.join('; ') : 'none'} (score ${page.score}/10)`,
    `Text: ${page.excerpt}`,
  ].join('\n')).join('\n\n');
}

export async function analyseWithWebsiteAi(ai: WebsiteAiChoice, businessName: string, pages: readonly PageJudgement[]): Promise<AiAnalysis> {
  const base = { label: ai.label, choice: ai.choice };
  let content: string;
  try {
    const reply = await requestJson<{ message?: { content?: string } }>(`${settings.ollamaHost()}/api/chat`, {
      body: {
        model: ai.model,
        stream: false,
        format: 'json',
        options: { temperature: 0.2 },
        messages: [
          { role: 'system', content: SYSTEM_PROMPT },
          { role: 'user', content: `Business: ${businessName}\n\n${describePages(pages)}` },
        ],
      },
      timeoutMs: settings.aiTimeoutMs(),
    });
    content = reply?.message?.content ?? '';
  } catch (error) {
    return { ...base, status: 'failed', note: `The website AI did not answer: ${describeFailure(error)}.` };
  }
  try {
    const answer = JSON.parse(content) as { verdict?: unknown; score?: unknown; summary?: unknown };
    const score = Number(answer.score);
    if ((answer.verdict !== 'good' && answer.verdict !== 'poor') || !Number.isFinite(score)) throw new Error('incomplete answer');
    const summary = typeof answer.summary === 'string' ? answer.summary.trim() : '';
    return { ...base, status: 'succeeded', note: summary, verdict: answer.verdict, score: Math.max(0, Math.min(10, Math.round(score))) };
  } catch {
    return { ...base, status: 'failed', note: 'The website AI gave an answer that could not be read.' };
  }
}
