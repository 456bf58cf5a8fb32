'use strict';
// The Windows side of npm run bench, run by Windows node under Wine. It runs
// every scenario for the addon and its references in the same process, round
// after round; within a round each scenario runs its implementations one after
// the other, in an order that turns by one place each round, so that no
// implementation is always first or last. Writes every measurement to the file
// named by the configuration; bench/run.js makes the tables from it.
const fs = require('node:fs');
const { PeerLink } = require('./peer_link');
const { scenarios } = require('./scenarios');

function rowsOf(scenario) {
  if (scenario.rows) return scenario.rows;
  return [{ suffix: '', unit: scenario.unit, better: scenario.better, metric: scenario.metric }];
}

async function main() {
  const config = JSON.parse(fs.readFileSync(process.env.BENCH_CONFIG, 'utf8'));
  const ctx = {
    addon: require(config.addon),
    bare: require(config.bare),
    rawExe: config.rawExe,
    devicesExe: config.devicesExe,
    port: config.port,
    peer: await PeerLink.connect(config.peerPort),
  };
  ctx.openPort = require(config.portLib).createOpenPort(ctx.addon);
  const list = scenarios(config.sizes).filter((s) => !config.only || config.only.includes(s.id));
  if (config.before) {
    // Another build of the addon, run beside this one in every round, so that
    // a change is measured against what it changed under the same load.
    ctx.before = require(config.before);
    for (const s of list) {
      if (s.impls.addon) s.impls.before = (c) => s.impls.addon({ ...c, addon: c.before });
    }
  }
  const results = list.map((s) => ({
    id: s.id,
    name: s.name,
    title: s.title,
    subject: s.subject || 'addon',
    rows: rowsOf(s).map(({ suffix, unit, better }) => ({ suffix, unit, better })),
    runs: Object.fromEntries(Object.keys(s.impls).map((name) => [name, []])),
  }));
  const started = Date.now();
  const save = () => {
    config.minutes = ((Date.now() - started) / 60000).toFixed(1);
    fs.writeFileSync(config.output, JSON.stringify({ config, node: process.version, results }, null, 1));
  };
  const log = (text) => fs.appendFileSync(config.log, `${text}\n`);

  for (let round = 0; round < config.rounds; round++) {
    for (const [index, scenario] of list.entries()) {
      if (scenario.prepare) scenario.prepare(ctx);
      const names = Object.keys(scenario.impls);
      const order = names.map((_, i) => names[(i + round) % names.length]);
      for (const name of order) {
        const started = Date.now();
        let run;
        try {
          await ctx.peer.flush();
          const result = await scenario.impls[name](ctx);
          run = {
            round,
            values: rowsOf(scenario).map((row) => row.metric(result)),
            extra: scenario.extra ? scenario.extra(result) : undefined,
          };
        } catch (e) {
          run = { round, error: e.message };
        }
        results[index].runs[name].push(run);
        log(`round ${round + 1}/${config.rounds} ${scenario.id} ${name}: ` +
          `${run.error ? `ERROR ${run.error}` : run.values.map((v) => v.toFixed(2)).join(' ')}` +
          ` (${((Date.now() - started) / 1000).toFixed(1)} s)`);
        save();
      }
    }
  }
  if (config.sizes.list.length) {
    require('node:child_process').execFileSync(ctx.devicesExe, ['bench-remove'], { stdio: 'ignore' });
  }
  ctx.peer.close();
  save();
}

main().catch((e) => {
  console.error(e.stack);
  process.exit(1);
});
