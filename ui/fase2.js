// Extensions of the page core, loaded after app.js. They change the core
// only by wrapping its named functions (renderModels, renderHeader, fit,
// curModel, send, stop, ...), which the core always calls by their current
// global name, so a wrapper assigned here applies everywhere, start-up
// included.
'use strict';

// ── Cloud providers and chain ───────────────────────────────────────────

// ── Cloud model in the picker and header ────────────────────────────────

// ── Cloud turn and fallback ─────────────────────────────────────────────

// ── Working-folder agent ────────────────────────────────────────────────

// ── Providers and keys ──────────────────────────────────────────────────

// ── Catalog and first model ─────────────────────────────────────────────

// ── Dictation ───────────────────────────────────────────────────────────

// ── Copy, rewind and artifacts to folder ────────────────────────────────

// ── Start-up of the extensions ──────────────────────────────────────────
