// After a restart: the call allowed for good runs without a card, and a
// long call approved on its card is cancelled by the stop button.
__flow.run(async (f) => {
  $('#ta').value = 'Repite de nuevo';
  $('#ta').dispatchEvent(new Event('input'));
  const before = S.sess.messages.length;
  await f.step(
      {step: 'send', click: await f.spot('#send')},
      () => !S.turn && S.sess.messages.length === before + 2 && f.lastMessage().stats,
      'the end of the turn');
  const allowed = f.lastMessage();
  const card = '#msgs .tcard';
  $('#ta').value = 'Haz algo largo';
  $('#ta').dispatchEvent(new Event('input'));
  await f.step(
      {
        step: 'send-long',
        click: await f.spot('#send'),
        allowed: allowed.tools,
        cards: $$(card).length
      },
      () => document.querySelector(`${card} [data-tyes]:not([disabled])`), 'the card');
  await f.step(
      {step: 'approve', click: await f.spot(`${card} [data-tyes]`)},
      () => (f.lastMessage().tools[0] || {}).progress, 'progress of the long call');
  const started = Date.now();
  await f.step(
      {step: 'stop', click: await f.spot('#send')}, () => !S.turn && f.lastMessage().stats,
      'the stopped turn');
  await f.report({
    step: 'stopped',
    ms: Date.now() - started,
    record: f.lastMessage().tools[0],
    row: $('#msgs .msg.a:last-child .tcall').textContent
  });
});
