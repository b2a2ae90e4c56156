'use strict';
// Checks run inside the page, in every state and language: axe-core's WCAG
// 2.1 A and AA rules, the non-text contrast of focus rings and control
// borders, and text or controls that do not fit their box. Each function
// answers a list of problems, empty when all is well.
const fs = require('fs');
const path = require('path');

const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// Runs axe-core on the whole document; a violation is reported with the
// nodes it names.
async function axeViolations(page) {
  if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ content: AXE_SOURCE });
  const result = await page.evaluate((tags) => window.axe.run(document, {
    runOnly: { type: 'tag', values: tags },
    resultTypes: ['violations'],
    // The page's style sheets are files, which the page may not fetch.
    preload: false,
  }), AXE_TAGS);
  return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Runs `fn` at the window's size with 200 % pixels (the program's window at
// twice the scale keeps its 858 x 610 layout), then goes back to 100 %.
// `fn` sees devicePixelRatio 2.
async function atDoubleScale(page, fn) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 858, height: 610, deviceScaleFactor: 2, mobile: false });
  try {
    return await fn();
  } finally {
    // Playwright puts its own size back.
    await cdp.send('Emulation.clearDeviceMetricsOverride');
    await cdp.detach();
    await page.setViewportSize({ width: 859, height: 611 });
    await page.setViewportSize({ width: 858, height: 610 });
  }
}

// Shared by the two in-page checks: colours, the background an element is
// drawn on, and WCAG's contrast ratio.
const IN_PAGE_HELPERS = `
  function rgba(text) {
    const m = /rgba?\\(([^)]*)\\)/.exec(text || '');
    if (!m) return null;
    const p = m[1].split(',').map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  }
  function luminance(c) {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  }
  function ratio(a, b) {
    const x = luminance(a), y = luminance(b);
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  }
  // The first opaque background colour from node upwards.
  function backgroundOf(node) {
    for (let n = node; n && n.nodeType === 1; n = n.parentElement) {
      const c = rgba(getComputedStyle(n).backgroundColor);
      if (c && c.a >= 0.99) return c;
    }
    return { r: 255, g: 255, b: 255, a: 1 };
  }
  // Drawn on the screen (spoken or not: a tick mark is hidden from screen
  // readers, yet it is what shows the state).
  function drawn(n) {
    const s = getComputedStyle(n);
    return s.visibility !== 'hidden' && s.display !== 'none' && n.getClientRects().length > 0;
  }
  function visible(n) {
    return drawn(n) && !n.closest('[aria-hidden="true"]');
  }
  function label(n) {
    return n.tagName.toLowerCase() + (n.id ? '#' + n.id : '') + (n.className && typeof n.className === 'string' ? '.' + n.className.trim().split(/\\s+/).join('.') : '');
  }
`;

// Focus each control (and the page's title, which takes the focus on
// every page change) in turn: its ring must be drawn, at least 2 px wide,
// at 3:1 or more against what it is drawn on, and not cut off by a box
// that hides its overflow. The borders that mark a field, a tile or a tick
// mark must reach 3:1 against the background they sit on.
async function contrastProblems(page) {
  return page.evaluate(`(() => {
    ${IN_PAGE_HELPERS}
    const out = [];
    const focusable = [...document.querySelectorAll('a[href], button, input, [tabindex], h1')]
      .filter((n) => visible(n) && n.getAttribute('aria-disabled') !== 'true');
    const before = document.activeElement;
    for (const n of focusable) {
      if (n.tagName === 'H1' && !n.hasAttribute('tabindex')) continue;
      n.focus({ preventScroll: true });
      if (document.activeElement !== n) continue;
      const s = getComputedStyle(n);
      const width = parseFloat(s.outlineWidth) || 0;
      const offset = parseFloat(s.outlineOffset) || 0;
      if (s.outlineStyle === 'none' || width < 2) {
        out.push('no focus ring: ' + label(n));
        continue;
      }
      // A ring drawn inside the control sits on the control's own colour.
      const under = offset < 0 ? backgroundOf(n) : backgroundOf(n.parentElement);
      const r = ratio(rgba(s.outlineColor), under);
      if (r < 3) out.push('focus ring ' + r.toFixed(2) + ':1 on ' + label(n));
      const box = n.getBoundingClientRect();
      const ring = { left: box.left - offset - width, top: box.top - offset - width, right: box.right + offset + width, bottom: box.bottom + offset + width };
      for (let a = n.parentElement; a && a !== document.body; a = a.parentElement) {
        const as = getComputedStyle(a);
        if (as.overflowX === 'visible' && as.overflowY === 'visible') continue;
        const c = a.getBoundingClientRect();
        // In a list that scrolls, only a control wholly in view counts.
        const scrolls = as.overflowY === 'auto' || as.overflowY === 'scroll';
        if (scrolls && (box.top < c.top || box.bottom > c.bottom)) break;
        if (ring.left < c.left - 0.5 || ring.top < c.top - 0.5 || ring.right > c.right + 0.5 || ring.bottom > c.bottom + 0.5) {
          out.push('focus ring of ' + label(n) + ' cut off by ' + label(a));
          break;
        }
      }
    }
    if (before && before.focus) before.focus();
    for (const n of document.querySelectorAll('.text-input, .tile, .tile-mark')) {
      if (!drawn(n) || n.matches('.is-checked .tile-mark')) continue;
      const s = getComputedStyle(n);
      const r = ratio(rgba(s.borderTopColor), backgroundOf(n.parentElement));
      if (parseFloat(s.borderTopWidth) < 1 || r < 3) out.push('border ' + r.toFixed(2) + ':1 of ' + label(n));
    }
    return out;
  })()`);
}

