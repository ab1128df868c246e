// A fresh home with the engine built with Tovira: the settings' dictation
// pane and the first-use dialog speak only of the model to download.
__flow.run(async (f) => {
  await f.step({step: 'gear', click: await f.spot('[data-open="general"]')},
               () => $('#snav [data-p="voz"]') && $('#snav [data-p="voz"]').offsetWidth,
               'the settings');
  await f.step({step: 'pane', click: await f.spot('#snav [data-p="voz"]')},
               () => $('#vozState').textContent !== 'Revisando…', 'the dictation status');
  await f.step({step: 'state', text: $('#vozState').textContent,
                click: await f.spot('#vozGet')},
               () => $('#dlgVoz.show'), 'the download dialog');
  await f.report({step: 'dialog', lead: $('#dlgVoz p').textContent,
                  button: $('#vozYes').textContent});
});
