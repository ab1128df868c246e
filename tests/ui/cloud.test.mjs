// The cloud's rules in the page, against a real bridge and fake providers:
// settings repair, the chain, model resolution, failure classes, blocking,
// the daily count and trimming for a provider's limit.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {FakeProviders} from './lib/fake_provider.mjs';
import {assertNoClientEnglish, launchBrowser, openApp, startedUp} from './lib/page.mjs';

const ORDER =
    ['groq', 'google', 'nvidia', 'github', 'openrouter', 'cloudflare', 'mistral', 'ollama'];
const CF = '0123456789abcdef0123456789ABCDEF';

let browser;
let fake;
let app;
before(async () => {
  browser = await launchBrowser();
  fake = await new FakeProviders().start();
  app = await openApp(browser, {
    routes: fake.routes(),
    keys: {
      groq: 'k-groq',
      nvidia: 'k-nvidia',
      github: 'k-github',
      cloudflare: 'k-cf',
      google: 'k-g',
      openrouter: 'k-or'
    },
    // A western time zone: local midnight lies five hours after UTC's.
    timezoneId: 'America/Bogota',
  });
  await startedUp(app.page);
  await app.page.waitForFunction(() => C.keys.length === 6);
});
after(async () => {
  try {
    await assertNoClientEnglish(app);
  } finally {
    await app.close();
  }
  await browser.close();
  await fake.close();
});

const inPage = (fn, arg) => app.page.evaluate(fn, arg);

describe('cloud settings repair', () => {
  const DEFAULT = {order: ORDER, enabled: {}, model: {}, usage: {}, cfAccount: '', toLocal: true};
  const CASES = [
    ['absent', undefined, DEFAULT],
    ['not an object', 'nube', DEFAULT],
    ['an order that is not a list', {order: 'groq'}, DEFAULT],
    [
      'an old order lacking newer providers, with an unknown id kept in place',
      {order: ['mistral', 'acme', 'groq']},
      {
        ...DEFAULT,
        order: [
          'mistral', 'acme', 'groq', 'google', 'nvidia', 'github', 'openrouter', 'cloudflare',
          'ollama'
        ]
      },
    ],
    [
      'duplicate ids and non-texts in the order',
      {order: ['groq', 'google', 'groq', 7, null, 'google']},
      DEFAULT,
    ],
    [
      'null and wrong-typed maps, a numeric account',
      {enabled: null, model: 5, usage: ['x'], cfAccount: 12},
      DEFAULT,
    ],
    ['a stored false of toLocal', {toLocal: false}, {...DEFAULT, toLocal: false}],
    ['a toLocal that is not a boolean', {toLocal: 'no'}, DEFAULT],
    [
      'kept values',
      {
        enabled: {groq: false},
        model: {groq: 'x'},
        usage: {groq: {day: '2026-01-01', n: 3}},
        cfAccount: CF
      },
      {
        ...DEFAULT,
        enabled: {groq: false},
        model: {groq: 'x'},
        usage: {groq: {day: '2026-01-01', n: 3}},
        cfAccount: CF
      },
    ],
  ];
  test('each damaged form comes back whole', async () => {
    for (const [what, stored, want] of CASES) {
      const got = await inPage((cloud) => {
        S.set = {...structuredClone(DEFAULTS)};
        if (cloud !== undefined) S.set.cloud = cloud;
        return repairSettings().cloud;
      }, stored === undefined ? undefined : stored);
      assert.deepEqual(got, want, what);
    }
  });

  test('voice settings are created once and kept after', async () => {
    const got = await inPage(() => {
      S.set = structuredClone(DEFAULTS);
      const first = structuredClone(repairSettings().voice);
      S.set.voice.model = 'small';
      return [first, repairSettings().voice];
    });
    assert.deepEqual(
        got,
        [{model: 'base', lang: 'es', after: 'send'}, {model: 'small', lang: 'es', after: 'send'}]);
  });
});

describe('the chain', () => {
  test('follows keys, switches, order and the Cloudflare account', async () => {
    const got = await inPage(async (cf) => {
      S.set = structuredClone(DEFAULTS);
      S.set.cloud = {order: ['github', 'cloudflare', 'nvidia', 'groq'], enabled: {nvidia: false}};
      repairSettings();  // as the stored settings are when read
      await refreshKeys();
      const out = {keys: C.keys, enabled: {...S.set.cloud.enabled}, noAccount: chain()};
      S.set.cloud.cfAccount = 'not-an-account';
      out.badAccount = chain();
      S.set.cloud.cfAccount = cf;
      out.withAccount = chain();
      return out;
    }, CF);
    assert.deepEqual(got.keys, ['groq', 'google', 'nvidia', 'github', 'openrouter', 'cloudflare']);
    // A stored false stays; providers with a key and no entry are switched on.
    assert.deepEqual(got.enabled, {
      nvidia: false,
      github: true,
      cloudflare: true,
      groq: true,
      google: true,
      openrouter: true
    });
    assert.deepEqual(got.noAccount, ['github', 'groq', 'google', 'openrouter']);
    assert.deepEqual(got.badAccount, ['github', 'groq', 'google', 'openrouter']);
    assert.deepEqual(got.withAccount, ['github', 'cloudflare', 'groq', 'google', 'openrouter']);
  });

  test('a failing key_has leaves no keys and an empty chain', async () => {
    const got = await inPage(async () => {
      const invoke = window.bridge.invoke;
      window.bridge.invoke = (name, args) =>
          name === 'key_has' ? Promise.reject('falla') : invoke(name, args);
      await refreshKeys();
      window.bridge.invoke = invoke;
      const out = {keys: C.keys, chain: chain()};
      await refreshKeys();
      return out;
    });
    assert.deepEqual(got, {keys: [], chain: []});
  });

  test('the Cloudflare address carries the account, encoded', async () => {
    const url = await inPage(() => {
      S.set.cloud.cfAccount = 'a/b c';
      const u = provBase('cloudflare');
      S.set.cloud.cfAccount = '';
      return u;
    });
    assert.equal(url, 'https://api.cloudflare.com/client/v4/accounts/a%2Fb%20c/ai/v1');
  });
});

