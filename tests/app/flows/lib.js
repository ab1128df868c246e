// Helpers of the page scripts of the window checks. A script runs inside
// the real page; at each point where a person would act it reports what it
// saw (and where to click) through the test command probe_report, and the
// Python side answers with real input: clicks and keys through X.
window.__flow = {
  report(report) { return window.bridge.invoke('probe_report', {report}); },
  sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); },
  async until(check, what, ms = 60000) {
    const end = Date.now() + ms;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
      await this.sleep(100);
    }
  },
  // The centre of an element in the window's coordinates, once the layout
  // has settled (the sidebar, for one, appears after start-up).
  async spot(selector) {
    const centre = () => {
      const el = document.querySelector(selector);
      if (!el) return '';
      const r = el.getBoundingClientRect();
      return r.width ? [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] : '';
    };
    let last = '';
    return this.until(async () => {
      const now = JSON.stringify(centre());
      const same = now === last && now !== '""';
      last = now;
      if (!same) await this.sleep(300);
      return same && JSON.parse(now);
    }, `${selector} in place`);
  },
  // Reports a step and waits for what the person's input brings about.
  async step(report, done, what) {
    await this.report(report);
    return this.until(done, what);
  },
  startedUp() { return this.until(() => S.started, 'start-up'); },
  lastMessage() { return S.sess.messages[S.sess.messages.length - 1]; },
  run(body) {
    (async () => {
      try {
        await this.startedUp();
        await body(this);
      } catch (e) {
        await this.report({error: `${e}\n${(e && e.stack) || ''}`});
      }
    })();
  },
};
