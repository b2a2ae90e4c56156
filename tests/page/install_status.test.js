'use strict';
// The installing page as the program's installStatus tells it, the question
// before closing during a run, and the last page's advice and actions: in
// headless Chromium, against a recording stand-in for the program.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launch, open, route, programInit, ROUTES, PROGRAM_METHODS } = require('./helpers');

const MB = 1048576;

// A stand-in that offers every method. The status, outcome and percentage
// are read from window.__status, __outcome and __percent; `extra` runs in the
// page before its scripts (another dictionary, a clipboard, ...).
function program({ answers = {}, extra = '' } = {}) {
  return {
    init: (arg) => {
      if (arg.extra) (new Function(arg.extra))();
      (new Function('arg', 'return (' + arg.programInit + ')(arg.setup);'))(arg);
    },
    initArg: {
      extra,
      programInit: programInit.toString(),
      setup: {
        offer: PROGRAM_METHODS,
        answers: Object.assign({
          IsCppConnected: 1,
          GetLanguage: 'en',
          GetInstallPercents: 'fn:return window.__percent || 0;',
          GetAreaCollection: '[]',
          GetProductCollection: '[{"id":"fortress","state":1,"areas":["Device"]}]',
          GetAttr: 'fn:return args[0] === "installStatus" ? window.__status : args[0] === "installOutcome" ? window.__outcome : "";',
        }, answers),
      },
    },
  };
}

const calls = (page, name) => page.evaluate((n) => window.__programCalls
  .filter((c) => c.name === n).map((c) => c.args), name);

// A run of three products in the given states; `extra` overrides the rest.
const RUN = (states, extra) => Object.assign({
  products: [
    { id: 'fortress', name: 'Norvane Fortress', state: states[0] },
    { id: 'tidy', name: 'Norvane Tidy', state: states[1] },
    { id: 'patcher', name: 'Norvane Patcher', state: states[2] },
  ],
  current: 0, bytesDone: 0, bytesTotal: null, rate: null, waiting: null,
}, extra);

// The program announces a new status (a document, or raw text).
const setStatus = (page, status) => page.evaluate((s) => {
  window.__status = s;
  window.ClientAPI.ChangedAttr('installStatus');
}, typeof status === 'string' ? status : JSON.stringify(status));

const setPercent = (page, percent) => page.evaluate((p) => {
  window.__percent = p;
  window.ClientAPI.ChangedAttr('installPercents');
}, percent);

const text = (page, selector) => page.locator(selector).innerText();

// Page time moves only when the test says so.
async function freezeClock(page) {
  await page.clock.install({ time: new Date('2030-01-01T10:00:00Z') });
  await page.clock.pauseAt(new Date('2030-01-01T10:00:01Z'));
}

const checklist = (page) => page.locator('#checklist li').evaluateAll((items) => items.map((li) => [
  li.querySelector('.check-name').textContent,
  li.querySelector('.check-state') ? li.querySelector('.check-state').textContent : '',
  li.classList.contains('is-current'),
]));

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

