'use strict';
// Every state of the page in every language, and in a pseudo-language made
// from English with every text 40 % longer: axe-core's WCAG 2.1 A and AA
// rules at 100 % and 200 %, the contrast of focus rings and control
// borders, and nothing that overflows its box. One page load per language;
// the emulator moves the page from state to state. A picture of each state
// goes to build/page/pictures/<language>/ (NORVANE_PAGE_PICTURES elsewhere).
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { launch, open, waitRoute, LAYOUT, STATUSES } = require('./helpers');
const { auditState, pseudoDictionary, writePicture } = require('./audit');

const PICTURES = process.env.NORVANE_PAGE_PICTURES || path.join(LAYOUT, '..', 'pictures');
// A real language tag, so that the page's lang attribute stays valid.
const PSEUDO = 'en-XA';

function dictionaries() {
  const sandbox = { window: {} };
  const folder = path.join(LAYOUT, 'production');
  for (const lang of ['en', 'de', 'fr', 'es', 'ar']) {
    vm.runInNewContext(fs.readFileSync(path.join(folder, lang + '.js'), 'utf8'), sandbox, { filename: lang + '.js' });
  }
  return sandbox.window.externalDictionaries;
}

const EN = dictionaries().en;
const PSEUDO_TEXTS = Object.assign(pseudoDictionary(EN), { 'LangName_en-XA': 'Ƥšéüðö ẋẋẋẋ' });

const ALL_REASONS = {
  result: 'failed',
  restartNeeded: 1,
  products: [
    { id: 'vault', result: 'downloadFailed' }, { id: 'fortress', result: 'damaged' },
    { id: 'tidy', result: 'startFailed' }, { id: 'patcher', result: 'diskFull' },
    { id: 'kidzone', result: 'notInstalled' }, { id: 'shield', result: 'busy' },
    { id: 'guard', result: 'exitCode', code: 1603 }, { id: 'scout', result: 'installed' },
    { id: 'paysafe', result: 'somethingNew' },
  ],
};

const hash = (r) => async (page) => {
  await page.evaluate((x) => { location.hash = x; }, r);
  await waitRoute(page, r);
};
const goTo = (n, r) => async (page) => {
  await page.evaluate((x) => window.ClientAPI.GoToPage(x), n);
  await waitRoute(page, r);
};
const emulator = (fn, arg) => (page) => page.evaluate(fn, arg);
const endRun = (outcome) => async (page) => {
  await page.evaluate((o) => window.NorvaneEmulator.endRun(o), outcome);
  await waitRoute(page, 'simplePage/install_done');
  await page.waitForFunction((o) => document.querySelector('.page-done').getAttribute('data-outcome') === o, outcome.result === 'exploded' ? 'unknown' : outcome.result);
};
const invalidAddress = (form) => async (page) => {
  await page.fill(`#${form}-input`, 'not an address');
  await page.click(`#${form}-submit`);
};

