// Lays out the tool download root that the releases stand-in serves, as the installers expect
// it: the Node.js distribution (the project's own pinned Node packed in the distribution's
// layout, with its SHA256 list), Claude Code's releases and manifest, the Codex install script
// and the Ollama release interface. The agents and Ollama are stand-ins (tests/fakes) behind
// the real install paths, each with its real checksum.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, linkSync, mkdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = join(dirname(fileURLToPath(import.meta.url)), '../..');
const fakes = join(repoRoot, 'tests/fakes');
const TAR = '/usr/bin/tar';
export const CLAUDE_VERSION = '2.1.0';
export const CODEX_VERSION = '0.46.0';
export const OLLAMA_VERSION = '0.12.0';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

function write(file, content, mode = 0o644) {
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, content, { mode });
}

// The Node program running this launcher: the project's pinned one (.tools/node).
function nodeVersion() {
  return process.version.replace(/^v/, '');
}

// node-vX-linux-x64.tar.gz with the one top folder node-vX-linux-x64. Packing takes a while,
// so it is made once in the cache folder, which every data folder shares.
function nodeDistribution(root, cache) {
  const version = nodeVersion();
  const folder = `node-v${version}-linux-x64`;
  const packed = join(cache, `${folder}.tar.gz`);
  if (!existsSync(packed)) {
    mkdirSync(cache, { recursive: true });
    const partial = `${packed}.${process.pid}.partial`;
    const nodeHome = join(dirname(process.execPath), '..');
    execFileSync(TAR, ['-czf', partial, '--owner=0', '--group=0', '-C', dirname(nodeHome),
      `--transform=s,^${basenameOf(nodeHome)},${folder},`, basenameOf(nodeHome)]);
    renameSync(partial, packed);
  }
  const release = join(root, 'dist', `v${version}`);
  const archive = join(release, `${folder}.tar.gz`);
  if (!existsSync(archive)) {
    mkdirSync(release, { recursive: true });
    try {
      linkSync(packed, archive);
    } catch {
      copyFileSync(packed, archive);
    }
  }
  const sum = `${packed}.sha256`;
  if (!existsSync(sum) || statSync(sum).mtimeMs < statSync(packed).mtimeMs) write(sum, sha256(readFileSync(packed)));
  write(join(release, 'SHASUMS256.txt'), `${readFileSync(sum, 'utf8')}  ${folder}.tar.gz\n`);
  return { ZDR_NODE_VERSION: version };
}

function basenameOf(path) {
  return join(path).replace(/\/+$/, '').split('/').pop();
}

// The executable the installer downloads: a wrapper that runs the stand-in agent with its
// offline configuration, on the Node that runs the launcher.
function agentWrapper(agent, configFile) {
  return `#!/bin/sh\nexec '${process.execPath}' '${join(fakes, 'fake-agent.mjs')}' --config '${configFile}' "$@"\n`;
}

// The stand-in agents' replies: versions, sign-in state and the headless build mode, whose
// progress lines come buildStepMs apart when that is given.
function agentConfig(agent, version, signInUrl, buildStepMs) {
  const claude = agent === 'claude';
  return {
    agent,
    signInUrl,
    build: true,
    ...(buildStepMs ? { buildStepMs } : {}),
    // Where the agent keeps its sign-in: the folder the app gives it.
    stateDir: claude ? 'CLAUDE_CONFIG_DIR' : 'CODEX_HOME',
    '--version': { stdout: claude ? `${version} (Claude Code)\n` : `codex-cli ${version}\n` },
    ...(claude
      ? {
          'auth status --json': { stdout: '{"loggedIn": false}\n', signedIn: { stdout: '{"loggedIn": true, "authMethod": "claude.ai"}\n' } },
          'auth login --claudeai': { signInFlow: 'claude' },
          'auth logout': { stdout: 'Successfully logged out from your Claude account.\n', signOut: true },
          update: { stdout: `Claude Code is up to date (${version})\n` },
        }
      : {
          'login status': { stderr: 'Not logged in\n', exit: 1, signedIn: { stderr: 'Logged in using ChatGPT\n' } },
          login: { signInFlow: 'codex' },
          logout: { stderr: 'Successfully logged out\n', signOut: true },
          update: { stdout: `codex-cli ${version} is up to date\n` },
        }),
  };
}