describe('the installing page tells what the run does', () => {
  test('the title names the step and the product, the bar the bytes, the checklist every product', async () => {
    const page = await open(browser, program());
    await page.evaluate(() => window.ClientAPI.GoToPage(3));
    assert.equal(await text(page, '#progress-title'), 'Installing the application...', 'until the first status');
    assert.equal(await page.isVisible('#checklist'), false);

    await setStatus(page, RUN(['downloading', 'queued', 'queued'], { bytesDone: 45 * MB, bytesTotal: 120 * MB }));
    assert.equal(await text(page, '#progress-title'), 'Downloading Norvane Fortress (1 of 3)');
    assert.equal(await text(page, '#progress-bytes'), '45 MB of 120 MB');
    assert.deepEqual(await checklist(page), [
      ['Norvane Fortress', 'Downloading', true], ['Norvane Tidy', 'Waiting', false], ['Norvane Patcher', 'Waiting', false]]);

    await setStatus(page, RUN(['alreadyInstalled', 'installing', 'queued'], { current: 1, bytesDone: 18 * MB, bytesTotal: 18 * MB }));
    assert.equal(await text(page, '#progress-title'), 'Installing Norvane Tidy (2 of 3)');
    assert.equal(await text(page, '#progress-bytes'), '', 'no bytes while a setup runs');
    assert.deepEqual(await checklist(page), [
      ['Norvane Fortress', 'Already installed', false], ['Norvane Tidy', 'Installing', true], ['Norvane Patcher', 'Waiting', false]]);

    await setStatus(page, RUN(['installed', 'failed', 'notReached'], { current: -1 }));
    assert.equal(await text(page, '#progress-title'), 'Installing the application...');
    assert.deepEqual(await checklist(page), [
      ['Norvane Fortress', 'Installed', false], ['Norvane Tidy', 'Failed', false], ['Norvane Patcher', 'Not installed', false]]);

    // Sizes as the system shows them; an unknown total gives what is done.
    const SIZES = [
      [5 * MB, 12 * MB, '5.0 MB of 12 MB'],
      [512 * 1024, 2 * MB, '512 KB of 2.0 MB'],
      [1536 * MB, 2048 * MB, '1.5 GB of 2.0 GB'],
      [0, 100, '0 KB of 1 KB'],
      [3 * MB, null, '3.0 MB downloaded'],
    ];
    for (const [done, total, expected] of SIZES) {
      await setStatus(page, RUN(['downloading', 'queued', 'queued'], { bytesDone: done, bytesTotal: total }));
      assert.equal(await text(page, '#progress-bytes'), expected);
    }

    // What the page cannot read leaves the title at its start; a product
    // without a name gets the dictionary's, and a name is shown as text.
    for (const bad of ['', '{', '[]', '{"products":"x"}', '{"products":[{"id":"fortress","state":"downloading"}],"current":1}']) {
      await setStatus(page, bad);
      assert.equal(await text(page, '#progress-title'), 'Installing the application...', bad);
    }
    await setStatus(page, { products: [{ id: 'fortress', state: 'downloading' }, { id: 'x', name: '<img src=x onerror="window.__injected=1">', state: 'sideways' }], current: 0 });
    assert.equal(await text(page, '#progress-title'), 'Downloading Fortress (1 of 2)');
    assert.deepEqual(await checklist(page), [['Fortress', 'Downloading', true], ['<img src=x onerror="window.__injected=1">', '', false]]);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    assert.deepEqual(page.errors, []);
  });

  test('time left in words from the bytes to go and the rate, only after 5 s of the download', async () => {
    const page = await open(browser, program());
    await freezeClock(page);
    // [what, bytes to go, rate in bytes/s, ms since the download began, status changes, expected]
    const CASES = [
      ['4.9 s in', 117 * MB, MB, 4900, {}, ''],
      ['5 s in, 117 s to go', 117 * MB, MB, 5000, {}, 'About 2 minutes left'],
      ['61 s to go', 61 * MB, MB, 6000, {}, 'About 1 minute left'],
      ['3 minutes to go', 180 * MB, MB, 6000, {}, 'About 3 minutes left'],
      ['59 s to go', 59 * MB, MB, 6000, {}, 'Less than a minute left'],
      ['1 s to go', MB, MB, 6000, {}, 'Less than a minute left'],
      ['nothing to go', 0, MB, 6000, {}, 'Less than a minute left'],
      ['an hour to go', 3600 * MB, MB, 6000, {}, 'About 1 hour left'],
      ['two hours to go', 7200 * MB, MB, 6000, {}, 'About 2 hours left'],
      ['rate unknown', 60 * MB, null, 6000, {}, ''],
      ['rate 0', 60 * MB, 0, 6000, {}, ''],
      ['total unknown', 60 * MB, MB, 6000, { bytesTotal: null }, ''],
      ['while waiting', 60 * MB, MB, 6000, { waiting: { for: 'retry', seconds: 30 } }, ''],
      ['while installing', 60 * MB, MB, 6000, { products: RUN(['installing', 'queued', 'queued']).products }, ''],
    ];
    for (const [what, left, rate, ms, changes, expected] of CASES) {
      await page.evaluate(() => window.ClientAPI.GoToPage(3));
      const total = 8000 * MB;
      await setStatus(page, RUN(['downloading', 'queued', 'queued'], Object.assign({ bytesDone: total - left, bytesTotal: total, rate }, changes)));
      await page.clock.runFor(ms);
      await setStatus(page, RUN(['downloading', 'queued', 'queued'], Object.assign({ bytesDone: total - left, bytesTotal: total, rate }, changes)));
      assert.equal(await text(page, '#progress-remaining'), expected, what);
    }

    // The next product's download starts its own 5 s, and so does the
    // same download after a wait.
    await setStatus(page, RUN(['installed', 'downloading', 'queued'], { current: 1, bytesDone: 0, bytesTotal: 100 * MB, rate: MB }));
    assert.equal(await text(page, '#progress-remaining'), '');
    await page.clock.runFor(5000);
    assert.equal(await text(page, '#progress-remaining'), 'About 2 minutes left', 'shown without waiting for the next status');
    await setStatus(page, RUN(['installed', 'downloading', 'queued'], { current: 1, bytesDone: 0, bytesTotal: 100 * MB, rate: MB, waiting: { for: 'network' } }));
    await setStatus(page, RUN(['installed', 'downloading', 'queued'], { current: 1, bytesDone: 0, bytesTotal: 100 * MB, rate: MB }));
    assert.equal(await text(page, '#progress-remaining'), '');
    await page.clock.runFor(5000);
    assert.equal(await text(page, '#progress-remaining'), 'About 2 minutes left');
    assert.deepEqual(page.errors, []);
  });

  test('while the run waits the page says why, and counts down to the next try', async () => {
    const page = await open(browser, program());
    await freezeClock(page);
    await page.evaluate(() => window.ClientAPI.GoToPage(3));
    const base = RUN(['downloading', 'queued', 'queued'], { bytesDone: MB, bytesTotal: 10 * MB });
    assert.equal(await page.isVisible('#install-wait'), false);
    await setStatus(page, Object.assign({}, base, { waiting: { for: 'network' } }));
    assert.equal(await text(page, '#install-wait'), 'Waiting for a network connection\u2026');
    await setStatus(page, Object.assign({}, base, { waiting: { for: 'otherInstallation' } }));
    assert.equal(await text(page, '#install-wait'), 'Another installation is running. Waiting\u2026');
    await setStatus(page, Object.assign({}, base, { waiting: { for: 'retry', seconds: 8 } }));
    assert.equal(await text(page, '#install-wait'), 'Trying again in 8 s\u2026');
    await page.clock.runFor(3000);
    assert.equal(await text(page, '#install-wait'), 'Trying again in 5 s\u2026');
    await page.clock.runFor(6000);
    assert.equal(await text(page, '#install-wait'), 'Trying again\u2026', 'never a count below one');
    await setStatus(page, Object.assign({}, base, { waiting: { for: 'nothing we know' } }));
    assert.equal(await page.isVisible('#install-wait'), false);
    assert.deepEqual(page.errors, []);
  });

  test('a polite live region announces each new product and each quarter of the run', async () => {
    const page = await open(browser, program());
    await page.evaluate(() => { window.__percent = 0; window.ClientAPI.GoToPage(3); });
    assert.equal(await page.getAttribute('#progress-announce', 'aria-live'), 'polite');
    await page.evaluate(() => {
      window.__said = [];
      new MutationObserver(() => {
        const t = document.getElementById('progress-announce').textContent;
        if (t) window.__said.push(t);
      }).observe(document.getElementById('progress-announce'), { childList: true, subtree: true });
    });
    const said = async () => { await page.evaluate(() => new Promise((r) => setTimeout(r, 0))); return page.evaluate(() => window.__said.splice(0)); };

    await setStatus(page, RUN(['downloading', 'queued', 'queued'], { bytesTotal: 10 * MB }));
    assert.deepEqual(await said(), ['Downloading Norvane Fortress (1 of 3)']);
    await setPercent(page, 10);
    await setStatus(page, RUN(['installing', 'queued', 'queued']));
    assert.deepEqual(await said(), [], 'the same product, another step: not a new product');
    await setPercent(page, 30);
    assert.deepEqual(await said(), ['25% done']);
    await setPercent(page, 40);
    assert.deepEqual(await said(), []);
    await setStatus(page, RUN(['installed', 'downloading', 'queued'], { current: 1, waiting: { for: 'network' } }));
    assert.deepEqual(await said(), ['Downloading Norvane Tidy (2 of 3)Waiting for a network connection\u2026']);
    await setStatus(page, RUN(['installed', 'downloading', 'queued'], { current: 1, waiting: { for: 'network' } }));
    assert.deepEqual(await said(), [], 'a wait is announced once');
    await setPercent(page, 80);
    assert.deepEqual(await said(), ['75% done']);
    await setPercent(page, 100);
    assert.deepEqual(await said(), ['100% done']);
    assert.deepEqual(page.errors, []);
  });

  test('the slides stay until the user picks another, and Stop comes before them for Tab', async () => {
    const page = await open(browser, program());
    await freezeClock(page);
    await page.evaluate(() => window.ClientAPI.GoToPage(3));
    await page.clock.runFor(60000);
    assert.equal(await page.getAttribute('#slide-1', 'class'), 'slide is-current');
    await page.click('.dot >> nth=1');
    assert.equal(await page.getAttribute('#slide-2', 'class'), 'slide is-current');

    await page.focus('#progress-title');
    const order = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.className));
    }
    assert.deepEqual(order, ['stop-button', 'js_open_url', 'dot', 'dot is-current', 'dot', 'my-norvane']);
  });
});

