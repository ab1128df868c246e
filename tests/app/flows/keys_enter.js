// Two keys typed into the keys dialog, each saved with Enter.
__flow.run(async (f) => {
  openSettings('prov');
  for (const id of ['groq', 'mistral']) {
    const add = `#provList .prow:has([data-up="${id}"]) [data-key]`;
    (await f.until(() => document.querySelector(add), `the ${id} row`)).click();
    await f.until(() => document.activeElement === $('#kKey'), 'the key field');
    await f.step({step: 'type-key', provider: id}, () => hasKey(id) && !$('#dlgKey').classList.contains('show'),
                 `the ${id} key saved`);
  }
  closeSettings();
  await f.report({step: 'keys-saved', keys: C.keys, toast: $('#toastTxt').textContent});
});
