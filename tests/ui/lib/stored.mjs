// Stored sessions as the page writes them, for tests that put documents in
// the data directory themselves.

// A user's message and a reply, as stored.
export const asked = (content) => ({role: 'user', content, images: [], files: []});
export const answered = (content, thinking = '') =>
    ({role: 'assistant', model: 'llama3.2', content, thinking});

// A session document of `messages`; `extra` replaces or adds fields.
export function storedSession(id, title, updated, messages, extra = {}) {
  return {
    id,
    title,
    model: 'llama3.2',
    created: updated - 1000,
    updated,
    numCtx: 8192,
    messages,
    cut: 0,
    summary: '',
    ctx: {prompt: 5, eval: 6},
    ...extra,
  };
}
