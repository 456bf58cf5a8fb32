'use strict';
// The closing counts of the test runners that the lanes run, read from their
// output: node's test runner as TAP (the lanes ask for it, or get it for
// being piped) and ctest.

// Node's closing block: "# tests N", "# pass N", "# fail N", "# skipped N",
// ... The last of each counts: a test's own output reaches the stream as "# "
// comments too, and it comes before the runner's summary. Null when there is
// no summary.
function nodeSummary(text) {
  const last = (key) => {
    const all = [...text.matchAll(new RegExp(`^# ${key} (\\d+)$`, 'gm'))];
    return all.length ? Number(all[all.length - 1][1]) : null;
  };
  const summary = {
    tests: last('tests'),
    pass: last('pass'),
    fail: last('fail'),
    cancelled: last('cancelled'),
    skipped: last('skipped'),
    todo: last('todo'),
  };
  return summary.tests === null || summary.pass === null || summary.fail === null ? null : summary;
}

// ctest's "N% tests passed, F tests failed out of T"; null when absent.
function ctestSummary(text) {
  const m = text.match(/(\d+)% tests passed, (\d+) tests? failed out of (\d+)/);
  if (!m) return null;
  return { passed: Number(m[3]) - Number(m[2]), failed: Number(m[2]) };
}

// What a lane ran, added up over both runners: { passed, failed, skipped },
// or null when neither summary is there.
function laneCounts(text) {
  const node = nodeSummary(text);
  const ctest = ctestSummary(text);
  if (!node && !ctest) return null;
  return {
    passed: (node ? node.pass : 0) + (ctest ? ctest.passed : 0),
    failed: (node ? node.fail + (node.cancelled || 0) : 0) + (ctest ? ctest.failed : 0),
    skipped: node ? node.skipped || 0 : 0,
  };
}

module.exports = { nodeSummary, ctestSummary, laneCounts };
