// A working folder chosen in the folder dialog; a write the model asks for
// waits for approval, is applied, and is undone.
__flow.run(async (f) => {
  await f.step({step: 'choose-folder', click: await f.spot('#folderBtn')}, () => S.sess && S.sess.folder,
               'the working folder');
  $('#ta').value = 'Cambia dos';
  $('#ta').dispatchEvent(new Event('input'));
  const card = '#msgs .dcard';
  await f.step({step: 'send', click: await f.spot('#send'), folder: S.sess.folder},
               () => document.querySelector(`${card} [data-wyes]`), 'the approval card');
  await f.step({step: 'approve', click: await f.spot(`${card} [data-wyes]`)},
               () => document.querySelector(`${card} [data-wundo]`) &&
                   !$('#send').classList.contains('stop'),
               'the applied change and the end of the turn');
  await f.step({step: 'undo', click: await f.spot(`${card} [data-wundo]`)},
               () => !document.querySelector(`${card} [data-wundo]`), 'the undone change');
  await f.report({step: 'undone', card: document.querySelector(card).innerText});
});