// The states, in the order they are reached; each step starts where the
// one before left the page.
const STATES = [
  ['welcome', async () => {}],
  ['areas-none-checked', goTo(1, 'install')],
  ['areas', async (page) => {
    await emulator(() => window.NorvaneEmulator.methods.CheckAreaById('Device'))(page);
    await page.waitForSelector('.tile[data-id="Device"].is-checked');
  }],
  ['custom_install', goTo(2, 'custom_install')],
  ['install_default', hash('simplePage/install_default')],
  ['install_progress', goTo(3, 'simplePage/install_progress')],
  ...Object.entries(STATUSES).map(([name, status]) => ['install_progress-' + name, async (page) => {
    await page.evaluate((s) => window.NorvaneEmulator.showStatus(s), status);
    await page.waitForFunction((s) => document.querySelectorAll('#checklist li').length === s.products.length, status);
  }]),
  ['install_progress-stop-dialog', async (page) => {
    await page.click('#header-close-button');
    await page.waitForSelector('[role="alertdialog"]', { state: 'visible' });
  }],
  ['install_progress-kept', async (page) => {
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="alertdialog"]', { state: 'hidden' });
    await page.evaluate(() => window.NorvaneEmulator.showStatus(null));
  }],
  ['done-success', endRun({ result: 'installed', restartNeeded: 0, products: [{ id: 'fortress', result: 'installed' }] })],
  ['done-restart', endRun({ result: 'installed', restartNeeded: 1, products: [{ id: 'fortress', result: 'installed' }] })],
  ['done-stopped', endRun({
    result: 'stopped',
    restartNeeded: 0,
    products: [{ id: 'fortress', result: 'installed' }, { id: 'vault', result: 'notRun' }, { id: 'tidy', result: 'notRun' }],
  })],
  ['done-failed', endRun(ALL_REASONS)],
  ['done-ended', endRun({ result: 'exploded' })],
  ['eula', goTo(5, 'simplePage/eula')],
  ['legal-notes', hash('simplePage/legal-notes')],
  ['manual', hash('simplePage/manual')],
  ['share', hash('simplePage/share')],
  ['share-copied', async (page) => {
    await page.click('#share-link-copy');
    await page.waitForFunction(() => document.getElementById('share-link-status').textContent.length > 0);
  }],
  ['share-mail', hash('simplePage/share-mail')],
  ['share-mail-invalid', invalidAddress('share-mail')],
  ['protect-another', hash('simplePage/protect-another')],
  ['protect-another-invalid', invalidAddress('protect')],
  ['catalogue-loading', async (page) => {
    await hash('install')(page);
    await emulator(() => { window.NorvaneEmulator.emulate('nocatalogue', true); window.NorvaneEmulator.emulate('loading', true); })(page);
    await page.waitForSelector('#catalogue-notice.is-loading', { state: 'visible' });
  }],
  ['catalogue-missing-areas', async (page) => {
    await emulator(() => window.NorvaneEmulator.emulate('loading', false))(page);
    await page.waitForSelector('#catalogue-notice:not(.is-loading)', { state: 'visible' });
  }],
  ['catalogue-missing-custom', goTo(2, 'custom_install')],
  ['catalogue-missing-default', hash('simplePage/install_default')],
];

// Texts that are names, the same in every language (product names come
// from the program's catalogue).
const NAMES = new Set(['Facebook', 'LinkedIn', 'Twitter', 'Norvane Fortress', 'Norvane Tidy', 'Norvane Patcher']);

// In the pseudo-language every text the page shows or speaks must come
// from the dictionary: each carries the pseudo-language's marks. The
// licence and manual are documents of their own and stay as they are.
function untranslated(page) {
  return page.evaluate((names) => {
    const out = [];
    const marked = /[ẋàéïöüçñšÿÀÉÏÖÜ]/;
    const check = (text, where) => {
      const t = String(text || '').trim();
      if (/[A-Za-z].*[A-Za-z]/.test(t) && !marked.test(t) && !names.includes(t)) out.push(`${where}: ${t}`);
    };
    check(document.title, 'title');
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const p = n.parentElement;
      if (p.closest('.document, script, noscript')) continue;
      if (getComputedStyle(p).display === 'none') continue;
      check(n.data, p.tagName.toLowerCase());
    }
    for (const n of document.querySelectorAll('[aria-label], [title], [alt], [placeholder]')) {
      for (const a of ['aria-label', 'title', 'alt', 'placeholder']) if (n.hasAttribute(a)) check(n.getAttribute(a), a);
    }
    return out;
  }, [...NAMES]);
}

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

describe('every state in every language', () => {
  for (const lang of (process.env.NORVANE_PAGE_LANGUAGES || `en,de,fr,es,ar,${PSEUDO}`).split(',')) {
    test(`${lang}: axe-core at 100 % and 200 %, contrast, nothing overflows; a picture of each state`, async () => {
      const page = await open(browser, {
        query: `?lang=${lang}`,
        init: (pseudo) => {
          window.externalDictionaries = { 'en-XA': pseudo };
          window.externalPluralRules = { 'en-XA': (n) => (n === 1 ? 'one' : 'other') };
        },
        initArg: PSEUDO_TEXTS,
      });
      await page.emulateMedia({ reducedMotion: 'reduce' });
      assert.equal(await page.getAttribute('html', 'lang'), lang);
      assert.equal(await page.getAttribute('html', 'dir'), lang === 'ar' ? 'rtl' : 'ltr');
      const found = {};
      for (const [state, reach] of STATES) {
        await reach(page);
        await page.waitForTimeout(120);
        writePicture(path.join(PICTURES, lang), state, await page.screenshot());
        const problems = await auditState(page);
        if (lang === PSEUDO) {
          const english = await untranslated(page);
          if (english.length) problems['not from the dictionary'] = english;
        }
        if (Object.keys(problems).length) found[state] = problems;
      }
      assert.deepEqual(page.errors.map((e) => e.message), []);
      assert.deepEqual(found, {});
      await page.context().close();
    });
  }
});

