// Timings of the conversation measured inside the page, as window.lc, for
// bench/ui_long_conversation.mjs (Chromium) and, as a page script of the
// test build, bench/window_long_conversation.py (the real window): there it
// runs the plan the script before it left in window.lcPlan and reports the
// figures through probe_report.
(() => {
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const afterPaint = () => new Promise((r) => setTimeout(r, 0));

  // True when the conversation is scrolled to its end and every element of
  // it in view is a message or the compaction line, looked at from the end.
  function viewPainted() {
    const chat = document.getElementById('chat');
    if (chat.scrollHeight - chat.scrollTop - chat.clientHeight > 2) return false;
    const top = chat.getBoundingClientRect().top;
    let shown = 0;
    for (let el = document.getElementById('msgs').lastElementChild; el;
         el = el.previousElementSibling) {
      if (el.getBoundingClientRect().bottom < top) break;
      if (!el.matches('.msg, .sumline')) return false;
      shown++;
    }
    return shown > 0;
  }

  // A click on the conversation's row in the sidebar (its function when the
  // row is not there) until every message in view is painted.
  async function openTimed(id) {
    const row = document.querySelector(`#sessions [data-s="${id}"]`);
    const t0 = performance.now();
    if (row)
      row.click();
    else
      openSession(id);
    do await frame();
    while (!(S.sess && S.sess.id === id && viewPainted()));
    await afterPaint();
    return performance.now() - t0;
  }

  // Enter in the message box until the question is painted.
  async function enterTimed(text) {
    const ta = document.getElementById('ta');
    ta.value = text;
    const t0 = performance.now();
    ta.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true}));
    const msgs = document.getElementById('msgs');
    const shown = () => [...msgs.querySelectorAll(':scope > .msg.u:nth-last-child(-n+3) .b')].some(
        (b) => b.textContent === text);
    do await frame();
    while (!shown());
    await afterPaint();
    return performance.now() - t0;
  }

  // Watches long tasks (where the engine reports them) and frame gaps until
  // watchStop().
  function watchStart() {
    const w = (window.lcWatch = {long: [], gaps: [], on: true, observer: null});
    try {
      w.observer = new PerformanceObserver(
          (list) => w.long.push(...list.getEntries().map((e) => e.duration)));
      w.observer.observe({type: 'longtask'});
    } catch {
      w.observer = null;
    }
    let last = performance.now();
    const tick = (now) => {
      w.gaps.push(now - last);
      last = now;
      if (w.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  function watchStop() {
    const w = window.lcWatch;
    w.on = false;
    if (w.observer) {
      w.long.push(...w.observer.takeRecords().map((e) => e.duration));
      w.observer.disconnect();
    }
    return {long: w.long, gaps: w.gaps};
  }

  // A whole turn (the reply the fake server was given) from Enter until
  // the session is stored; the time to the question painted.
  async function turn(text) {
    const save = saveSession;
    let stored;
    const done = new Promise((r) => {
      stored = r;
    });
    saveSession = async (...args) => {
      await save(...args);
      stored();
    };
    try {
      const enter = await enterTimed(text);
      await done;
      return enter;
    } finally {
      saveSession = save;
    }
  }

  // The same, with long tasks and frames watched.
  async function turnWatched(text) {
    watchStart();
    const enter = await turn(text);
    return {enter, ...watchStop()};
  }

  window.lc = {openTimed, turn, turnWatched};

  // In the window: open the plan's conversations `rounds` times each, store
  // the last one `stores` times, run a turn in each of the plan's `turns`,
  // and report.
  const plan = window.lcPlan;
  if (!plan || !window.__flow) return;
  window.__flow.run(async (flow) => {
    await flow.until(() => document.querySelector('#sessions [data-s]'), 'the sidebar');
    const opens = {};
    for (let r = 0; r < plan.rounds; r++) {
      for (const id of plan.open) (opens[id] = opens[id] || []).push(await openTimed(id));
    }
    // Storing the open conversation as saveSession does: the part on the
    // main thread (the call's serialisation), then the whole write.
    const stores = [];
    for (let k = 0; k < plan.stores; k++) {
      const t0 = performance.now();
      const written = call('store_write', {rel: 'banco.json', value: S.sess});
      const sync = performance.now() - t0;
      await written;
      stores.push({sync, whole: performance.now() - t0, messages: S.sess.messages.length});
    }
    const turns = [];
    for (const id of plan.turns) {
      await openTimed(id);
      turns.push(await turnWatched('Escribe una respuesta larga'));
    }
    await flow.report({opens, stores, turns});
  });
})();