describe('closing during a run asks first', () => {
  test('during a run the close button asks "Stop the installation?"; Esc and Keep installing keep it, Stop closes', async () => {
    const page = await open(browser, program());
    const dialogShown = () => page.locator('#stop-dialog').count();
    // Before any run it closes at once.
    await page.click('#header-close-button');
    assert.equal(await dialogShown(), 0);
    assert.deepEqual(await calls(page, 'Close'), [[]]);

    await page.evaluate(() => window.ClientAPI.GoToPage(3));
    await page.click('#header-close-button');
    assert.equal(await dialogShown(), 1);
    assert.equal(await page.getAttribute('#stop-dialog', 'role'), 'alertdialog');
    assert.equal(await page.getAttribute('#stop-dialog', 'aria-modal'), 'true');
    assert.equal(await text(page, '#stop-dialog-title'), 'Stop the installation?');
    assert.equal(await page.getAttribute('#frame', 'aria-hidden'), 'true');
    const focused = () => page.evaluate(() => document.activeElement.id);
    assert.equal(await focused(), 'stop-keep-button');
    // The focus stays in the dialog both ways round.
    const walk = [];
    for (const key of ['Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      walk.push(await focused());
    }
    assert.deepEqual(walk, ['stop-confirm-button', 'stop-keep-button', 'stop-confirm-button', 'stop-keep-button']);
    // A click beside the dialog does not take the focus out of it.
    await page.mouse.click(100, 500);
    assert.equal(await focused(), 'stop-keep-button');

    await page.keyboard.press('Escape');
    assert.equal(await dialogShown(), 0);
    assert.equal(await focused(), 'header-close-button', 'the focus goes back where it was');
    assert.equal(await page.getAttribute('#frame', 'aria-hidden'), null);

    // The program asks the same when the system closes the window.
    await page.evaluate(() => window.ClientAPI.ConfirmStop());
    assert.equal(await dialogShown(), 1);
    await page.click('#stop-keep-button');
    assert.equal(await dialogShown(), 0);
    assert.deepEqual(await calls(page, 'Close'), [[]]);
    assert.deepEqual(await calls(page, 'StopInstall'), []);

    await page.evaluate(() => window.ClientAPI.ConfirmStop());
    await page.evaluate(() => window.ClientAPI.ConfirmStop());
    assert.equal(await dialogShown(), 1, 'asked once');
    await page.click('#stop-confirm-button');
    assert.equal(await dialogShown(), 0);
    assert.deepEqual(await calls(page, 'Close'), [[], []]);

    // The run ending takes the question away; after the run the close
    // button closes at once.
    await page.evaluate(() => window.ClientAPI.ConfirmStop());
    await page.evaluate(() => window.ClientAPI.GoToPage(4));
    assert.equal(await dialogShown(), 0);
    await page.click('#header-close-button');
    assert.equal(await dialogShown(), 0);
    assert.deepEqual(await calls(page, 'Close'), [[], [], []]);
    assert.deepEqual(page.errors, []);
  });
});

describe('the last page says what to do', () => {
  const FAILED = {
    result: 'failed',
    restartNeeded: 0,
    products: [
      { id: 'scout', result: 'installed' }, { id: 'tidy', result: 'alreadyInstalled' },
      { id: 'vault', result: 'downloadFailed' }, { id: 'fortress', result: 'damaged' },
      { id: 'kidzone', result: 'startFailed' }, { id: 'patcher', result: 'diskFull' },
      { id: 'shield', result: 'busy' }, { id: 'guard', result: 'exitCode', code: 1603 },
      { id: 'paysafe', result: 'notInstalled' }, { id: 'nextyear', result: 'somethingNew' },
      { id: 'x1', result: 'exitCode' }, { id: 'x2', result: 'downloadFailed' },
    ],
  };
  // Each missing product: its advice, or null where an earlier one gave it.
  const ADVICE = [
    ['vault', 'Check your internet connection, then try again.'],
    ['fortress', 'The download was damaged on its way. Try again.'],
    ['kidzone', 'Its setup could not be started. Try again.'],
    ['patcher', 'Free at least 12 MB on your disk, then try again.'],
    ['shield', 'Finish the other installation first, then try again.'],
    ['guard', 'The Guard installer reported error 1603.'],
    ['paysafe', 'Its setup was cancelled. Try again to install it.'],
    ['nextyear', 'Try again. If it fails again, download it yourself.'],
    ['x1', null],
    ['x2', null],
  ];

  test('advice per reason, the installed products, and Download it yourself for each failed one', async () => {
    const page = await open(browser, program());
    // The status saw the patcher's download size before the disk filled.
    await setStatus(page, RUN(['installed', 'installed', 'downloading'], { current: 2, bytesTotal: 12 * MB }));
    await page.evaluate((o) => { window.__outcome = o; window.ClientAPI.GoToPage(4); }, JSON.stringify(FAILED));
    const rows = await page.locator('#missing-list li').evaluateAll((items) => items.map((li) => [
      li.getAttribute('data-id'),
      li.querySelector('.missing-advice') ? li.querySelector('.missing-advice').textContent : null,
      li.querySelector('.missing-download') ? li.querySelector('.missing-download').getAttribute('aria-label') : null,
    ]));
    assert.deepEqual(rows.map(([id, advice]) => [id, advice]), ADVICE);
    // The spoken name holds the visible words ("download it yourself").
    assert.deepEqual(rows.map((r) => r[2]).slice(0, 2), ['Vault: download it yourself', 'Fortress: download it yourself']);
    assert.ok(rows.every((r) => r[2]), 'every failed product offers it');
    assert.deepEqual(await page.locator('#installed-list li').allInnerTexts(), ['Scout', 'Tidy']);

    await page.click('#missing-list li[data-id="guard"] .missing-download');
    await page.click('#missing-list li[data-id="vault"] .missing-download');
    assert.deepEqual(await calls(page, 'OpenProductDownload'), [['guard'], ['vault']]);
    assert.equal(await route(page), ROUTES[4]);

    // Without a known size the disk advice asks for space in general.
    const fresh = await open(browser, program());
    await fresh.evaluate((o) => { window.__outcome = o; window.ClientAPI.GoToPage(4); },
      JSON.stringify({ result: 'failed', restartNeeded: 0, products: [{ id: 'patcher', result: 'diskFull' }] }));
    assert.equal(await text(fresh, '.missing-advice'), 'Free some space on your disk, then try again.');
    assert.equal(await fresh.locator('#installed-list').count(), 0);
    assert.deepEqual(page.errors, []);
  });

  const DETAILS = [
    'Norvane Installer',
    'Not all products could be installed.',
    'Scout: Installed [scout, installed]',
    'Vault: download failed [vault, downloadFailed]',
    'Guard: setup error 1603 [guard, exitCode, 1603]',
    'Patcher: not reached [patcher, notRun]',
  ].join('\r\n');
  const SMALL = JSON.stringify({
    result: 'failed',
    restartNeeded: 0,
    products: [{ id: 'scout', result: 'installed' }, { id: 'vault', result: 'downloadFailed' },
      { id: 'guard', result: 'exitCode', code: 1603 }, { id: 'patcher', result: 'notRun' }],
  });

  test('Copy details puts a plain-text summary on the Windows control\'s clipboard, and says whether it got there', async () => {
    for (const accepted of [true, false]) {
      const page = await open(browser, program({
        extra: `window.clipboardData = { setData: function (type, text) { window.__clip = [type, text]; return ${accepted}; } };`,
      }));
      await page.evaluate((o) => { window.__outcome = o; window.ClientAPI.GoToPage(4); }, SMALL);
      await page.click('#copy-details-button');
      assert.deepEqual(await page.evaluate(() => window.__clip), ['Text', DETAILS]);
      assert.equal(await text(page, '#copy-status'), accepted ? 'The details are on the clipboard.' : 'The details could not be copied.');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'copy-details-button');
      await page.context().close();
    }
  });

  test('Copy details reaches the clipboard in a browser without clipboardData', async () => {
    const page = await open(browser, program());
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.evaluate((o) => { window.__outcome = o; window.ClientAPI.GoToPage(4); }, SMALL);
    await page.click('#copy-details-button');
    assert.equal(await text(page, '#copy-status'), 'The details are on the clipboard.');
    // A text field keeps line ends as LF: the lines arrive as lines.
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), DETAILS.replace(/\r\n/g, '\n'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'copy-details-button');
    assert.equal(await page.locator('textarea').count(), 0, 'the helper field is gone again');
  });

  test('after a stop, Install the rest runs what is left; without anything left it is not offered', async () => {
    const page = await open(browser, program());
    const CASES = [
      [{ result: 'stopped', products: [{ id: 'scout', result: 'installed' }, { id: 'vault', result: 'notRun' }] }, true],
      [{ result: 'stopped', products: [{ id: 'scout', result: 'installed' }, { id: 'vault', result: 'busy' }] }, true],
      [{ result: 'stopped', products: [{ id: 'scout', result: 'installed' }] }, false],
      [{ result: 'failed', products: [{ id: 'vault', result: 'notRun' }, { id: 'scout', result: 'busy' }] }, false],
    ];
    for (const [outcome, offered] of CASES) {
      await page.evaluate((o) => { window.__outcome = o; window.ClientAPI.GoToPage(4); }, JSON.stringify(outcome));
      assert.equal(await page.locator('#install-rest-button').count(), offered ? 1 : 0, JSON.stringify(outcome));
      assert.equal(await page.locator('#close-button').count(), 1);
    }
    await page.evaluate((o) => { window.__outcome = o; window.ClientAPI.GoToPage(4); }, JSON.stringify(CASES[0][0]));
    assert.deepEqual(await page.locator('#main-region .actions button').evaluateAll((b) => b.map((x) => x.id)),
      ['install-rest-button', 'copy-details-button', 'close-button']);
    await page.click('#install-rest-button');
    await page.click('#install-rest-button', { force: true });
    assert.deepEqual(await calls(page, 'InstallRest'), [[]], 'once');
    assert.deepEqual(await calls(page, 'RetryInstall'), []);
    assert.equal(await route(page), ROUTES[4], 'the program, not the page, starts the run');
    assert.deepEqual(page.errors, []);
  });
});

