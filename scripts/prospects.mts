// Zandrel data engine: the prospect database and the work on it.
//
// Run from the repository root:
//   node --experimental-strip-types scripts/prospects.mts <sub-command> [flags]
// Flags are "--name value" or "--name=value"; use the second form for free text and lists.
// Success prints one JSON document on standard output; failure exits 1 with one sentence on
// standard error. The database is the SQLite file at ZANDREL_DB_PATH.
//
// Reading
//   app-data --limit N                 dashboard counts and revenue of the whole store; the
//                                      working set of N prospects; every demo; site analyses
//     The working set takes first the prospects with an open or won deal, then those with a
//     demo, a build requested, a follow-up due (status contacted), any contact made, and then
//     the rest, the newest first within each; it is listed newest first. Its analyses are the
//     newest of each listed prospect and the newest 15 of the store, newest first.
//   prospect-detail --id ID            one prospect with its demos, checks and notes
//   stats | list --limit N | get --id ID | checks --id ID | list-notes --id ID
//   site-analyses [--id ID] [--latest] saved rebuild plans, newest first
//   demos [--id ID]                    registered demo sites, newest first
// Changing
//   add-note --id ID --body=TEXT
//   set-status --id ID --status new|qualified|demo_built|contacted|won|lost|archived
//   set-deal --id ID --amount=N --monthly=N [--status S]   an empty N clears the amount
//   set-contact --id ID --phone=T --email=T --address=T --social-url=T --website=T
//   request --ids=ID,ID --kind grade|build
//   delete --ids=ID,ID                 also unpublishes their demos (needs ZDR_CLOUD_TOKEN)
// Builders
//   register-demo --prospect-id ID --slug SLUG --static-path=DIR --preview-image=FILE
//                 [--built-at=ISO] [--name=T] [--project-type rebuild|new] [--type=T] [--location=T]
//   add-site-analysis --id ID --summary=TEXT [--price-min N] [--price-max N]
//                 [--existing-pages N] [--demo-pages N] [--tier T]
// Finding and checking
//   location-suggestions --query=T --country-code=CC --session-token=T --limit 8
//   discover --location=T --locations=T --industry=T --limit N --provider=osm|google --radius-km=N
//            --google-strategy=smart
//   quick-check --id ID                a fast look at the business's home page
//   crawl-website --id ID              the full check with the local website AI
// Publishing
//   deploy-demo --slug SLUG            publishes to the Zandrel cloud (needs ZDR_CLOUD_TOKEN)

// node:sqlite announces itself as experimental on standard error, which the app shows to the
// user on failures; keep every other warning.
process.removeAllListeners('warning');
process.on('warning', (warning) => {
  if (warning.name !== 'ExperimentalWarning') process.stderr.write(`${warning.name}: ${warning.message}\n`);
});

const { runCommand } = await import('./cli/run.mts');
const { EngineError } = await import('./cli/errors.mts');
const { Context } = await import('./commands/context.mts');

const context = new Context();
try {
  const reply = await runCommand(process.argv.slice(2), context);
  process.stdout.write(`${JSON.stringify(reply ?? null)}\n`);
} catch (error) {
  const sentence = error instanceof EngineError
    ? error.message
    : `The data engine failed: ${error instanceof Error ? error.message : String(error)}.`;
  process.stderr.write(`${sentence}\n`);
  process.exitCode = 1;
} finally {
  context.close();
}