function claudeRelease(root, data, signInUrl, buildStepMs) {
  const base = join(root, 'claude-code-releases');
  const config = join(data, 'agents', 'claude.json');
  write(config, `${JSON.stringify(agentConfig('claude', CLAUDE_VERSION, signInUrl, buildStepMs), null, 2)}\n`);
  const program = Buffer.from(agentWrapper('claude', config));
  write(join(base, 'latest'), `${CLAUDE_VERSION}\n`);
  write(join(base, CLAUDE_VERSION, 'linux-x64', 'claude'), program);
  write(join(base, CLAUDE_VERSION, 'manifest.json'), `${JSON.stringify({
    version: CLAUDE_VERSION,
    platforms: { 'linux-x64': { checksum: sha256(program), size: program.length } },
  }, null, 2)}\n`);
}

// The vendor's script installs into CODEX_INSTALL_DIR; this one checks the executable's
// checksum as it writes it, as a careful install script would.
function codexInstaller(root, data, signInUrl, buildStepMs) {
  const config = join(data, 'agents', 'codex.json');
  write(config, `${JSON.stringify(agentConfig('codex', CODEX_VERSION, signInUrl, buildStepMs), null, 2)}\n`);
  const program = agentWrapper('codex', config);
  write(join(root, 'codex', 'install.sh'), `#!/bin/sh
# Installs the offline Codex stand-in ${CODEX_VERSION}.
set -eu
dir="\${CODEX_INSTALL_DIR:?CODEX_INSTALL_DIR is not set}"
mkdir -p "$dir"
cat > "$dir/.codex.download" <<'PROGRAM'
${program}PROGRAM
echo "${sha256(program)}  $dir/.codex.download" | sha256sum -c --status || { echo "codex download is corrupt" >&2; exit 1; }
chmod 755 "$dir/.codex.download"
mv "$dir/.codex.download" "$dir/codex"
echo "Codex ${CODEX_VERSION} installed to $dir/codex"
`);
}

// ollama-linux-amd64.tar.zst (the form the runtime's releases publish) holding bin/ollama:
// "serve" runs the model server stand-in on OLLAMA_HOST's port, as the app starts it when
// none answers.
function ollamaRelease(root, releasesUrl) {
  const tag = `v${OLLAMA_VERSION}`;
  const asset = 'ollama-linux-amd64.tar.zst';
  const archive = join(root, 'ollama', 'download', tag, asset);
  if (!existsSync(archive)) {
    const stage = join(root, 'ollama', '.stage');
    rmSync(stage, { recursive: true, force: true });
    write(join(stage, 'bin', 'ollama'), `#!/bin/sh
case "\${1:-}" in
  --version|-v) echo "ollama version is ${OLLAMA_VERSION}" ;;
  serve)
    port=\${OLLAMA_HOST##*:}
    exec '${process.execPath}' '${join(fakes, 'fake-model-server.mjs')}' --port "\${port:-11435}" --models '' ;;
  *) echo "the offline Ollama stand-in knows only serve and --version" >&2; exit 2 ;;
esac
`, 0o755);
    mkdirSync(dirname(archive), { recursive: true });
    execFileSync(TAR, ['--use-compress-program=/usr/bin/zstd', '-cf', `${archive}.partial`, '--owner=0', '--group=0',
      '-C', stage, 'bin']);
    renameSync(`${archive}.partial`, archive);
    rmSync(stage, { recursive: true, force: true });
  }
  const entry = {
    name: asset,
    browser_download_url: `${releasesUrl}/ollama/download/${tag}/${asset}`,
    digest: `sha256:${sha256(readFileSync(archive))}`,
  };
  const release = `${JSON.stringify({ tag_name: tag, assets: [entry] }, null, 2)}\n`;
  write(join(root, 'repos/ollama/ollama/releases/latest'), release);
  write(join(root, `repos/ollama/ollama/releases/tags/${tag}`), release);
}

// root: the folder the releases stand-in serves; data: the offline data folder; cache: where
// the Node archive is kept; signInUrl: the builders' sign-in stand-in. Returns the settings that point the installers here.
export function layOutDownloads({ root, data, cache, releasesUrl, signInUrl, buildStepMs }) {
  const pins = nodeDistribution(root, cache);
  claudeRelease(root, data, signInUrl, buildStepMs);
  codexInstaller(root, data, signInUrl, buildStepMs);
  ollamaRelease(root, releasesUrl);
  return {
    env: {
      ...pins,
      ZANDREL_NODE_DIST_URL: releasesUrl,
      ZANDREL_CLAUDE_RELEASES_URL: `${releasesUrl}/claude-code-releases`,
      ZANDREL_CODEX_INSTALL_URL: releasesUrl,
      ZANDREL_OLLAMA_RELEASES_API: releasesUrl,
    },
  };
}