describe('dictionary lookups', () => {
  // A language of the test's own, with a plural rule of three forms and
  // its words in another order; what it lacks comes from English.
  const XX = `
    window.externalDictionaries = { xx: {
      RTL: '0',
      StatusDownloading: '[{count}/{index}] {product} <- {product}',
      TimeLeftMinutes: { one: 'one:{minutes}', few: 'few:{minutes}', other: 'other:{minutes}' },
      TimeLeftHours: { one: 'h-one:{hours}' },
      Advice_exitCode: '{code} {missing} {product}'
    } };
    window.externalPluralRules = { xx: function (n) { return n === 1 ? 'one' : n < 5 ? 'few' : 'other'; } };`;

  test('placeholders, plural forms by the language\'s rule, and English for missing keys', async () => {
    const page = await open(browser, program({ answers: { GetLanguage: 'xx' }, extra: XX }));
    await freezeClock(page);
    await page.evaluate(() => window.ClientAPI.GoToPage(3));
    assert.equal(await page.getAttribute('html', 'lang'), 'xx');
    const status = (left, extra) => RUN(['downloading', 'queued', 'queued'], Object.assign({ bytesDone: 0, bytesTotal: left, rate: 60 * MB }, extra));
    await setStatus(page, RUN(['downloading', 'queued', 'queued'], { products: [{ id: 'a', name: '{index}', state: 'downloading' }] }));
    assert.equal(await text(page, '#progress-title'), '[1/1] {index} <- {index}', 'a value is not searched for placeholders');
    await page.clock.runFor(5000);
    for (const [minutes, expected] of [[1, 'one:1'], [3, 'few:3'], [7, 'other:7']]) {
      await setStatus(page, status(minutes * 60 * 60 * MB));
      assert.equal(await text(page, '#progress-remaining'), expected);
    }
    // "h-one" has no "other": the category the rule gives is missing, so
    // "other" would be used, and it is missing too: then English.
    await setStatus(page, status(2 * 3600 * 60 * MB));
    assert.equal(await text(page, '#progress-remaining'), 'About 2 hours left');
    await setStatus(page, status(3600 * 60 * MB));
    assert.equal(await text(page, '#progress-remaining'), 'h-one:1');
    // Keys the language lacks come from English, in English.
    assert.equal(await text(page, '#stop-button'), 'Stop');
    assert.equal(await text(page, '#progress-percent'), '0%');
    await page.evaluate(() => {
      window.__outcome = JSON.stringify({ result: 'failed', products: [{ id: 'guard', result: 'exitCode', code: 5 }] });
      window.ClientAPI.GoToPage(4);
    });
    assert.equal(await text(page, '.missing-advice'), '5 {missing} Guard', 'a placeholder without a value stays');
    assert.deepEqual(page.errors, []);
  });
});

