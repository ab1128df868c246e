// A tool server configured by pasting its block in the "Herramientas" pane;
// a call the model asks for waits on its card and is approved, and the next
// one is allowed for good.
__flow.run(async (f) => {
  openSettings('herr');
  // The block's box lies below the fold of the pane.
  $('#tsPaste').scrollIntoView({block: 'center'});
  await f.step(
      {step: 'paste', field: await f.spot('#tsJson'), click: await f.spot('#tsPaste')},
      () => /^Conectado · \d+ herramientas$/.test($('#toolList .tsst')?.textContent || ''),
      'the connected server');
  await f.report({
    step: 'connected',
    state: $('#toolList .tsst').textContent,
    tools: $$('#toolList .tstool .mono').map((e) => e.textContent)
  });
  closeSettings();
  const card = '#msgs .tcard';
  const ask = async (text, button) => {
    $('#ta').value = text;
    $('#ta').dispatchEvent(new Event('input'));
    await f.step(
        {step: 'send', click: await f.spot('#send')},
        () => document.querySelector(`${card} [data-tyes]:not([disabled])`), 'the card');
    await f.step(
        {step: 'approve', click: await f.spot(`${card} ${button}`)},
        () => !S.turn && f.lastMessage().stats, 'the end of the turn');
  };
  await ask('Repite hola', '[data-tyes]');
  const first = f.lastMessage();
  await ask('Repite otra vez', '[data-talways]');
  await f.report(
      {step: 'done', first: {content: first.content, tools: first.tools}, rules: S.set.toolRules});
});
