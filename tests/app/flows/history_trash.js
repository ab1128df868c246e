// Searching every message, opening the conversation at a match, deleting
// and "Deshacer", in both palettes: the person types and clicks through X.
__flow.run(async (f) => {
  const palette = (name) => {
    S.set.theme = name;
    applyTheme();
  };
  palette('light');
  await f.step({step: 'search', click: await f.spot('#search')},
               () => document.activeElement === $('#search'), 'the search box focused');
  await f.until(() => document.querySelector('#msgHits .hit'), 'the hits in messages');
  const hit = '#msgHits .hit[data-hs="m"]';
  await f.step({step: 'hits', click: await f.spot(hit), hits: $('#msgHits').innerText},
               () => S.sess.id === 'm' && document.querySelector('#msgs .msg.flash'), 'the jump');
  const el = msgEl(31);
  const box = el.getBoundingClientRect();
  const chat = $('#chat').getBoundingClientRect();
  await f.report({
    step: 'jumped',
    inView: box.top >= chat.top && box.bottom <= chat.bottom,
    marked: CSS.highlights.has('tovira-hit') ? [...CSS.highlights.get('tovira-hit')][0].toString() : '',
  });
  await f.sleep(2600);  // the highlight fades
  palette('dark');
  await f.sleep(300);
  await f.report({step: 'dark'});
  await f.step({step: 'delete', hover: await f.spot('#sessions [data-s="n"]'),
                click: await f.spot('#sessions [data-s="n"] .del')},
               () => $('#toast').classList.contains('show') && !$('#toastAct').hidden, 'the toast');
  await f.step({step: 'undo', click: await f.spot('#toastAct'), toast: $('#toastTxt').textContent},
               () => S.index.some((x) => x.id === 'n'), 'the session back');
  await f.until(() => !$('#msgHits').classList.contains('stale'), 'the results again');
  await f.report({step: 'restored', listed: S.index.map((x) => x.id)});
  await deleteSession('v');
  await f.step({step: 'trash', click: await f.spot('#trashBtn')},
               () => $('#dlgTrash').classList.contains('show') && $('#trashList .trow'), 'the trash');
  await f.sleep(300);
  await f.report({step: 'trash-open', rows: $('#trashList').innerText});
  palette('light');
  await f.sleep(300);
  await f.report({step: 'light-again'});
});
