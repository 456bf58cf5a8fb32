'use strict';
// The Windows side of npm run bench, run by Windows node under Wine. It runs
// every scenario for the addon and its references in the same process, round
// after round; within a round each scenario runs its implementations one after
// the other, in an order that turns by one place each round, so that no
// implementation is always first or last. A scenario may ask for its run in
// slices, one slice of each implementation in turn. Writes every measurement
// to the file named by the configuration; bench/run.js makes the tables from
// it.
const fs = require('node:fs');
const { PeerLink } = require('./peer_link');
const { scenarios } = require('./scenarios');

// The slices of one run as one result: counts and times add up, samples join.
function combine(parts) {
  if (parts.length === 1) return parts[0];
  const whole = {};
  for (const part of parts) {
    for (const [key, value] of Object.entries(part)) {
      whole[key] = Array.isArray(value) ? (whole[key] || []).concat(value) : (whole[key] || 0) + value;
    }
  }
  return whole;
}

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
  ctx.serve = require(config.serveLib).createServe(ctx.openPort);
  const list = scenarios(config.sizes).filter((s) => !config.only || config.only.includes(s.id));
  if (config.before) {
    // Another build of the addon, run beside this one in every round, so that
    // a change is measured against what it changed under the same load.
    ctx.before = require(config.before);
    for (const s of list) {
      if (s.impls.addon) s.impls.before = (c) => s.impls.addon({ ...c, addon: c.before });
    }
  }
  if (config.portBefore) {
    // Another checkout's Port on the same addon, beside this one's.
    const openPortBefore = require(config.portBefore).createOpenPort(ctx.addon);
    for (const s of list) {
      if (s.impls.port) s.impls.portBefore = (c) => s.impls.port({ ...c, openPort: openPortBefore });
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
      const slices = scenario.slices || 1;
      const parts = Object.fromEntries(names.map((name) => [name, { results: [], ms: 0 }]));
      // A scenario in slices runs a slice of each implementation in turn, so
      // that a change in the host's load meets them all alike.
      for (let slice = 0; slice < slices; slice++) {
        const order = names.map((_, i) => names[(i + round + slice) % names.length]);
        for (const name of order) {
          const part = parts[name];
          if (part.error) continue;
          const started = Date.now();
          try {
            await ctx.peer.flush();
            part.results.push(await scenario.impls[name](ctx));
          } catch (e) {
            part.error = e.message;
          }
          part.ms += Date.now() - started;
        }
      }
      for (const name of names) {
        const part = parts[name];
        let run = { round, error: part.error };
        if (!part.error) {
          const result = combine(part.results);
          run = {
            round,
            values: rowsOf(scenario).map((row) => row.metric(result)),
            extra: scenario.extra ? scenario.extra(result) : undefined,
          };
        }
        results[index].runs[name].push(run);
        log(`round ${round + 1}/${config.rounds} ${scenario.id} ${name}: ` +
          `${run.error ? `ERROR ${run.error}` : run.values.map((v) => v.toFixed(2)).join(' ')}` +
          ` (${(part.ms / 1000).toFixed(1)} s)`);
      }
      save();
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