describe('model resolution', () => {
  // [provider, model-list reply, stored model, expected]
  const CASES = [
    [
      'google', {
        models: [
          {name: 'models/gemini-2.0-flash-lite'}, {name: 'models/gemini-2.5-flash-lite-preview-06'},
          {name: 'models/gemini-2.5-flash-lite'}, {name: 'models/gemini-2.5-flash'}
        ]
      },
      '', 'gemini-2.5-flash-lite'
    ],
    [
      'google', [{id: 'models/x-flash-lite-exp'}, {id: 'models/y-flash-lite-tts'}], '',
      'y-flash-lite-tts'
    ],
    ['google', {data: [{id: 'models/gemini-pro'}]}, '', 'gemini-pro'],
    [
      'nvidia', {
        data: [
          {id: 'qwen/qwen3-235b-instruct'}, {id: 'qwen/qwen3-32b-instruct'},
          {id: 'deepseek-ai/deepseek-v3.1'}
        ]
      },
      '', 'qwen/qwen3-32b-instruct'
    ],
    [
      'groq', {data: [{id: 'llama-3.3-70b-versatile'}, {id: 'openai/gpt-oss-120b'}]}, '',
      'openai/gpt-oss-120b'
    ],
    // A stored model wins before the preferences, listed or not.
    ['groq', {data: [{id: 'openai/gpt-oss-120b'}]}, 'qwen/qwen3-32b', 'qwen/qwen3-32b'],
    ['openrouter', [{id: 'a/b:free'}, {id: 'z/c'}, {id: 'a/c:free'}], '', 'a/c:free'],
  ];

  test('lists in every form, preferences, exclusions and a stored model', async () => {
    for (const [id, list, stored, want] of CASES) {
      fake.lists[id] = list;
      const got = await inPage(async ([id, stored]) => {
        C.models = {};
        S.set.cloud.model = stored ? {[id]: stored} : {};
        return resolveModel(id);
      }, [id, stored]);
      assert.equal(got, want, `${id} ${JSON.stringify(list)}`);
    }
    delete fake.lists.google;
    delete fake.lists.nvidia;
    delete fake.lists.groq;
    delete fake.lists.openrouter;
  });

  test('GitHub reads its catalogue; fixed providers never read a list', async () => {
    fake.requests.length = 0;
    const got = await inPage(async () => {
      C.models = {};
      S.set.cloud.model = {};
      return [
        await resolveModel('github'), await resolveModel('mistral'),
        await resolveModel('cloudflare')
      ];
    });
    assert.deepEqual(got, [
      'openai/gpt-4.1-mini', 'mistral-small-latest', '@cf/meta/llama-3.3-70b-instruct-fp8-fast'
    ]);
    assert.deepEqual(
        fake.requests.map((r) => `${r.provider} ${r.method} ${r.path}`),
        ['github GET /catalog/models']);
  });

  test(
      'a list read once per run; a failed read gives the first preference; empty is not kept',
      async () => {
        fake.requests.length = 0;
        fake.listStatus.nvidia = 500;
        fake.lists.google = {data: []};
        const got = await inPage(async () => {
          C.models = {};
          const nv = [await resolveModel('nvidia'), await resolveModel('nvidia')];
          const g = [await resolveModel('google'), await resolveModel('google')];
          return {nv, g, kept: {...C.models}};
        });
        delete fake.listStatus.nvidia;
        delete fake.lists.google;
        assert.deepEqual(got.nv, ['meta/llama-3.3-70b-instruct', 'meta/llama-3.3-70b-instruct']);
        assert.deepEqual(got.g, ['', '']);
        assert.deepEqual(got.kept, {nvidia: 'meta/llama-3.3-70b-instruct'});
        assert.deepEqual(
            fake.requests.map((r) => r.provider), ['nvidia', 'google', 'google'],
            'the empty answer is asked for again, the fallback model is not');
      });
});

