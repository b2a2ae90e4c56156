'use strict';
// Checks of the layout's sources that need no browser: the dictionary, the
// start page's loading order and the QR-code pictures.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { PNG } = require('pngjs');
const jsQR = require('jsqr');
const { LANDING_ADDRESS } = require('./landing');

const layout = path.join(__dirname, '..', '..', 'resources', 'layout');
const production = path.join(layout, 'production');
const read = (f) => fs.readFileSync(path.join(production, f), 'utf8');

const KEYS = [
  'RTL', 'Language', 'LangName_en', 'HeaderTitle', 'MyNorvane', 'WelcomeTitle', 'WelcomeText',
  'EulaAcceptNotice', 'EulaAcceptLink', 'AreasText', 'ClickHere',
  'Device', 'Privacy', 'Money', 'Family', 'Data', 'Business',
  'CustomInstallTitle', 'MoreInfo',
  'scout', 'guard', 'shield', 'fortress', 'vault', 'kidzone', 'paysafe', 'patcher', 'tidy',
  'ShareTitle', 'ToPlaceholder', 'MessagePlaseholder', 'ProtectAnotherTitle', 'ProtectAnotherText',
  'EmailPlaceholder', 'ProtectAnotherDevice',
  'SlideTitle01', 'SlideTitle02', 'SlideTitle03', 'SlideUnderTitle01', 'SlideUnderTitle02',
  'SlideUnderTitle03', 'SlideSubtitle01', 'SlideSubtitle02', 'SlideSubtitle03',
  'AppInstalling', 'Remaining', 'Seconds', 'DoneSuccessTitle', 'EulaTitle', 'LegalNotes', 'UserManual',
  'Continue', 'Close', 'SendMessage', 'SubmitButton', 'Share', 'Install', 'CustomInstall', 'Stop',
  'ShareIt', 'Back',
  // The last page's outcomes and the empty-catalogue notice.
  'DoneStoppedTitle', 'DoneFailedTitle', 'DoneEndedTitle', 'DoneRestartNeeded', 'DoneNotInstalled', 'TryAgain',
  'FailReason_notRun', 'FailReason_downloadFailed', 'FailReason_damaged', 'FailReason_startFailed',
  'FailReason_diskFull', 'FailReason_notInstalled', 'FailReason_busy', 'FailReason_exitCode', 'FailReason_other',
  'ProductName_scout', 'ProductName_guard', 'ProductName_shield', 'ProductName_fortress', 'ProductName_vault',
  'ProductName_kidzone', 'ProductName_paysafe', 'ProductName_patcher', 'ProductName_tidy',
  'CatalogueUnavailable',
  // While the catalogue loads, and while a saved run waits for the network.
  'CatalogueLoading', 'WaitingForNetwork',
  // The installing page's status, the stop dialog and the last page's advice.
  'StatusDownloading', 'StatusInstalling', 'ProgressPercent', 'ProgressAnnounce', 'DecimalSeparator',
  'SizeKB', 'SizeMB', 'SizeGB', 'BytesOfTotal', 'BytesDone',
  'TimeLeftLessThanMinute', 'TimeLeftMinutes', 'TimeLeftHours',
  'WaitingRetry', 'WaitingRetryNow', 'WaitingOtherInstallation',
  'ChecklistLabel', 'ItemQueued', 'ItemDownloading', 'ItemInstalling', 'ItemInstalled', 'ItemAlreadyInstalled',
  'ItemFailed', 'ItemNotReached', 'SlidesLabel',
  'StopConfirmTitle', 'StopConfirmText', 'KeepInstalling', 'DoneInstalled',
  'Advice_notRun', 'Advice_downloadFailed', 'Advice_damaged', 'Advice_startFailed', 'Advice_diskFull',
  'Advice_diskFullSize', 'Advice_notInstalled', 'Advice_busy', 'Advice_exitCode', 'Advice_other',
  'DownloadYourself', 'DownloadYourselfLabel', 'CopyDetails', 'DetailsCopied', 'DetailsNotCopied', 'DetailsLine',
  'InstallRest',
  // Texts that were written into the page, and sentences with a {link}.
  'Minimize', 'LangName_de', 'LangName_fr', 'LangName_es', 'LangName_ar', 'LanguageLine',
  'AreasIntro', 'EulaAcceptSentence', 'NoScript', 'ShareLinkLabel', 'CopyLink', 'LinkCopied', 'LinkNotCopied',
  'QrCodeAlt', 'EmailInvalid',
];