describe('the emulator plays the status', () => {
  // Device brings Fortress, Tidy and Patcher; each case asks the emulator
  // for one kind of wait, and says when it shows and what the title is then.
  const WAITS = [
    ['network', 1000, 'Waiting for a network connection\u2026', 'Downloading Norvane Fortress (1 of 3)'],
    ['retry', 4000, /^Trying again in [1-8] s\u2026$/, 'Downloading Norvane Fortress (1 of 3)'],
    ['otherinstall', 13000, 'Another installation is running. Waiting\u2026', 'Installing Norvane Fortress (1 of 3)'],
  ];
  for (const [ask, after, wait, title] of WAITS) {
    test(`?emulate=${ask}: the first product waits, then the run goes on to its end`, async () => {
      const page = await open(browser, { query: `?emulate=${ask}` });
      await freezeClock(page);
      await page.evaluate(() => window.NorvaneEmulator.methods.CheckAreaById('Device'));
      await page.evaluate(() => window.NorvaneEmulator.methods.StartInstall());
      await page.clock.runFor(after);
      assert.equal(await route(page), ROUTES[3]);
      if (typeof wait === 'string') assert.equal(await text(page, '#install-wait'), wait);
      else assert.match(await text(page, '#install-wait'), wait);
      assert.equal(await text(page, '#progress-title'), title);
      assert.deepEqual((await checklist(page)).map((c) => c[0]), ['Norvane Fortress', 'Norvane Tidy', 'Norvane Patcher']);
      await page.clock.runFor(10000);
      assert.equal(await page.isVisible('#install-wait'), false);
      await page.clock.runFor(40000);
      assert.equal(await route(page), ROUTES[4]);
      assert.equal(await text(page, '#main-region h1'), 'Your protection is now ready to use.');
      assert.deepEqual(page.errors, []);
    });
  }

  test('a stopped run offers Install the rest, which runs what the stop left', async () => {
    const page = await open(browser);
    await freezeClock(page);
    await page.evaluate(() => window.NorvaneEmulator.methods.CheckAreaById('Device'));
    await page.evaluate(() => window.NorvaneEmulator.methods.StartInstall());
    // Fortress (96 MB at about 10 MB/s, then its setup) is in; Tidy loads.
    await page.clock.runFor(11500);
    assert.deepEqual((await checklist(page)).map((c) => c[1]), ['Installed', 'Downloading', 'Waiting']);
    await page.click('#stop-button');
    await page.clock.runFor(100);
    assert.equal(await route(page), ROUTES[4]);
    assert.equal(await text(page, '#main-region h1'), 'The installation was stopped.');
    assert.deepEqual(await page.locator('#installed-list li').allInnerTexts(), ['Fortress']);
    await page.click('#install-rest-button');
    await page.clock.runFor(100);
    assert.equal(await route(page), ROUTES[3]);
    assert.deepEqual((await checklist(page)).map((c) => c[0]), ['Norvane Tidy', 'Norvane Patcher']);
    await page.clock.runFor(30000);
    assert.equal(await route(page), ROUTES[4]);
    assert.equal(await text(page, '#main-region h1'), 'Your protection is now ready to use.');
    assert.deepEqual(JSON.parse(await page.evaluate(() => window.NorvaneEmulator.methods.GetAttr('installOutcome'))).products
      .map((p) => [p.id, p.result]), [['tidy', 'installed'], ['patcher', 'installed']]);
    assert.deepEqual(page.errors, []);
  });
});