describe('failures and blocking', () => {
  test('failure texts fall into their classes', async () => {
    const CASES = [
      ['HTTP 401: Invalid API Key', 'key'],
      ['HTTP 403: forbidden', 'key'],
      ['HTTP 429: too many', 'quota'],
      ['HTTP 402: pay', 'quota'],
      ['HTTP 400: Resource has been EXHAUSTED', 'quota'],
      ['HTTP 400: Rate Limit reached', 'quota'],
      ['HTTP 500: oops', 'down'],
      ['HTTP 503: unavailable', 'down'],
      ['Sin conexión: Could not connect to server', 'down'],
      ['Operation timed out after 15000 milliseconds', 'down'],
      ['HTTP 400: bad request', 'other'],
      ['Transferencia cortada', 'other'],
      ['Falta la llave de este proveedor', 'other'],
    ];
    const got = await inPage((texts) => texts.map(classify), CASES.map(([t]) => t));
    assert.deepEqual(got, CASES.map(([, k]) => k));
  });

  // 23:40 in Bogotá: local midnight is 20 minutes away, UTC's day is the next.
  const NOW = Date.parse('2026-03-10T04:40:00Z');
  const NOON = Date.parse('2026-03-10T17:00:00Z');
  const CASES = [
    [NOW, 'quota', '30s', 20 * 60000],  // until local midnight, more than 31 s
    [NOON, 'quota', '30s', 3600000],    // at most one hour
    [NOON, 'quota', undefined, 3600000],
    [NOON, 'quota', '2m', 121000],
    [NOON, 'quota', '2m59.56s', 180560],
    [NOON, 'quota', '1h2m', 3721000],
    [NOON, 'down', '300ms', 1300],
    [NOON, 'down', '30', 31000],
    [NOON, 'down', '2.5', 3500],
    [NOON, 'down', undefined, 60000],
    [NOON, 'down', 'pronto', 60000],
    [NOON, 'other', '', 60000],
    [NOON, 'key', '2m', 86400000],
  ];

  test('the block lasts as its reset text and kind say, then ends', async () => {
    for (const [now, kind, reset, want] of CASES) {
      await app.page.clock.setFixedTime(now);
      const got = await inPage(([kind, reset]) => {
        blockFor('groq', kind, reset ?? undefined);
        return [C.blocked.groq - Date.now(), blockedNow('groq')];
      }, [kind, reset ?? null]);
      assert.deepEqual(got, [want, true], `${kind} ${reset}`);
      await app.page.clock.setFixedTime(now + want - 1);
      assert.equal(await inPage(() => blockedNow('groq')), true);
      await app.page.clock.setFixedTime(now + want);
      assert.equal(await inPage(() => blockedNow('groq')), false);
    }
  });

  test('requests are counted per UTC day', async () => {
    const at = async (iso) => app.page.clock.setFixedTime(Date.parse(iso));
    await at('2026-03-10T04:40:00Z');  // still the 9th in Bogotá
    const first = await inPage(() => {
      S.set.cloud.usage = {groq: {day: '2026-03-09', n: 40}};
      countUse('groq');
      countUse('groq');
      countUse('nvidia');
      return [useCount('groq'), useCount('nvidia'), structuredClone(S.set.cloud.usage)];
    });
    assert.deepEqual(
        first, [2, 1, {groq: {day: '2026-03-10', n: 2}, nvidia: {day: '2026-03-10', n: 1}}]);
    await at('2026-03-10T23:59:59Z');
    assert.equal(await inPage(() => useCount('groq')), 2);
    await at('2026-03-11T00:00:00Z');
    const next = await inPage(() => {
      const before = useCount('groq');
      countUse('groq');
      return [before, S.set.cloud.usage.groq];
    });
    assert.deepEqual(next, [0, {day: '2026-03-11', n: 1}]);
  });
});

describe('trimming for a provider limit', () => {
  test('oldest first, never the system text, never below two messages', async () => {
    const got = await inPage(() => {
      const sys = {role: 'system', content: 's'.repeat(350)};
      const msg = (i) => ({role: i % 2 ? 'assistant' : 'user', content: `${i}`.padEnd(7000, '.')});
      const long = [sys, ...[0, 1, 2, 3, 4].map(msg)];
      const img = [
        {role: 'user', content: [{type: 'text', text: 'x'}]},
        {role: 'assistant', content: 'y'.repeat(100)}, {role: 'user', content: 'z'.repeat(100)}
      ];
      const size = (l) =>
          l.reduce((n, m) => n + (Array.isArray(m.content) ? 2000 : m.content.length), 0) / 3.5;
      const gh = trimFor(long, 8000);
      return {
        kept: gh.map((m) => m.content[0]),
        fits: size(gh) <= 6800,
        tight: trimFor(long, 10).map((m) => m.role),
        none: trimFor(long).length,
        // The image message counts 2000 characters, not its one: over
        // 400 × 0.85 tokens, so it goes.
        img: trimFor(img, 400).length,
      };
    });
    assert.deepEqual(
        got, {kept: ['s', '2', '3', '4'], fits: true, tight: ['system', 'user'], none: 6, img: 2});
  });
});