// The page's languages; en.js is the reference the others follow.
const LANGUAGES = ['en', 'de', 'fr', 'es', 'ar'];

const PLURAL_CATEGORIES = ['zero', 'one', 'two', 'few', 'many', 'other'];

const FIXED_TEXTS = {
  RTL: '0',
  HeaderTitle: 'Norvane Installer',
  WelcomeTitle: 'Welcome to Norvane Installer',
  WelcomeText: 'What would you like to protect?',
  AppInstalling: 'Installing the application...',
  DoneSuccessTitle: 'Your protection is now ready to use.',
  EulaTitle: 'License Agreement',
  Continue: 'Choose',
  ClickHere: 'click here',
  ProtectAnotherDevice: 'protect another device',
  TryAgain: 'Try again',
};

// What en.js registers: window.externalDictionaries and externalPluralRules.
function loadEnglish() {
  const sandbox = { window: {} };
  vm.runInNewContext(read('en.js'), sandbox, { filename: 'en.js' });
  return sandbox.window;
}

function loadDictionary() {
  return loadEnglish().externalDictionaries;
}

test('en.js registers every key, in order, with the fixed texts', () => {
  const all = loadDictionary();
  assert.deepEqual(Object.keys(all), ['en']);
  assert.deepEqual(Object.keys(all.en), KEYS);
  for (const [key, text] of Object.entries(FIXED_TEXTS)) assert.equal(all.en[key], text, key);
  // A text is a string, or by plural category an object that has "other".
  for (const key of KEYS) {
    const v = all.en[key];
    if (typeof v === 'object') {
      assert.ok(Object.keys(v).every((c) => PLURAL_CATEGORIES.includes(c)) && typeof v.other === 'string', key);
      for (const form of Object.values(v)) assert.ok(typeof form === 'string' && form.length > 0, key);
    } else {
      assert.ok(typeof v === 'string' && v.length > 0, key);
    }
  }
  const rule = loadEnglish().externalPluralRules.en;
  assert.deepEqual([0, 1, 2, 21].map(rule), ['other', 'one', 'other', 'other']);
});

test('every literal key the page looks up exists in the dictionary', () => {
  const dict = loadDictionary().en;
  const used = new Set();
  for (const m of read('app.js').matchAll(/\bt\('([A-Za-z0-9_]+)'[,)]/g)) used.add(m[1]);
  assert.ok(used.size > 20, 'the lookup pattern still matches the page script');
  const missing = [...used].filter((k) => !Object.prototype.hasOwnProperty.call(dict, k));
  assert.deepEqual(missing, []);
});

