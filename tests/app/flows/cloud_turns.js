// After a restart: the keys are still there; one reply from the first
// provider, then one that fails over to the second and falls back to the
// computer's own model.
__flow.run(async (f) => {
  await f.until(() => C.keys.length === 2, 'the stored keys');
  pickCloud('auto');
  const say = async (text, replies) => {
    $('#ta').value = text;
    $('#ta').dispatchEvent(new Event('input'));
    await f.step({step: 'send', click: await f.spot('#send')},
                 () => S.sess.messages.length === replies * 2 &&
                     !$('#send').classList.contains('stop') && f.lastMessage().content,
                 `reply ${replies}`);
  };
  await say('Hola nube', 1);
  const first = structuredClone(f.lastMessage());
  await say('Otra vez', 2);
  await f.report({
    step: 'replies',
    keys: C.keys,
    first,
    second: structuredClone(f.lastMessage()),
    shown: $('#msgs').innerText,
    session: S.sess.id,
  });
});
