// A ChatGPT export imported through the real open-file dialog, the row menu
// opened, and a reply repeated twice paged back through its versions.
__flow.run(async (f) => {
  openSettings('datos');
  await f.step({step: 'import', click: await f.spot('#importConv')}, () => S.index.length === 2,
               'the imported conversations');
  closeSettings();
  await f.step({step: 'menu', click: await f.spot('#sessions .item [data-smore]')},
               () => document.querySelector('#rowMenu.show'), 'the row menu');
  await f.sleep(400);  // the menu's fade, before the screenshot
  await f.step({step: 'menu-open', list: $('#sessions').innerText, menu: $('#rowMenu').innerText},
               () => !document.querySelector('#rowMenu.show'), 'the menu closed');
  $('#ta').value = 'Cuenta un chiste';
  $('#ta').dispatchEvent(new Event('input'));
  const reply = () => S.sess.messages[1];
  await f.step({step: 'send', click: await f.spot('#send')}, () => !S.turn && reply()?.stats,
               'the reply');
  for (const kept of [1, 2]) {
    await f.step({step: 'repeat', click: await f.spot('#msgs [data-retry]')},
                 () => !S.turn && reply().stats && (reply().versions || []).length === kept,
                 'the repeated reply');
  }
  await f.step({step: 'back', click: await f.spot('#msgs .vpager [data-ver="-1"]')},
               () => reply().shownVersion === 1, 'the earlier version');
  await f.report({step: 'paged', pager: $('#msgs .vpager').innerText, shown: reply().content});
});