test('index.html: IE=edge, the dictionaries, the contract, then the page script, each with a ?v= time stamp', () => {
  const html = read('index.html');
  assert.match(html, /<meta http-equiv="X-UA-Compatible" content="IE=edge">/);
  assert.match(html, /charset=utf-8/i);
  // The contract, then the dictionaries of the languages it names, then the page.
  assert.match(html, /var languages = window\.NorvanePageContract \? window\.NorvanePageContract\.languages : \['en'\];/);
  const writes = [...html.matchAll(/document\.write\('<script[^']*src="(?:' \+ languages\[l\] \+ ')?([a-z_]*\.js)\?v=' \+ stamp/g)].map((m) => m[1]);
  assert.deepEqual(writes, ['page_contract.js', '.js', 'app.js']);
  assert.ok(html.indexOf("languages[l] + '.js") < html.indexOf('src="app.js'));
  // The languages are the program's (src/bridge/page_contract.def).
  const def = fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'bridge', 'page_contract.def'), 'utf8');
  assert.deepEqual([...def.matchAll(/^PAGE_LANGUAGE\("([a-z]+)"\)$/gm)].map((m) => m[1]), LANGUAGES);
  // Every dictionary file of the layout is loaded.
  const files = fs.readdirSync(production).filter((f) => /^[a-z]{2}\.js$/.test(f)).map((f) => f.slice(0, 2));
  assert.deepEqual(files.sort(), [...LANGUAGES].sort());
  assert.match(html, /var stamp = new Date\(\)\.getTime\(\);/);
  // The development emulator only from disk, written before the page script.
  const emulator = html.indexOf("src=\"../dev/emulator.js?v=' + stamp");
  assert.ok(emulator > 0 && emulator < html.indexOf('src="app.js'));
  assert.match(html, /if \(!program && window\.location\.protocol === 'file:'\) \{/);
  for (const id of ['header-region', 'main-region', 'footer-region']) assert.match(html, new RegExp(`id="${id}"`));
  assert.match(html, /<td class="main">/);
});

test('the QR-code pictures encode the landing address, which the emulator shares too', () => {
  for (const file of [path.join(layout, 'external', 'qrCode.png'), path.join(production, 'img', 'qr-code.png')]) {
    const png = PNG.sync.read(fs.readFileSync(file));
    const code = jsQR(new Uint8ClampedArray(png.data), png.width, png.height);
    assert.ok(code, `${file} holds a readable QR code`);
    assert.equal(code.data, LANDING_ADDRESS);
  }
  const emulator = fs.readFileSync(path.join(layout, 'dev', 'emulator.js'), 'utf8');
  assert.match(emulator, new RegExp(`var LANDING_ADDRESS = '${LANDING_ADDRESS.replace(/[./]/g, '\\$&')}';`));
});

function loadAll() {
  const sandbox = { window: {} };
  for (const lang of LANGUAGES) vm.runInNewContext(read(lang + '.js'), sandbox, { filename: lang + '.js' });
  return { texts: sandbox.window.externalDictionaries, rules: sandbox.window.externalPluralRules };
}

const placeholders = (text) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

test("every dictionary has English's keys, placeholders and the plural forms its rule can choose", () => {
  const { texts, rules } = loadAll();
  assert.deepEqual(Object.keys(texts), LANGUAGES);
  const en = texts.en;
  for (const lang of LANGUAGES) {
    const dict = texts[lang];
    assert.deepEqual(Object.keys(dict).sort(), Object.keys(en).sort(), `${lang}: the keys`);
    assert.equal(typeof rules[lang], 'function', `${lang}: a plural rule`);
    // The categories the rule gives for 0 to 1000.
    const chosen = new Set();
    for (let n = 0; n <= 1000; n++) chosen.add(rules[lang](n));
    for (const key of Object.keys(en)) {
      const want = typeof en[key] === 'string' ? placeholders(en[key]) : [...new Set(Object.values(en[key]).flatMap(placeholders))].sort();
      const v = dict[key];
      if (typeof en[key] === 'string') {
        assert.equal(typeof v, 'string', `${lang}.${key}`);
        assert.ok(v.length > 0, `${lang}.${key} is empty`);
        assert.deepEqual(placeholders(v), want, `${lang}.${key}: placeholders`);
      } else {
        assert.equal(typeof v, 'object', `${lang}.${key} has plural forms`);
        for (const c of chosen) assert.equal(typeof v[c], 'string', `${lang}.${key} lacks the form "${c}"`);
        assert.deepEqual(Object.keys(v).filter((c) => !chosen.has(c)), [], `${lang}.${key}: forms the rule never chooses`);
        // A form may leave the number out ("one minute"), but has no other.
        for (const form of Object.values(v)) assert.deepEqual(placeholders(form).filter((p) => !want.includes(p)), [], `${lang}.${key}`);
        assert.deepEqual(placeholders(v.other), want, `${lang}.${key}: the form "other" has every placeholder`);
      }
    }
    assert.equal(dict.RTL, lang === 'ar' ? '1' : '0', `${lang}: direction`);
  }
  // Arabic tells all six categories apart.
  assert.deepEqual([0, 1, 2, 3, 10, 11, 99, 100, 102, 103, 111].map(rules.ar),
    ['zero', 'one', 'two', 'few', 'few', 'many', 'many', 'other', 'other', 'few', 'many']);
  assert.deepEqual([0, 1, 2].map(rules.fr), ['one', 'one', 'other']);
  assert.deepEqual([0, 1, 2].map(rules.de), ['other', 'one', 'other']);
});

test('the no-script message of index.html is each dictionary\'s, in its language and direction', () => {
  const { texts } = loadAll();
  const block = /<noscript>([\s\S]*?)<\/noscript>/.exec(read('index.html'));
  assert.ok(block);
  const shown = [...block[1].matchAll(/<p lang="([a-z]+)" dir="(ltr|rtl)">([^<]*)<\/p>/g)].map((m) => [m[1], m[2], m[3].replace(/&amp;/g, '&')]);
  assert.deepEqual(shown, LANGUAGES.map((lang) => [lang, texts[lang].RTL === '1' ? 'rtl' : 'ltr', texts[lang].NoScript]));
});