describe('layout of the new states', () => {
  const EIGHT = ['vault', 'fortress', 'tidy', 'patcher', 'kidzone', 'shield', 'guard', 'scout'];
  const STATES = [
    ['installing, eight products, waiting', 3, {
      products: EIGHT.map((id, i) => ({ id, name: `Norvane ${id} with a longer product name`, state: i < 3 ? 'installed' : i === 3 ? 'downloading' : 'queued' })),
      current: 3, bytesDone: 450 * MB, bytesTotal: 1200 * MB, rate: MB, waiting: { for: 'otherInstallation' },
    }, null],
    ['failed, eight products and the installed ones', 4, null, {
      result: 'failed', restartNeeded: 1,
      products: EIGHT.map((id, i) => ({ id, result: i < 6 ? ['downloadFailed', 'damaged', 'startFailed', 'diskFull', 'notInstalled', 'busy'][i] : 'installed' }))
        .concat([{ id: 'paysafe', result: 'exitCode', code: -1073741819 }]),
    }],
    ['stopped', 4, null, { result: 'stopped', restartNeeded: 0, products: EIGHT.map((id, i) => ({ id, result: i < 4 ? 'installed' : 'notRun' })) }],
  ];

  for (const rtl of [false, true]) {
    test(`nothing leaves the window or its box, the stop question included (${rtl ? 'right to left' : 'left to right'})`, async () => {
      const page = await open(browser, program({ extra: rtl ? `
        let d;
        Object.defineProperty(window, 'externalDictionaries', { configurable: true, set: (v) => { d = v; }, get: () => { if (d && d.en) d.en.RTL = '1'; return d; } });` : '' }));
      await freezeClock(page);
      for (const [label, number, status, outcome] of STATES) {
        await page.evaluate(([s, o, n]) => { window.__status = s; window.__outcome = o; window.ClientAPI.GoToPage(n); },
          [JSON.stringify(status), JSON.stringify(outcome), number]);
        await page.clock.runFor(6000);
        if (number === 3) await page.evaluate(() => window.ClientAPI.ConfirmStop());
        const problems = await page.evaluate(() => {
          const out = [];
          const doc = document.documentElement;
          if (doc.scrollWidth > 858 || doc.scrollHeight > 610) out.push(`document ${doc.scrollWidth}x${doc.scrollHeight}`);
          const main = document.getElementById('main-region').getBoundingClientRect();
          const shown = (n) => { const s = getComputedStyle(n); return s.visibility !== 'hidden' && s.display !== 'none' && n.getClientRects().length; };
          for (const n of document.querySelectorAll('#main-region *, #stop-dialog, #stop-dialog *')) {
            // Only what is on screen: not the spoken region, not what a
            // scrolling list holds beyond its edge.
            if (!shown(n) || n.closest('.visually-hidden, .slide:not(.is-current), .missing-list li, .checklist li')) continue;
            const r = n.getBoundingClientRect();
            const box = n.closest('#stop-dialog') ? { left: 0, top: 0, right: 858, bottom: 610 } : main;
            if (r.width && (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5)) {
              out.push(`outside: ${n.tagName}.${n.className}`);
            }
            const s = getComputedStyle(n);
            const scrolls = s.overflowY === 'auto' || s.overflowY === 'scroll';
            if (!scrolls && n.clientHeight && (n.scrollHeight > n.clientHeight + 1 || n.scrollWidth > n.clientWidth + 1)) {
              out.push(`spills: ${n.tagName}.${n.className} ${n.scrollWidth}x${n.scrollHeight} in ${n.clientWidth}x${n.clientHeight}`);
            }
          }
          return out;
        });
        assert.deepEqual(problems, [], label);
        await page.evaluate(() => window.ClientAPI.GoToPage(4));
      }
      assert.deepEqual(page.errors, []);
    });
  }
});