describe('languages and the mended controls', () => {
  const ALL = dictionaries();

  test('the language the program names picks the texts and the direction; one without texts gets English', async () => {
    for (const [asked, lang, dir] of [['de', 'de', 'ltr'], ['ar', 'ar', 'rtl'], ['fr', 'fr', 'ltr'], ['es-MX', 'es', 'ltr'], ['pl', 'en', 'ltr']]) {
      const texts = ALL[lang];
      const page = await open(browser, { query: `?lang=${asked}` });
      assert.equal(await page.getAttribute('html', 'lang'), lang, asked);
      assert.equal(await page.getAttribute('html', 'dir'), dir, asked);
      assert.equal(await page.innerText('#main-region h1'), texts.WelcomeTitle, asked);
      assert.equal(await page.getAttribute('#minimize-button', 'aria-label'), texts.Minimize, asked);
      assert.equal(await page.innerText('.footer-language'),
        texts.LanguageLine.replace('{label}', texts.Language).replace('{name}', texts['LangName_' + lang]), asked);
      assert.equal(await page.evaluate(() => document.title), texts.HeaderTitle, asked);
      // Addresses read left to right in every language.
      for (const [route, field] of [['simplePage/share', '#share-link'], ['simplePage/share-mail', '#share-mail-input'], ['simplePage/protect-another', '#protect-input']]) {
        await hash(route)(page);
        assert.equal(await page.getAttribute(field, 'dir'), 'ltr', `${asked} ${field}`);
      }
      assert.deepEqual(page.errors.map((e) => e.message), []);
      await page.context().close();
    }
  });

  test('a sentence with a {link} keeps the link where the translation puts it', async () => {
    const page = await open(browser, {
      init: () => {
        let d;
        Object.defineProperty(window, 'externalDictionaries', {
          configurable: true,
          set: (v) => { d = v; },
          get: () => {
            if (d && d.en) {
              d.en.AreasIntro = '{link} to choose single products; or pick areas.';
              d.en.EulaAcceptSentence = 'Continuing means {link} applies.';
            }
            return d;
          },
        });
      },
    });
    const parts = (selector) => page.evaluate((s) => [...document.querySelector(s).childNodes]
      .map((n) => (n.nodeType === 1 ? `<${n.id}>${n.textContent}` : n.data)), selector);
    assert.deepEqual(await parts('.eula-notice'), ['Continuing means ', `<eula-link>${EN.EulaAcceptLink}`, ' applies.']);
    await goTo(1, 'install')(page);
    assert.deepEqual(await parts('.page-areas .intro'), [`<custom-link>${EN.ClickHere}`, ' to choose single products; or pick areas.']);
    await page.click('#custom-link');
    await waitRoute(page, 'custom_install');
  });

  test('share page: a labelled link field with Copy, a QR picture that says what it is; an e-mail error that says what to type', async () => {
    const page = await open(browser);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await hash('simplePage/share')(page);
    const address = await page.inputValue('#share-link');
    assert.match(address, /^https:\/\//);
    assert.equal(await page.getByLabel(EN.ShareLinkLabel).getAttribute('id'), 'share-link');
    assert.equal(await page.getAttribute('#qr-code', 'alt'), EN.QrCodeAlt);
    await page.click('#share-link-copy');
    assert.equal(await page.innerText('#share-link-status'), EN.LinkCopied);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'share-link-copy', 'the focus stays on Copy');
    // A copy that does not work says so.
    await page.evaluate(() => {
      document.execCommand = () => false;
      navigator.clipboard.writeText = () => Promise.reject(new Error('refused'));
    });
    await page.click('#share-link-copy');
    await page.waitForFunction((text) => document.getElementById('share-link-status').innerText === text,
      EN.LinkNotCopied, { timeout: 5000 }).catch(() => {});
    assert.equal(await page.innerText('#share-link-status'), EN.LinkNotCopied);

    for (const [route, form] of [['simplePage/share-mail', 'share-mail'], ['simplePage/protect-another', 'protect']]) {
      await hash(route)(page);
      await invalidAddress(form)(page);
      assert.equal((await page.innerText(`#${form}-error`)).replace(/^!\s*/, ''), EN.EmailInvalid);
    }
    assert.deepEqual(page.errors.map((e) => e.message), []);
  });
});
