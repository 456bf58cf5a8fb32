'use strict';
// Medians and ratios of the measurements that bench/windows/driver.js wrote.
// A ratio is taken within each round, between runs made side by side, and
// the median of those is reported: machines here are noisy, and a ratio of
// neighbours is steadier than a ratio of medians.

function median(values) {
  if (!values.length) return null;
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// The subject's speed over the reference's: for rates subject / reference,
// for times reference / subject. Below 1 the subject is slower either way.
function speedRatio(subject, reference, better) {
  if (!(subject > 0) || !(reference > 0)) return null;
  return better === 'higher' ? subject / reference : reference / subject;
}

// Implementations built on another, each measured against the one it is
// built on as well as beside the references: the Port over the addon, and
// over the addon making the Port's order of calls (a read kept pending), a
// Port reached over rfc2217:// through `serve` over the Port on the port,
// and the Port against another checkout's Port on the same addon. As
// [layer, base]; each row's `layers` is keyed `layer/base`.
const LAYERS = [['port', 'addon'], ['port', 'pending'], ['served', 'port'], ['port', 'portBefore']];
const isLayer = (name) => LAYERS.some(([layer, base]) => layer === name || (base === name && base !== 'addon'));

// subject's speed over reference's in each round both ran without error, as
// median (min–max); null when no round had both.
function roundRatio(subjectRuns, referenceRuns, r, better) {
  const perRound = [];
  for (const s of subjectRuns) {
    const ref = referenceRuns.find((x) => x.round === s.round);
    if (!s.error && ref && !ref.error) {
      const q = speedRatio(s.values[r], ref.values[r], better);
      if (q !== null) perRound.push(q);
    }
  }
  if (!perRound.length) return null;
  return { median: median(perRound), min: Math.min(...perRound), max: Math.max(...perRound) };
}

function summarise(scenario) {
  return scenario.rows.map((row, r) => {
    const impls = {};
    for (const [name, runs] of Object.entries(scenario.runs)) {
      const values = runs.filter((x) => !x.error).map((x) => x.values[r]);
      impls[name] = {
        median: median(values),
        min: values.length ? Math.min(...values) : null,
        max: values.length ? Math.max(...values) : null,
        rounds: values.length,
        errors: runs.filter((x) => x.error).map((x) => x.error),
        extras: runs.filter((x) => !x.error && x.extra).map((x) => x.extra),
      };
    }
    const ratios = {};
    const subjectRuns = scenario.runs[scenario.subject] || [];
    for (const [name, runs] of Object.entries(scenario.runs)) {
      if (name === scenario.subject || isLayer(name)) continue;
      const ratio = roundRatio(subjectRuns, runs, r, row.better);
      if (ratio) ratios[name] = ratio;
    }
    // Each layer over what it is built on: port ÷ addon.
    const layers = {};
    for (const [name, base] of LAYERS) {
      const [runs, baseRuns] = [scenario.runs[name], scenario.runs[base]];
      const ratio = runs && baseRuns ? roundRatio(runs, baseRuns, r, row.better) : null;
      if (ratio) layers[`${name}/${base}`] = ratio;
    }
    return { id: scenario.id + (row.suffix ? `-${row.suffix}` : ''), name: scenario.name || scenario.id,
      title: scenario.title,
      suffix: row.suffix, unit: row.unit, better: row.better, subject: scenario.subject, impls, ratios,
      layers };
  });
}

module.exports = {
  median, speedRatio, summarise, LAYERS, isLayer,
};
