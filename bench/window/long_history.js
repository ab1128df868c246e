// Run in the test build's page over a long stored history: once start-up
// has listed it, times one keystroke of the title filter (typed a character
// at a time, from the input event to a laid-out list), clearing the filter,
// a jump to the bottom of the list until painted, and the frames of
// scrolling through it, and reports them through probe_report.
(() => {
  const started = () => new Promise((resolve) => {
    const check = () => (typeof S === 'object' && S.started ? resolve() : setTimeout(check, 20));
    check();
  });
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const box = document.getElementById('search');
  const list = document.getElementById('sessions');
  const input = (value) => {
    box.value = value;
    const t0 = performance.now();
    box.dispatchEvent(new Event('input'));
    document.body.offsetHeight;
    return performance.now() - t0;
  };
  async function keys() {
    const out = [];
    for (const query of ['python', 'receta 12', 'número 9', 'jardín']) {
      for (let n = 1; n <= query.length; n++) {
        out.push(input(query.slice(0, n)));
        await painted();
      }
      input('');
      await painted();
    }
    return out;
  }
  async function clears() {
    const out = [];
    for (let i = 0; i < 10; i++) {
      input('pyt');
      await painted();
      out.push(input(''));
      await painted();
    }
    return out;
  }
  async function jumps() {
    const out = [];
    for (let i = 0; i < 10; i++) {
      list.scrollTop = 0;
      await painted();
      await painted();
      const t0 = await frame();
      list.scrollTop = list.scrollHeight;
      await painted();
      out.push(performance.now() - t0);
    }
    return out;
  }
  async function sweep() {
    list.scrollTop = 0;
    await painted();
    const end = list.scrollHeight - list.clientHeight;
    const step = Math.max(list.clientHeight, end / 300);
    const gaps = [];
    let last = await frame();
    for (let y = step; y < end + step; y += step) {
      list.scrollTop = y;
      const now = await frame();
      gaps.push(now - last);
      last = now;
    }
    return gaps;
  }
  (async () => {
    await started();
    const listed = document.querySelectorAll('#sessions .item').length;
    const report = {listed, started_ms: performance.now()};
    report.keys = await keys();
    report.clears = await clears();
    report.jumps = await jumps();
    report.gaps = await sweep();
    window.bridge.invoke('probe_report', {report});
  })();
})();