// Nothing may spill out of the window or out of a box that hides or cuts
// its overflow (a button pushed under the footer, a word cut off), and no
// text may overlap other text or a control it is not part of.
async function overflowProblems(page) {
  return page.evaluate(`(() => {
    ${IN_PAGE_HELPERS}
    const out = [];
    const doc = document.documentElement;
    if (doc.scrollWidth > 858 || doc.scrollHeight > 610) out.push('document ' + doc.scrollWidth + 'x' + doc.scrollHeight);
    // Boxes that hide their overflow must not have been scrolled either (by
    // a control that took the focus out of sight, say).
    for (const n of [doc, document.body, document.getElementById('main-region')]) {
      if (n.scrollTop || n.scrollLeft) out.push(label(n) + ' scrolled to ' + n.scrollLeft + ',' + n.scrollTop);
    }
    // Text kept for screen readers only sits in a box of 1 px on purpose.
    const all = [...document.querySelectorAll('#frame *')].filter((n) => visible(n) && !n.closest('.visually-hidden'));
    for (const n of all) {
      const s = getComputedStyle(n);
      if (s.display === 'inline' || n.tagName === 'INPUT' || n.tagName === 'IMG') continue;
      const scrolls = (v) => v === 'auto' || v === 'scroll';
      if (!scrolls(s.overflowX) && n.scrollWidth > n.clientWidth + 1) out.push('content wider than ' + label(n) + ': ' + n.scrollWidth + ' > ' + n.clientWidth);
      if (!scrolls(s.overflowY) && n.scrollHeight > n.clientHeight + 1) out.push('content taller than ' + label(n) + ': ' + n.scrollHeight + ' > ' + n.clientHeight);
    }
    // Text as it is laid out (one box per line), and the controls.
    const boxes = [];
    const walker = document.createTreeWalker(document.getElementById('frame'), NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!t.data.trim() || !visible(t.parentElement) || t.parentElement.closest('.visually-hidden')) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      for (const r of range.getClientRects()) if (r.width > 0 && r.height > 0) boxes.push({ owner: t.parentElement, r, what: 'text "' + t.data.trim().slice(0, 24) + '"' });
    }
    for (const n of all) {
      if (n.matches('button, input, a.btn, .tile-mark')) boxes.push({ owner: n, r: n.getBoundingClientRect(), what: label(n) });
    }
    // Only what a scrolling list shows counts; the rest is scrolled away.
    const shown = (b) => {
      const box = b.owner.closest('.document, .product-list, .missing-list, .tiles-products');
      if (!box) return true;
      const c = box.getBoundingClientRect();
      return b.r.bottom > c.top && b.r.top < c.bottom;
    };
    const list = boxes.filter(shown);
    for (let i = 0; i < list.length; i++) {
      for (let j = i + 1; j < list.length; j++) {
        const a = list[i], b = list[j];
        if (a.owner === b.owner || a.owner.contains(b.owner) || b.owner.contains(a.owner)) continue;
        const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
        const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
        if (w > 1 && h > 1) out.push(a.what + ' overlaps ' + b.what);
      }
    }
    return out;
  })()`);
}

// English with every text 40 % longer (rounded up), its letters accented
// so that a text the page does not take from the dictionary stands out.
// Placeholders stay as they are.
function pseudoDictionary(en) {
  const ACCENTS = { a: 'à', e: 'é', i: 'ï', o: 'ö', u: 'ü', c: 'ç', n: 'ñ', s: 'š', y: 'ÿ', A: 'À', E: 'É', I: 'Ï', O: 'Ö', U: 'Ü' };
  const stretch = (text) => {
    if (text.length <= 1) return text;
    const accented = text.split(/(\{[A-Za-z0-9_]+\})/).map((part, i) => (i % 2 ? part : part.replace(/[a-zA-Z]/g, (c) => ACCENTS[c] || c))).join('');
    const target = Math.ceil(text.length * 1.4);
    let pad = '';
    while (accented.length + 1 + pad.length < target) pad += (pad.length % 6 === 5 ? ' ' : 'ẋ');
    return pad ? accented + ' ' + pad.trim() : accented;
  };
  const out = {};
  for (const [key, value] of Object.entries(en)) {
    if (key === 'RTL' || key === 'DecimalSeparator') out[key] = value;
    else if (typeof value === 'string') out[key] = stretch(value);
    else out[key] = Object.fromEntries(Object.entries(value).map(([c, v]) => [c, stretch(v)]));
  }
  return out;
}

// All of the checks above on the page as it is now, by check.
async function auditState(page) {
  const found = {};
  const note = (what, list) => { if (list.length) found[what] = list; };
  note('axe 100 %', await axeViolations(page));
  note('axe 200 %', await atDoubleScale(page, () => axeViolations(page)));
  note('overflow', await overflowProblems(page));
  note('contrast', await contrastProblems(page));
  return found;
}

function writePicture(folder, name, buffer) {
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, name + '.png'), buffer);
}

module.exports = {
  axeViolations, atDoubleScale, contrastProblems, overflowProblems, auditState, pseudoDictionary, writePicture,
};
