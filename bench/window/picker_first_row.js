// Run in the test build's page: reports the time from navigation start to
// the first rendered row of the model picker, and to the page's own
// DOMContentLoaded, through the test command probe_report.
(() => {
  const row = () => document.querySelector('#mlist .mrow');
  const report = () => window.bridge.invoke('probe_report', {
    report: {
      first_row_ms: performance.now(),
      dom_ready_ms: performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd,
    }
  });
  if (row()) return report();
  new MutationObserver((_, observer) => {
    if (!row()) return;
    observer.disconnect();
    report();
  }).observe(document, {childList: true, subtree: true});
})();
