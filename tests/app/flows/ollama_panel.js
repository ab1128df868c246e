// The first-run panel while Ollama does not answer: reports its case and
// text once it stands still, for a screenshot.
__flow.run(async (f) => {
  await f.until(() => $('.osetup[data-case]'), 'the Ollama panel');
  await f.spot('.osetup');
  await f.report({step: 'panel', case: $('.osetup').dataset.case, text: $('.osetup').innerText,
                  header: $('#pSub') ? $('#pSub').innerText : ''});
});
