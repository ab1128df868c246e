// A remote tool server added by the "Herramientas" form, its address (with
// a token in its query) and bearer header typed in the window: connected
// with its tools, the header shown by name and the query's values masked,
// in both palettes. Opened again with
// the server stored, the pane shows it connected with the same header.
__flow.run(async (f) => {
  openSettings('herr');
  const connected = () =>
      /^Conectado · \d+ herramientas$/.test($('#toolList .tsst')?.textContent || '') &&
      $('#toolList .tshdr');
  if (!S.set.toolServers.length) {
    $('#tsKind [data-k="url"]').click();
    $('#tsName').scrollIntoView({block: 'start'});
    await f.step(
        {
          step: 'form',
          name: await f.spot('#tsName'),
          url: await f.spot('#tsUrl'),
          headers: await f.spot('#tsHead'),
          save: await f.spot('#tsSave')
        },
        connected, 'the connected server');
  } else {
    await f.until(connected, 'the stored server connected');
  }
  $('#toolList').scrollIntoView({block: 'start'});
  await f.sleep(300);
  await f.report({
    step: 'connected',
    state: $('#toolList .tsst').textContent,
    header: $('#toolList .tshdr').textContent,
    where: $('#toolList .tswhere').textContent,
    page: document.documentElement.outerHTML,
    tools: $$('#toolList .tstool .mono').map((e) => e.textContent),
    fields: $$('input, textarea').map((e) => e.value),
    stored: S.set.toolServers
  });
  S.set.theme = S.set.theme === 'dark' ? 'light' : 'dark';
  applyTheme();
  await f.sleep(300);
  await f.report({step: 'palette'});
});
