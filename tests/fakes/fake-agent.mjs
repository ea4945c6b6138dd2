// Stand-in for the builders' command lines ("claude", "codex"). Run through a small
// wrapper: node fake-agent.mjs --config FILE [agent arguments...]. The config (JSON) maps
// the agent's arguments joined by blanks ("--version", "auth login --claudeai", "login",
// "auth status --json", "login status", "auth logout", "logout", "update") to a reply:
//   stdout, stderr       text to print (stdout first)
//   exit                 exit status (default 0)
//   hang                 never end (until killed)
//   exitWhen             a file whose appearance lets the agent exit (it waits until then)
//   readCode             read one line from standard input; "codes" maps accepted codes
//                        to { stdout, stderr, exit }; any other code uses "badCode"
//   setVersion           replace the "--version" reply's stdout (an update)
// Unknown arguments print "unknown command" and exit 2. Every run appends one JSON line
// { args, env } to the config's "record" file, env holding a few names the tests check.
import { appendFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const argv = process.argv.slice(2);
const configPath = argv[1];
const args = argv.slice(2);
const config = JSON.parse(readFileSync(configPath, 'utf8'));

if (config.record) {
  const names = ['HOME', 'PATH', 'NO_COLOR', 'TERM', 'BROWSER', 'ANTHROPIC_API_KEY', 'OPENAI_API_KEY', 'CODEX_API_KEY',
    'CLAUDE_CONFIG_DIR', 'CODEX_HOME', 'IS_DEMO', 'ZANDREL_GOOGLE_PLACES_KEY'];
  const env = Object.fromEntries(names.filter((name) => name in process.env).map((name) => [name, process.env[name]]));
  appendFileSync(config.record, JSON.stringify({ args, env }) + '\n');
}

const reply = config[args.join(' ')];
if (!reply) {
  process.stderr.write(`unknown command: ${args.join(' ')}\n`);
  process.exit(2);
}

function finish(part) {
  if (part.stdout) process.stdout.write(part.stdout);
  if (part.stderr) process.stderr.write(part.stderr);
  if (part.setVersion !== undefined) {
    config['--version'] = { ...(config['--version'] ?? {}), stdout: part.setVersion };
    writeFileSync(configPath, JSON.stringify(config));
  }
  const end = () => process.exit(part.exit ?? 0);
  if (part.exitWhen) {
    const poll = setInterval(() => {
      if (!existsSync(part.exitWhen)) return;
      clearInterval(poll);
      process.stdout.write('', end);
    }, 20);
  } else {
    process.stdout.write('', end);
  }
}

if (reply.hang) {
  if (reply.stdout) process.stdout.write(reply.stdout);
  if (reply.stderr) process.stderr.write(reply.stderr);
  setInterval(() => {}, 1000);
} else if (reply.readCode) {
  if (reply.stdout) process.stdout.write(reply.stdout);
  if (reply.stderr) process.stderr.write(reply.stderr);
  const lines = createInterface({ input: process.stdin });
  let answered = false;
  lines.on('line', (line) => {
    if (answered) return;
    answered = true;
    const outcome = reply.codes?.[line] ?? reply.badCode ?? { stderr: 'invalid code\n', exit: 1 };
    if (outcome.hang) return setInterval(() => {}, 1000);
    finish(outcome);
  });
  lines.on('close', () => {
    if (!answered) finish({ stderr: 'no code given\n', exit: 1 });
  });
} else {
  finish(reply);
}
