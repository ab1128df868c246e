// Run in the test build's page: reports the time from navigation start to
// the first rendered row of the model picker, and to the end of the page's
// load event, through the test command probe_report.
(() => {
  const row = () => document.querySelector('#mlist .mrow');
  const loaded = () => new Promise((resolve) => {
    if (document.readyState === 'complete')
      resolve();
    else
      window.addEventListener('load', () => setTimeout(resolve, 0), {once: true});
  });
  const report = async (firstRow) => {
    await loaded();
    window.bridge.invoke('probe_report', {
      report: {
        first_row_ms: firstRow,
        loaded_ms: performance.getEntriesByType('navigation')[0].loadEventEnd,
      }
    });
  };
  if (row()) return report(performance.now());
  new MutationObserver((_, observer) => {
    if (!row()) return;
    observer.disconnect();
    report(performance.now());
  }).observe(document, {childList: true, subtree: true});
})();
