// Ctrl+Space held records from the microphone (WebKit's mock device);
// letting go sends the recording to the speech engine and the text lands in
// the message box.
__flow.run(async (f) => {
  $('#ta').focus();
  await f.step({step: 'hold-to-talk'}, () => $('#ta').value.includes('desde el micrófono'),
               'the transcript');
  await f.report({step: 'transcribed', text: $('#ta').value});
});
