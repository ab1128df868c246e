// Ollama installed but stopped: the panel offers "Iniciar Ollama"; once it
// is clicked the server comes up, the picker fills in by itself, and the
// model chosen there answers a message.
__flow.run(async (f) => {
  await f.until(() => $('.osetup[data-case="stopped"]'), 'the stopped panel');
  await f.step({step: 'start', text: $('.osetup').innerText, click: await f.spot('[data-ostart]')},
               () => $('.osetup .owait'), 'the wait');
  await f.step({step: 'waiting', text: $('.osetup .owait').innerText},
               () => !$('.osetup') && S.models.length, 'the models');
  // The person opens the picker and chooses the model it now lists.
  await f.step({step: 'picker', click: await f.spot('#pickerBtn')},
               () => $('#mlist [data-m]') && $('#mlist [data-m]').offsetWidth, 'the list');
  await f.step({step: 'pick', click: await f.spot('#mlist [data-m]')},
               () => S.current && !S.switching, 'the model chosen');
  $('#ta').value = 'Hola';
  $('#ta').dispatchEvent(new Event('input'));
  await f.step({step: 'send', models: S.models.map((m) => m.name), current: S.current,
                click: await f.spot('#send')},
               () => S.sess.messages.length === 2 && !$('#send').classList.contains('stop') &&
                   f.lastMessage().stats,
               'the reply');
  await f.report({step: 'answered', reply: structuredClone(f.lastMessage()),
                  shown: $('#msgs').innerText});
});
