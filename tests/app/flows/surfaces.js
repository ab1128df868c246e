// The surfaces drawn over the conversation (the settings sheet, the model
// picker, a confirmation), each opened over a long stored conversation: the
// page's root class and how opaque each surface is drawn. The person takes
// a screenshot and closes each one with a click.
__flow.run(async (f) => {
  const messages = [];
  for (let i = 0; i < 60; i++) {
    messages.push({role: 'user', content: `Pregunta ${i} sobre el jardín`, images: [], files: []});
    messages.push({
      role: 'assistant',
      model: 'qwen3:8b',
      content: `${'Una respuesta larga que llena la pantalla. '.repeat(12)}\n\n- uno\n- dos`,
      thinking: '',
    });
  }
  const doc = {...newSession(), id: 'larga', title: 'Larga', messages};
  await call('store_write', {rel: 'sesiones/larga.json', value: doc});
  await openSession('larga');
  $('#chat').scrollTop = 600;
  // The alpha a colour is drawn with, as a canvas paints it.
  const alpha = (selector) => {
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.fillStyle = getComputedStyle($(selector)).backgroundColor;
    ctx.fillRect(0, 0, 1, 1);
    return ctx.getImageData(0, 0, 1, 1).data[3];
  };
  const surfaces = [
    ['sheet', () => openSettings('general'), '.sheet', '#closeSettings', () => !$('#scrim.show')],
    ['picker', () => $('#pickerBtn').click(), '#models', '#pickerBtn', () => !$('#models.show')],
    ['dialog', () => ask('¿Borrar esta sesión?', 'Se borra de este equipo y no se puede deshacer.',
                         'Borrar'), '#ask .dbox', '#askNo', () => !$('#ask.show')],
  ];
  for (const [step, open, surface, close, closed] of surfaces) {
    open();
    await f.sleep(400);  // past the fade-in
    await f.step({step, root: document.documentElement.className, alpha: alpha(surface),
                  click: await f.spot(close)}, closed, `${step} closed`);
  }
  await f.report({step: 'done'});
});
