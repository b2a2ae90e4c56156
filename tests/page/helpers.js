'use strict';
// Shared set-up of the page tests: one headless Chromium per test file, a
// fresh page per test, the page opened from disk like a user would.
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { pathToFileURL } = require('url');
const { chromium } = require('playwright-core');

// The page as scripts/stage-page puts it together (scripts/test-page runs
// it first): the sources' files, the generated page_contract.js and the
// development emulator in layout/dev.
const STAGE = process.env.NORVANE_PAGE_STAGE || path.join(__dirname, '..', '..', 'build', 'page');
const LAYOUT = path.join(STAGE, 'layout');
const INDEX_URL = pathToFileURL(path.join(LAYOUT, 'production', 'index.html')).href;
// The sources of the page (what the stage is made from).
const SOURCE_LAYOUT = path.join(__dirname, '..', '..', 'resources', 'layout');

// The page contract as the page reads it.
const CONTRACT = (() => {
  const file = path.join(LAYOUT, 'production', 'page_contract.js');
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: run scripts/stage-page first`);
  const sandbox = { window: {} };
  vm.runInNewContext(fs.readFileSync(file, 'utf8'), sandbox, { filename: file });
  return sandbox.window.NorvanePageContract;
})();

// The program's methods, and the route of each page number.
const PROGRAM_METHODS = CONTRACT.methods.map((m) => m.name);
const ROUTES = [];
for (const p of CONTRACT.pages) ROUTES[p.number] = p.route;
const LINKED_ROUTES = [
  'simplePage/share', 'simplePage/share-mail', 'simplePage/protect-another',
  'simplePage/legal-notes', 'simplePage/manual', 'simplePage/install_default',
];

// playwright-core gives every launch a fresh temporary profile of its own.
async function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// Opens the page at the window's size. `init` runs in the page before any
// of its scripts (a stand-in for the program's window.external, a changed
// dictionary, ...). `query` is added to the address (the emulator's
// ?emulate=... cases). Page errors fail the test that opened the page.
async function open(browser, { init, initArg, scale = 1, query = '' } = {}) {
  const context = await browser.newContext({ viewport: { width: 858, height: 610 }, deviceScaleFactor: scale });
  // Generous bounds: the build machines are shared, and a page that opens
  // in a fraction of a second when idle took over 5 s under a parallel
  // build. A broken page still fails: it never gets there.
  context.setDefaultTimeout(15000);
  context.setDefaultNavigationTimeout(30000);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(new Error(m.text())); });
  if (init) await page.addInitScript(init, initArg);
  await page.goto(INDEX_URL + query);
  await page.waitForSelector('#main-region[data-route]');
  page.errors = errors;
  return page;
}

function route(page) {
  return page.locator('#main-region').getAttribute('data-route');
}

async function waitRoute(page, expected) {
  await page.waitForFunction((r) => document.getElementById('main-region').getAttribute('data-route') === r, expected);
}

// Calls the emulator saw, optionally only those of one method. A page that
// has the whole program never loads the emulator: then there are none.
function emulatorCalls(page, name) {
  return page.evaluate((n) => (window.NorvaneEmulator ? window.NorvaneEmulator.calls : [])
    .filter((c) => !n || c.name === n).map((c) => ({ name: c.name, args: c.args })), name || null);
}

// Puts a recording stand-in for the program on window.external before the
// page starts. `offer` lists the methods it has; each answers with
// `answers[name]` (a value, or a function of the arguments) and records the
// call in window.__programCalls.
function programInit({ offer, answers }) {
  const calls = [];
  const external = {};
  offer.forEach((name) => {
    external[name] = function () {
      const args = Array.prototype.slice.call(arguments);
      calls.push({ name, args });
      const a = answers && answers[name];
      if (typeof a === 'string' && a.indexOf('fn:') === 0) return (new Function('args', a.slice(3)))(args);
      return a;
    };
  });
  Object.defineProperty(window, 'external', { value: external, configurable: true });
  window.__programCalls = calls;
}

// Installing-page statuses as the program sends them (installStatus), one
// per kind of moment of a run of three products.
const MB = 1048576;
const RUN = (states, extra) => Object.assign({
  products: [
    { id: 'fortress', name: 'Norvane Fortress', state: states[0] },
    { id: 'tidy', name: 'Norvane Tidy', state: states[1] },
    { id: 'patcher', name: 'Norvane Patcher', state: states[2] },
  ],
  current: 0, bytesDone: 0, bytesTotal: null, rate: null, waiting: null,
}, extra);
const STATUSES = {
  downloading: RUN(['downloading', 'queued', 'queued'], { bytesDone: 45 * MB, bytesTotal: 120 * MB, rate: 0.42 * MB }),
  installing: RUN(['alreadyInstalled', 'installing', 'queued'], { current: 1, bytesDone: 18 * MB, bytesTotal: 18 * MB }),
  'wait-network': RUN(['downloading', 'queued', 'queued'], { bytesDone: 3 * MB, bytesTotal: 120 * MB, waiting: { for: 'network' } }),
  'wait-retry': RUN(['installed', 'failed', 'downloading'], { current: 2, bytesDone: 5 * MB, bytesTotal: 12 * MB, waiting: { for: 'retry', seconds: 8 } }),
  'wait-other': RUN(['installed', 'installing', 'queued'], { current: 1, waiting: { for: 'otherInstallation' } }),
};

module.exports = {
  launch, open, route, waitRoute, emulatorCalls, programInit, ROUTES, LINKED_ROUTES, PROGRAM_METHODS, CONTRACT,
  LAYOUT, SOURCE_LAYOUT, INDEX_URL, STATUSES,
};
