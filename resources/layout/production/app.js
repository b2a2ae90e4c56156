// Norvane Installer page.
//
// Runs in the program's browser control (the Windows control in its IE11
// document mode, WebKitGTK on Linux) and in any ordinary browser: opened
// from disk without the program, it gets the development emulator
// (layout/dev/emulator.js, not part of the layout the program carries).
// Keep it ES5: no Promise, fetch, arrow functions, classes, let/const or
// template strings.
//
// The program reaches the page through the globals ClientAPI, AreaAPI and
// ProductAPI; the page reaches the program through window.external, resolved
// once at start-up (see resolveMethods). The program's method names, the
// page numbers and the attribute names come from page_contract.js, which the
// build writes from the program's own table.
(function (window, document) {
    'use strict';

    // ------------------------------------------------------------------
    // Small helpers

    var hasOwn = Object.prototype.hasOwnProperty;

    function each(list, fn) {
        for (var i = 0; i < list.length; i++) {
            fn(list[i], i);
        }
    }

    function some(list, fn) {
        for (var i = 0; i < list.length; i++) {
            if (fn(list[i], i)) {
                return true;
            }
        }
        return false;
    }

    function hasClass(node, name) {
        return node.nodeType === 1 && (' ' + (node.getAttribute('class') || '') + ' ').indexOf(' ' + name + ' ') >= 0;
    }

    function setClass(node, name, on) {
        var list = (node.getAttribute('class') || '').split(/\s+/);
        var out = [];
        each(list, function (c) {
            if (c && c !== name) {
                out.push(c);
            }
        });
        if (on) {
            out.push(name);
        }
        node.setAttribute('class', out.join(' '));
    }

    // Element.closest is missing in IE11.
    function closest(node, test, stop) {
        while (node && node !== stop && node.nodeType === 1) {
            if (test(node)) {
                return node;
            }
            node = node.parentNode;
        }
        return null;
    }

    // el('div', {'class': 'x'}, [children]) builds a node. Strings become text
    // nodes, so text from the program or the dictionary is never parsed as HTML.
    function el(tag, attrs, children) {
        var node = document.createElement(tag);
        var name;
        if (attrs) {
            for (name in attrs) {
                if (hasOwn.call(attrs, name) && attrs[name] !== null && attrs[name] !== undefined) {
                    node.setAttribute(name, String(attrs[name]));
                }
            }
        }
        append(node, children);
        return node;
    }

    function append(node, children) {
        if (children === null || children === undefined) {
            return node;
        }
        if (typeof children === 'string' || typeof children === 'number') {
            node.appendChild(document.createTextNode(String(children)));
        } else if (children.nodeType) {
            node.appendChild(children);
        } else {
            each(children, function (child) {
                append(node, child);
            });
        }
        return node;
    }

    function clear(node) {
        while (node.firstChild) {
            node.removeChild(node.firstChild);
        }
    }

    function byId(id) {
        return document.getElementById(id);
    }

    function logProblem(what, error) {
        if (window.console && window.console.log) {
            window.console.log('Norvane Installer: ' + what + (error ? ': ' + (error.message || error) : ''));
        }
    }

    // ------------------------------------------------------------------
    // The page contract (page_contract.js)

    var contract = window.NorvanePageContract;
    // Attribute names by their constant's name (ATTR.kEulaAttr, ...).
    var ATTR = contract.attributes;
    // Page numbers by their constant's name, and the route of each number.
    var PAGE = {};
    var PAGE_ROUTES = [];
    each(contract.pages, function (page) {
        PAGE[page.name] = page.number;
        PAGE_ROUTES[page.number] = page.route;
    });

    // ------------------------------------------------------------------
    // Bridge to the program

    // Names the page asks for that the program has never offered; they fall
    // through to the page's own substitutes.
    var PROBED_METHOD_NAMES = ['SetLanguage', 'GetLanguageCollection', 'GetIsProductSelected', 'GetIsAreaSelected'];
    // Every name the page may call: the program's methods, then the probes.
    var METHOD_NAMES = [];
    each(contract.methods, function (method) {
        METHOD_NAMES.push(method.name);
    });
    each(PROBED_METHOD_NAMES, function (name) {
        METHOD_NAMES.push(name);
    });
    var PLACEHOLDER_TEXT = 'unavailable';
    var resolved = {};

    // The Windows control hands out every member of the program's object as
    // an object (typeof "object", or "unknown" in some modes) and throws for
    // names it does not know; WebKitGTK gives plain functions.
    function hostOffers(host, name) {
        try {
            var member = host[name];
            var kind = typeof member;
            return member !== undefined && member !== null &&
                (kind === 'function' || kind === 'object' || kind === 'unknown');
        } catch (e) {
            return false;
        }
    }

    // Host methods have no apply() in the Windows control: call them with
    // the argument count spelled out.
    function hostMethod(name) {
        return function (a, b) {
            var host = window.external;
            switch (arguments.length) {
            case 0:
                return host[name]();
            case 1:
                return host[name](a);
            default:
                return host[name](a, b);
            }
        };
    }

    function globalMethod(name) {
        return function () {
            return window[name].apply(window, arguments);
        };
    }

    function placeholder() {
        return PLACEHOLDER_TEXT;
    }

    function resolveMethods() {
        var host = null;
        try {
            host = window.external || null;
        } catch (e) {
            host = null;
        }
        // Only the page opened from disk without the program has one.
        var emulator = window.NorvaneEmulator || { methods: {} };
        each(METHOD_NAMES, function (name) {
            if (host && hostOffers(host, name)) {
                resolved[name] = { source: 'program', fn: hostMethod(name) };
            } else if (typeof window[name] === 'function') {
                resolved[name] = { source: 'global', fn: globalMethod(name) };
            } else if (hasOwn.call(emulator.methods, name)) {
                resolved[name] = { source: 'emulator', fn: emulator.methods[name] };
            } else {
                resolved[name] = { source: 'placeholder', fn: placeholder };
            }
        });
    }

    // A failing call (a host error, a timed-out bridge) must not take the
    // page down with it; the caller sees undefined.
    function call(name) {
        var entry = resolved[name];
        var args = Array.prototype.slice.call(arguments, 1);
        if (!entry) {
            logProblem('unknown method ' + name);
            return undefined;
        }
        try {
            switch (args.length) {
            case 0:
                return entry.fn();
            case 1:
                return entry.fn(args[0]);
            default:
                return entry.fn(args[0], args[1]);
            }
        } catch (e) {
            logProblem(name + ' failed', e);
            return undefined;
        }
    }

    function callText(name, arg) {
        var value = arguments.length > 1 ? call(name, arg) : call(name);
        return value === undefined || value === null ? '' : String(value);
    }

    // ------------------------------------------------------------------
    // Text dictionary

    var dictionary = {};
    var dictionaryLanguage = 'en';

    function chooseDictionary(language) {
        var all = window.externalDictionaries || {};
        if (language && hasOwn.call(all, language)) {
            dictionaryLanguage = language;
            return all[language];
        }
        dictionaryLanguage = 'en';
        return hasOwn.call(all, 'en') ? all.en : {};
    }

    // English stands in for a key that a translation lacks.
    function english() {
        var all = window.externalDictionaries || {};
        return hasOwn.call(all, 'en') ? all.en : {};
    }

    // A text that depends on a number is an object keyed by plural
    // category; the language's own rule picks the category for
    // params.count, and "other" stands in for a category the text lacks.
    function pluralForm(value, language, params) {
        if (value === null || typeof value !== 'object') {
            return value;
        }
        var rules = window.externalPluralRules || {};
        var category = 'other';
        if (params && params.count !== undefined && hasOwn.call(rules, language) && typeof rules[language] === 'function') {
            try {
                category = String(rules[language](params.count));
            } catch (e) {
                logProblem('plural rule of ' + language + ' failed', e);
            }
        }
        if (hasOwn.call(value, category)) {
            return value[category];
        }
        return hasOwn.call(value, 'other') ? value.other : null;
    }

    // The text of a key; with params ({name: value}) its {name}
    // placeholders are filled in. A placeholder without a value stays as
    // it is, and a value is never searched for placeholders itself.
    function t(key, params) {
        var value = null;
        if (hasOwn.call(dictionary, key)) {
            value = pluralForm(dictionary[key], dictionaryLanguage, params);
        }
        if (value === null || value === undefined) {
            var en = english();
            value = hasOwn.call(en, key) ? pluralForm(en[key], 'en', params) : null;
        }
        if (value === null || value === undefined) {
            return key;
        }
        var text = String(value);
        if (!params) {
            return text;
        }
        return text.replace(/\{([A-Za-z0-9_]+)\}/g, function (whole, name) {
            return hasOwn.call(params, name) && params[name] !== null && params[name] !== undefined ? String(params[name]) : whole;
        });
    }

    function hasText(key) {
        return hasOwn.call(dictionary, key) || hasOwn.call(english(), key);
    }

    // Puts params.name in place of each {name} the text holds; a name it
    // is not given stays as it is.
    function fill(text, params) {
        return String(text).replace(/\{([A-Za-z0-9_]+)\}/g, function (whole, name) {
            return params && hasOwn.call(params, name) ? String(params[name]) : whole;
        });
    }

    // A sentence with a link in it is one text, so that a translation can
    // put the link where its grammar wants it: its {link} becomes `link`.
    function sentenceWithLink(key, link) {
        var parts = String(t(key)).split('{link}');
        var out = [];
        each(parts, function (part, i) {
            if (i > 0) {
                out.push(link);
            }
            if (part) {
                out.push(part);
            }
        });
        return out;
    }

    // ------------------------------------------------------------------
    // State mirrored from the program

    var state = {
        currentPage: 0,
        route: '',
        lastMainRoute: '',
        // From GoToPage(3) to GoToPage(4): closing the window then asks.
        running: false,
        areas: [],
        products: [],
        anyAreaSelected: false,
        anyProductSelected: false,
        attrs: {
            installPercents: 0,
            isCppConnected: 0,
            language: 'en',
            eula: '',
            userManual: '',
            shareLink: '',
            qrCode: '',
            installOutcome: null,
            // The run under way (parseStatus), null until the program
            // reports one.
            installStatus: null,
            // "loading" until the program has its catalogue, "waiting"
            // while a saved run waits for the network, then "ready" or
            // "missing" ("" from a program that does not say).
            catalogue: ''
        }
    };

    function isArray(value) {
        return Object.prototype.toString.call(value) === '[object Array]';
    }

    function parseList(text) {
        var list;
        try {
            list = JSON.parse(text);
        } catch (e) {
            logProblem('collection is not JSON', e);
            return [];
        }
        return isArray(list) ? list : [];
    }

    function toState(value) {
        var n = Number(value);
        return isFinite(n) ? Math.round(n) : 0;
    }

    function readAreas() {
        var out = [];
        each(parseList(callText('GetAreaCollection')), function (item) {
            if (item && typeof item.id === 'string') {
                out.push({ id: item.id, state: toState(item.state), protectAnother: toState(item.protectAnother) === 1 });
            }
        });
        state.areas = out;
        state.anyAreaSelected = some(out, function (a) {
            return a.state === 1;
        });
    }

    function readProducts() {
        var out = [];
        each(parseList(callText('GetProductCollection')), function (item) {
            if (item && typeof item.id === 'string') {
                var areas = [];
                if (isArray(item.areas)) {
                    each(item.areas, function (a) {
                        if (typeof a === 'string') {
                            areas.push(a);
                        }
                    });
                }
                out.push({ id: item.id, state: toState(item.state), areas: areas });
            }
        });
        state.products = out;
        state.anyProductSelected = some(out, function (p) {
            return p.state === 1;
        });
    }

    // How the last run ended, as the program tells it in the attribute
    // "installOutcome". Anything the page cannot read leaves `result` empty:
    // the last page then claims neither success nor failure.
    var OUTCOME_RESULTS = { installed: 1, stopped: 1, failed: 1, none: 1 };

    function parseOutcome(text) {
        var out = { result: '', restartNeeded: false, products: [] };
        var value;
        try {
            value = JSON.parse(text);
        } catch (e) {
            logProblem('installOutcome is not JSON', e);
            return out;
        }
        if (!value || typeof value !== 'object' || isArray(value)) {
            return out;
        }
        if (typeof value.result === 'string' && hasOwn.call(OUTCOME_RESULTS, value.result)) {
            out.result = value.result;
        }
        out.restartNeeded = toState(value.restartNeeded) === 1;
        if (isArray(value.products)) {
            each(value.products, function (p) {
                if (p && typeof p.id === 'string' && typeof p.result === 'string') {
                    var code = typeof p.code === 'number' && isFinite(p.code) && Math.floor(p.code) === p.code ? p.code : null;
                    out.products.push({ id: p.id, result: p.result, code: code });
                }
            });
        }
        return out;
    }

    function readPercents() {
        var n = Number(call('GetInstallPercents'));
        state.attrs.installPercents = isFinite(n) ? Math.max(0, Math.min(100, Math.round(n))) : 0;
    }

    var ATTRIBUTE_READERS = {
        isCppConnected: function () {
            state.attrs.isCppConnected = toState(call('IsCppConnected'));
        },
        language: function () {
            state.attrs.language = callText('GetLanguage') || 'en';
        }
    };
    ATTRIBUTE_READERS[ATTR.kInstallPercentsAttr] = readPercents;
    ATTRIBUTE_READERS[ATTR.kEulaAttr] = function () {
        state.attrs.eula = callText('GetAttr', ATTR.kEulaAttr);
    };
    ATTRIBUTE_READERS[ATTR.kUserManualAttr] = function () {
        state.attrs.userManual = callText('GetAttr', ATTR.kUserManualAttr);
    };
    ATTRIBUTE_READERS[ATTR.kShareLinkAttr] = function () {
        state.attrs.shareLink = callText('GetAttr', ATTR.kShareLinkAttr);
    };
    ATTRIBUTE_READERS[ATTR.kQrCodeAttr] = function () {
        state.attrs.qrCode = callText('GetAttr', ATTR.kQrCodeAttr);
    };
    ATTRIBUTE_READERS[ATTR.kInstallOutcomeAttr] = function () {
        state.attrs.installOutcome = parseOutcome(callText('GetAttr', ATTR.kInstallOutcomeAttr));
    };
    ATTRIBUTE_READERS[ATTR.kInstallStatusAttr] = function () {
        readStatus();
    };
    ATTRIBUTE_READERS[ATTR.kCatalogueAttr] = function () {
        state.attrs.catalogue = callText('GetAttr', ATTR.kCatalogueAttr);
    };

    // ------------------------------------------------------------------
    // Routes

    // Anchors that lead to numbered routes under a shorter name.
    var ROUTE_ALIASES = { custom: 'custom_install' };
    var DOCUMENT_ROUTES = { 'simplePage/eula': 1, 'simplePage/legal-notes': 1, 'simplePage/manual': 1 };
    var views = {};

    function routeFromHash(hash) {
        var route = String(hash || '').replace(/^#/, '');
        if (hasOwn.call(ROUTE_ALIASES, route)) {
            route = ROUTE_ALIASES[route];
        }
        return hasOwn.call(views, route) ? route : '';
    }

    function pageNumberOf(route) {
        for (var i = 0; i < PAGE_ROUTES.length; i++) {
            if (PAGE_ROUTES[i] === route) {
                return i;
            }
        }
        return -1;
    }

    var mainRegion = null;
    var currentView = null;

    function show(route, options) {
        if (!hasOwn.call(views, route)) {
            return;
        }
        if (currentView && currentView.leave) {
            currentView.leave();
        }
        state.route = route;
        if (!hasOwn.call(DOCUMENT_ROUTES, route)) {
            state.lastMainRoute = route;
        }
        var number = pageNumberOf(route);
        if (number >= 0) {
            state.currentPage = number;
        }
        if (('#' + route) !== window.location.hash && routeFromHash(window.location.hash) !== route) {
            try {
                window.location.hash = route;
            } catch (e) {
                logProblem('cannot set the address', e);
            }
        }
        currentView = views[route];
        clear(mainRegion);
        mainRegion.setAttribute('data-route', route);
        var content = currentView.build();
        content.setAttribute('class', 'page ' + (content.getAttribute('class') || ''));
        mainRegion.appendChild(content);
        mainRegion.scrollTop = 0;
        if (!options || !options.keepFocus) {
            var heading = content.getElementsByTagName('h1')[0];
            if (heading) {
                heading.setAttribute('tabindex', '-1');
                try {
                    heading.focus();
                } catch (e) {
                    // An element that cannot take focus yet is no reason to stop.
                }
            }
        }
    }

    function onHashChange() {
        var route = routeFromHash(window.location.hash);
        if (route && route !== state.route) {
            show(route);
        }
    }

    // Redraws the current page after the program changed its data, keeping
    // the keyboard focus on the same control.
    function refreshCurrent() {
        if (!currentView || !currentView.refresh) {
            return;
        }
        var active = document.activeElement;
        var focusKey = active && active.getAttribute ? active.getAttribute('data-focus-key') : null;
        currentView.refresh();
        if (focusKey) {
            var nodes = mainRegion.getElementsByTagName('*');
            for (var i = 0; i < nodes.length; i++) {
                if (nodes[i].getAttribute('data-focus-key') === focusKey) {
                    nodes[i].focus();
                    break;
                }
            }
        }
    }

    // ------------------------------------------------------------------
    // Shared pieces of the pages

    function heading(text, id) {
        return el('h1', { id: id || null }, text);
    }

    function routeLink(route, text, attrs) {
        var a = el('a', attrs || {}, text);
        a.setAttribute('href', '#' + route);
        return a;
    }

    function button(text, attrs, onClick) {
        var b = el('button', attrs || {}, text);
        b.setAttribute('type', 'button');
        if (onClick) {
            b.onclick = function (event) {
                if (b.getAttribute('aria-disabled') === 'true') {
                    return false;
                }
                onClick(event || window.event);
                return false;
            };
        }
        return b;
    }

    function setDisabled(node, disabled) {
        node.setAttribute('aria-disabled', disabled ? 'true' : 'false');
        setClass(node, 'is-disabled', disabled);
    }

    function areaName(id) {
        return hasText(id) ? t(id) : id;
    }

    // A tile that behaves as a check box: Space and Enter toggle it like a
    // click. `onToggle` receives the state the tile showed when it was used.
    function checkTile(kind, id, tileState, label, body, onToggle) {
        var checked = tileState === 1;
        var box = el('div', {
            'class': 'tile-check',
            role: 'checkbox',
            tabindex: '0',
            'aria-checked': checked ? 'true' : 'false',
            'aria-label': label,
            'data-focus-key': kind + ':' + id
        }, body);
        var tile = el('div', {
            'class': 'tile tile-' + kind + (checked ? ' is-checked' : '') + (tileState === 2 ? ' is-suggested' : ''),
            'data-id': id,
            'data-state': tileState
        }, [box, el('span', { 'class': 'tile-mark', 'aria-hidden': 'true' })]);
        tile.onclick = function (event) {
            var target = (event || window.event).target || (event || window.event).srcElement;
            if (closest(target, function (n) {
                return n.tagName === 'A';
            }, tile)) {
                return;
            }
            onToggle(id, tileState);
        };
        box.onkeydown = function (event) {
            var e = event || window.event;
            if (e.keyCode === 32 || e.keyCode === 13) {
                if (e.preventDefault) {
                    e.preventDefault();
                }
                onToggle(id, tileState);
                return false;
            }
            return true;
        };
        return tile;
    }

    // Turns the path the program gives for the QR-code picture into an
    // address an <img> can load. Anything that is neither a plain path nor a
    // file address is refused.
    function pictureAddress(path) {
        var text = String(path || '');
        var prefix = '';
        var rest;
        if (!text || /[\u0000-\u001f"<>]/.test(text)) {
            return '';
        }
        if (/^[A-Za-z]:[\\\/]/.test(text)) {
            prefix = 'file:///' + text.substring(0, 2) + '/';
            rest = text.substring(3);
        } else if (/^\\\\/.test(text)) {
            prefix = 'file://';
            rest = text.substring(2);
        } else if (text.charAt(0) === '/') {
            prefix = 'file:///';
            rest = text.substring(1);
        } else if (/^file:\/\//i.test(text)) {
            return text;
        } else if (text.indexOf(':') < 0) {
            rest = text;
        } else {
            return '';
        }
        var parts = rest.replace(/\\/g, '/').split('/');
        var encoded = [];
        each(parts, function (part) {
            encoded.push(part === '..' || part === '.' ? part : encodeURIComponent(part));
        });
        return prefix + encoded.join('/');
    }

    // A pragmatic e-mail check: one @, a dotted domain, and none of the
    // characters that could end or extend a mailto: address or a command.
    var EMAIL_PATTERN = /^[A-Za-z0-9._+\-']+@[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)+$/;

    function isEmail(text) {
        var value = String(text || '');
        return value.length <= 254 && EMAIL_PATTERN.test(value) &&
            value.indexOf('..') < 0 && value.charAt(0) !== '.' && value.split('@')[0].slice(-1) !== '.';
    }

    function trim(text) {
        return String(text || '').replace(/^\s+|\s+$/g, '');
    }

    // A form with one e-mail field. `send` gets the trimmed address once it
    // passes the check.
    function emailForm(options) {
        var inputId = options.id + '-input';
        var errorId = options.id + '-error';
        var input = el('input', {
            id: inputId,
            type: 'email',
            'class': 'text-input',
            placeholder: options.placeholder,
            autocomplete: 'email',
            spellcheck: 'false',
            dir: 'ltr',
            'aria-describedby': (options.hintId ? options.hintId + ' ' : '') + errorId,
            'data-focus-key': inputId
        });
        var error = el('p', { id: errorId, 'class': 'field-error', role: 'alert' });
        var submit = button(options.submitText, { 'class': 'btn btn-primary', id: options.id + '-submit' });
        var form = el('form', { 'class': 'mail-form', id: options.id, novalidate: 'novalidate', action: '#' }, [
            el('label', { 'for': inputId, 'class': 'field-label' }, options.label),
            input,
            error,
            el('div', { 'class': 'actions' }, [options.back, submit])
        ]);
        function attempt() {
            var value = trim(input.value);
            if (!isEmail(value)) {
                input.setAttribute('aria-invalid', 'true');
                clear(error);
                append(error, [el('span', { 'class': 'field-error-icon', 'aria-hidden': 'true' }, '!'), ' ', t('EmailInvalid')]);
                input.focus();
                return;
            }
            input.removeAttribute('aria-invalid');
            clear(error);
            options.send(value);
        }
        submit.onclick = function () {
            attempt();
            return false;
        };
        form.onsubmit = function (event) {
            if (event && event.preventDefault) {
                event.preventDefault();
            }
            attempt();
            return false;
        };
        input.oninput = function () {
            if (input.getAttribute('aria-invalid') === 'true' && isEmail(trim(input.value))) {
                input.removeAttribute('aria-invalid');
                clear(error);
            }
        };
        return form;
    }

    // Licence and manual: HTML fragments that the program carries in its
    // own resources. Their links must not navigate the page away.
    function documentBox(html, labelId) {
        var box = el('div', { 'class': 'document', tabindex: '0', role: 'document', 'aria-labelledby': labelId });
        box.innerHTML = html;
        box.onclick = function (event) {
            var e = event || window.event;
            var target = e.target || e.srcElement;
            if (closest(target, function (n) {
                return n.tagName === 'A';
            }, box)) {
                if (e.preventDefault) {
                    e.preventDefault();
                }
                return false;
            }
            return true;
        };
        return box;
    }

    // The licence, legal notes and manual can be opened from anywhere; Back
    // returns to the page they were opened from.
    function backTarget(fallback) {
        return state.lastMainRoute || fallback;
    }

    // ------------------------------------------------------------------
    // Pages

    var ieVersionReported = false;

    function browserVersionText() {
        var mode = document.documentMode;
        if (mode) {
            return 'IE_' + mode;
        }
        var ua = window.navigator.userAgent || '';
        var m = /MSIE (\d+)/.exec(ua) || /Trident\/.*rv:(\d+)/.exec(ua);
        return m ? 'IE_' + m[1] : 'Not IE';
    }

    function startInstall() {
        call('StartInstall');
    }

    // The areas page starts an installation only while an area is checked;
    // an area that brought no product with it would start an empty run.
    function canInstallAreas() {
        return state.anyAreaSelected && state.anyProductSelected;
    }

    // The program answers an empty product collection when its catalogue
    // could not be loaded or lists no product. The pages that choose
    // products then say so in place of choices and an Install that could
    // not work.
    function catalogueMissing() {
        return state.products.length === 0;
    }

    // While the program still loads its catalogue (or waits for the
    // network to load it), the pages say so instead of calling it missing.
    function catalogueLoading() {
        var c = state.attrs.catalogue;
        return c === 'loading' || c === 'waiting';
    }

    function catalogueNotice() {
        return el('p', { 'class': 'notice', id: 'catalogue-notice', role: 'alert' }, t('CatalogueUnavailable'));
    }

    // Shows either the page's choices or its notice.
    function showChoices(choices, notice) {
        var missing = catalogueMissing();
        each(choices, function (node) {
            node.style.display = missing ? 'none' : '';
        });
        notice.style.display = missing ? '' : 'none';
        clear(notice);
        append(notice, t(catalogueLoading() ? 'CatalogueLoading' : 'CatalogueUnavailable'));
        setClass(notice, 'is-loading', catalogueLoading());
    }

    // The page may have read the collection before the program had its
    // catalogue; ask again before telling the user it is missing.
    function rereadIfMissing() {
        if (catalogueMissing()) {
            readAreas();
            readProducts();
        }
    }

    views['simplePage/welcome'] = {
        build: function () {
            var choose = routeLink('install', t('Continue'), {
                'class': 'btn btn-primary btn-large',
                id: 'continue',
                role: 'button',
                'data-click-id': 'continueClicked'
            });
            return el('div', { 'class': 'page-welcome' }, [
                el('div', { 'class': 'welcome-art', 'aria-hidden': 'true' }),
                el('div', { 'class': 'welcome-text' }, [
                    heading(t('WelcomeTitle')),
                    el('p', { 'class': 'lead' }, t('WelcomeText')),
                    choose,
                    el('p', { 'class': 'eula-notice' }, sentenceWithLink('EulaAcceptSentence',
                        routeLink('simplePage/eula', t('EulaAcceptLink'), { id: 'eula-link' })))
                ])
            ]);
        }
    };

    views.install = {
        build: function () {
            rereadIfMissing();
            var grid = el('div', { 'class': 'tiles tiles-areas', role: 'group', 'aria-labelledby': 'areas-title' });
            var installButton = button(t('Install'), { 'class': 'btn btn-primary', id: 'install-button' }, function () {
                if (canInstallAreas()) {
                    startInstall();
                }
            });
            var intro = el('p', { 'class': 'intro' }, sentenceWithLink('AreasIntro',
                routeLink('custom', t('ClickHere'), { id: 'custom-link', 'data-click-id': 'customInstall' })));
            var actions = el('div', { 'class': 'actions' }, [
                routeLink('simplePage/install_default', t('MoreInfo'), { 'class': 'link-quiet', id: 'more-info' }),
                installButton
            ]);
            var notice = catalogueNotice();
            var page = el('div', { 'class': 'page-areas' }, [
                heading(t('WelcomeText'), 'areas-title'),
                notice,
                intro,
                grid,
                actions
            ]);
            function draw() {
                showChoices([intro, grid, actions], notice);
                clear(grid);
                each(state.areas, function (area) {
                    var body = [
                        el('span', { 'class': 'area-icon area-icon-' + area.id.toLowerCase(), 'aria-hidden': 'true' }),
                        el('span', { 'class': 'tile-title' }, areaName(area.id))
                    ];
                    var tile = checkTile('area', area.id, area.state, areaName(area.id), body, function (id, shown) {
                        call(shown === 1 ? 'UncheckAreaById' : 'CheckAreaById', id);
                    });
                    if (area.protectAnother) {
                        setClass(tile, 'has-link', true);
                        tile.appendChild(routeLink('simplePage/protect-another', t('ProtectAnotherDevice'), {
                            'class': 'protect-another',
                            'data-click-id': 'protectAnotherDevice',
                            'data-focus-key': 'protect:' + area.id
                        }));
                    }
                    grid.appendChild(tile);
                });
                setDisabled(installButton, !canInstallAreas());
            }
            this.refresh = draw;
            draw();
            if (!ieVersionReported) {
                ieVersionReported = true;
                call('ReportIEVersion', browserVersionText());
            }
            return page;
        }
    };

    views.custom_install = {
        build: function () {
            rereadIfMissing();
            var grid = el('div', { 'class': 'tiles tiles-products', role: 'group', 'aria-labelledby': 'custom-title' });
            var installButton = button(t('Install'), { 'class': 'btn btn-primary', id: 'install-button' }, function () {
                if (state.anyProductSelected) {
                    startInstall();
                }
            });
            var notice = catalogueNotice();
            var page = el('div', { 'class': 'page-custom' }, [
                heading(t('CustomInstallTitle'), 'custom-title'),
                notice,
                grid,
                el('div', { 'class': 'actions' }, [
                    routeLink('install', t('Back'), { 'class': 'btn btn-secondary', role: 'button', id: 'back' }),
                    installButton
                ])
            ]);
            function draw() {
                showChoices([grid, installButton], notice);
                clear(grid);
                each(state.products, function (product) {
                    var text = hasText(product.id) ? t(product.id) : product.id;
                    var chips = [];
                    each(product.areas, function (a) {
                        chips.push(el('span', { 'class': 'chip' }, areaName(a)));
                    });
                    var body = [
                        el('span', { 'class': 'product-icon', 'aria-hidden': 'true' }),
                        el('span', { 'class': 'product-text' }, [
                            el('span', { 'class': 'product-description' }, text),
                            el('span', { 'class': 'chips' }, chips)
                        ])
                    ];
                    grid.appendChild(checkTile('product', product.id, product.state, text, body, function (id, shown) {
                        call(shown === 1 ? 'UncheckProductById' : 'CheckProductById', id);
                    }));
                });
                setDisabled(installButton, !state.anyProductSelected);
            }
            this.refresh = draw;
            draw();
            return page;
        }
    };

    views['simplePage/install_default'] = {
        build: function () {
            rereadIfMissing();
            var list = el('ul', { 'class': 'product-list', 'aria-labelledby': 'default-title' });
            var installButton = button(t('Install'), { 'class': 'btn btn-primary', id: 'install-button' }, function () {
                if (canInstallAreas()) {
                    startInstall();
                }
            });
            var custom = routeLink('custom', t('CustomInstall'), { 'class': 'btn btn-secondary', role: 'button', 'data-click-id': 'customInstall' });
            var notice = catalogueNotice();
            var page = el('div', { 'class': 'page-default' }, [
                heading(t('MoreInfo'), 'default-title'),
                notice,
                list,
                el('div', { 'class': 'actions' }, [
                    routeLink('install', t('Back'), { 'class': 'btn btn-secondary', role: 'button', id: 'back' }),
                    custom,
                    installButton
                ])
            ]);
            function draw() {
                showChoices([list, custom, installButton], notice);
                clear(list);
                each(state.products, function (product) {
                    if (product.state === 1) {
                        list.appendChild(el('li', null, [
                            el('span', { 'class': 'product-icon', 'aria-hidden': 'true' }),
                            el('span', null, hasText(product.id) ? t(product.id) : product.id)
                        ]));
                    }
                });
                setDisabled(installButton, !canInstallAreas());
            }
            this.refresh = draw;
            draw();
            return page;
        }
    };

    // ------------------------------------------------------------------
    // The run as the program tells it in the attribute "installStatus"

    var STATUS_STATES = {
        queued: 'ItemQueued',
        downloading: 'ItemDownloading',
        installing: 'ItemInstalling',
        installed: 'ItemInstalled',
        alreadyInstalled: 'ItemAlreadyInstalled',
        failed: 'ItemFailed',
        notReached: 'ItemNotReached'
    };
    var WAITING_FOR = { network: 1, retry: 1, otherInstallation: 1 };

    // A count of bytes, seconds or bytes per second: a finite number not
    // below zero, else null (unknown).
    function amount(value) {
        return typeof value === 'number' && isFinite(value) && value >= 0 ? value : null;
    }

    function integer(value) {
        return typeof value === 'number' && isFinite(value) && Math.floor(value) === value ? value : null;
    }

    // The page's reading of the status; null when it cannot read one. A
    // product whose state it does not know keeps its place in the list
    // (the current index counts it) with an empty state.
    function parseStatus(text, now) {
        var value;
        try {
            value = JSON.parse(text);
        } catch (e) {
            return null;
        }
        if (!value || typeof value !== 'object' || isArray(value) || !isArray(value.products)) {
            return null;
        }
        var out = { products: [], current: -1, bytesDone: null, bytesTotal: null, rate: null, waiting: null, readAt: now };
        each(value.products, function (p) {
            var item = p && typeof p === 'object' ? p : {};
            var id = typeof item.id === 'string' ? item.id : '';
            out.products.push({
                id: id,
                name: typeof item.name === 'string' && item.name ? item.name : productName(id),
                state: typeof item.state === 'string' && hasOwn.call(STATUS_STATES, item.state) ? item.state : '',
                reason: typeof item.reason === 'string' ? item.reason : '',
                code: integer(item.code)
            });
        });
        var current = integer(value.current);
        out.current = current !== null && current >= 0 && current < out.products.length ? current : -1;
        out.bytesDone = amount(value.bytesDone);
        out.bytesTotal = amount(value.bytesTotal);
        out.rate = amount(value.rate);
        var w = value.waiting;
        if (w && typeof w === 'object' && typeof w['for'] === 'string' && hasOwn.call(WAITING_FOR, w['for'])) {
            out.waiting = { 'for': w['for'], seconds: w['for'] === 'retry' ? amount(w.seconds) : null };
        }
        return out;
    }

    // The size of each product's download as the status last gave it, so
    // that the last page can say how much space a product needs.
    var downloadSizes = {};

    function readStatus() {
        var status = parseStatus(callText('GetAttr', ATTR.kInstallStatusAttr), new Date().getTime());
        state.attrs.installStatus = status;
        if (status && status.current >= 0 && status.bytesTotal !== null) {
            downloadSizes[status.products[status.current].id] = status.bytesTotal;
        }
    }

    // ------------------------------------------------------------------
    // Sizes and times in words

    function formatNumber(n, decimals) {
        return n.toFixed(decimals).replace('.', t('DecimalSeparator'));
    }

    // 1024-based, as the system shows file sizes; one decimal below 10.
    function formatSize(bytes) {
        var mb = bytes / 1048576;
        if (mb >= 1024) {
            return t('SizeGB', { size: formatNumber(mb / 1024, 1) });
        }
        if (mb >= 1) {
            return t('SizeMB', { size: formatNumber(mb, mb < 10 ? 1 : 0) });
        }
        return t('SizeKB', { size: formatNumber(Math.ceil(bytes / 1024), 0) });
    }

    // The time a download still needs at the given rate, in words: under a
    // minute, then whole minutes, then whole hours. Empty without a rate.
    function timeLeftText(bytesLeft, rate) {
        if (bytesLeft === null || rate === null || !(rate > 0)) {
            return '';
        }
        var seconds = Math.max(0, bytesLeft) / rate;
        if (seconds < 60) {
            return t('TimeLeftLessThanMinute');
        }
        var minutes = Math.round(seconds / 60);
        if (minutes < 60) {
            return t('TimeLeftMinutes', { count: minutes, minutes: minutes });
        }
        var hours = Math.round(minutes / 60);
        return t('TimeLeftHours', { count: hours, hours: hours });
    }

    // A new download's rate says little in its first seconds: the time
    // left is shown only after it has run this long.
    var TIME_LEFT_AFTER_MS = 5000;

    // What the run waits for, in words; empty when it does not wait.
    function waitingText(status, catalogue, now) {
        var w = status ? status.waiting : null;
        if (w && w['for'] === 'network') {
            return t('WaitingForNetwork');
        }
        if (w && w['for'] === 'otherInstallation') {
            return t('WaitingOtherInstallation');
        }
        if (w && w['for'] === 'retry') {
            if (w.seconds === null) {
                return t('WaitingRetryNow');
            }
            var left = Math.ceil((status.readAt + w.seconds * 1000 - now) / 1000);
            return left > 0 ? t('WaitingRetry', { count: left, seconds: left }) : t('WaitingRetryNow');
        }
        // A run saved before a restart waits for the network to load the
        // catalogue before it can start.
        return catalogue === 'waiting' ? t('WaitingForNetwork') : '';
    }

    function currentProduct(status) {
        return status && status.current >= 0 ? status.products[status.current] : null;
    }

    function statusTitle(status) {
        var p = currentProduct(status);
        if (p && (p.state === 'downloading' || p.state === 'installing')) {
            return t(p.state === 'downloading' ? 'StatusDownloading' : 'StatusInstalling', {
                product: p.name,
                index: status.current + 1,
                count: status.products.length
            });
        }
        return t('AppInstalling');
    }

    var SLIDE_COUNT = 3;

    // The slides change only when the user picks one: nothing on the page
    // moves by itself while someone reads it.
    function slideShow() {
        var slides = [];
        var dots = [];
        var i;
        for (i = 1; i <= SLIDE_COUNT; i++) {
            var n = '0' + i;
            slides.push(el('div', { 'class': 'slide', id: 'slide-' + i, 'aria-hidden': i === 1 ? 'false' : 'true' }, [
                el('div', { 'class': 'slide-art slide-art-' + i, 'aria-hidden': 'true' }),
                el('div', { 'class': 'slide-text' }, [
                    el('h2', null, t('SlideTitle' + n)),
                    el('p', { 'class': 'slide-under' }, el('a', { href: '#', 'class': 'js_open_url', 'data-id': 'slide-' + n, tabindex: i === 1 ? '0' : '-1' }, t('SlideUnderTitle' + n))),
                    el('p', { 'class': 'slide-sub' }, t('SlideSubtitle' + n))
                ])
            ]));
        }
        function showSlide(index) {
            var current = (index + SLIDE_COUNT) % SLIDE_COUNT;
            each(slides, function (s, k) {
                setClass(s, 'is-current', k === current);
                s.setAttribute('aria-hidden', k === current ? 'false' : 'true');
                s.getElementsByTagName('a')[0].setAttribute('tabindex', k === current ? '0' : '-1');
            });
            each(dots, function (d, k) {
                d.setAttribute('aria-pressed', k === current ? 'true' : 'false');
                setClass(d, 'is-current', k === current);
            });
        }
        for (i = 0; i < SLIDE_COUNT; i++) {
            dots.push(button('', {
                'class': 'dot',
                'aria-label': t('SlideTitle0' + (i + 1)),
                'data-focus-key': 'dot:' + i
            }, (function (k) {
                return function () {
                    showSlide(k);
                };
            }(i))));
        }
        showSlide(0);
        return el('div', { 'class': 'slides', id: 'slides', role: 'region', 'aria-label': t('SlidesLabel') }, [
            el('div', { 'class': 'slide-stage' }, slides),
            el('div', { 'class': 'dots' }, dots)
        ]);
    }

    function setText(node, text) {
        if ((node.textContent !== undefined ? node.textContent : node.innerText) !== text) {
            clear(node);
            append(node, text);
        }
    }

    views['simplePage/install_progress'] = {
        build: function () {
            var view = this;
            var fill = el('div', { 'class': 'progress-fill' });
            var bar = el('div', {
                'class': 'progress',
                id: 'progress',
                role: 'progressbar',
                'aria-valuemin': '0',
                'aria-valuemax': '100',
                'aria-labelledby': 'progress-title'
            }, fill);
            var titleText = el('span', { id: 'progress-title-text' });
            var percentText = el('span', { 'class': 'progress-percent', id: 'progress-percent' });
            var bytesText = el('span', { 'class': 'progress-bytes', id: 'progress-bytes' });
            var remaining = el('span', { 'class': 'progress-remaining', id: 'progress-remaining' });
            var waiting = el('p', { 'class': 'notice progress-wait', id: 'install-wait' });
            var checklist = el('ul', { 'class': 'checklist', id: 'checklist', 'aria-label': t('ChecklistLabel') });
            // Spoken, not shown: a new product and every quarter of the run.
            var announce = el('div', { 'class': 'visually-hidden', id: 'progress-announce', role: 'status', 'aria-live': 'polite' });
            var stop = button(t('Stop'), { 'class': 'btn btn-secondary', id: 'stop-button' }, function () {
                setDisabled(stop, true);
                call('StopInstall');
            });
            // Stop comes right after the bar, before the slides, also for
            // the Tab key.
            var page = el('div', { 'class': 'page-progress' }, [
                el('h1', { id: 'progress-title' }, [el('span', { 'class': 'loader', 'aria-hidden': 'true' }), titleText]),
                waiting,
                el('div', { 'class': 'progress-row' }, [
                    el('div', { 'class': 'progress-box' }, [
                        bar,
                        el('div', { 'class': 'progress-line' }, [percentText, bytesText, remaining])
                    ]),
                    stop
                ]),
                el('div', { 'class': 'progress-body' }, [checklist, slideShow()]),
                announce
            ]);
            // What the page remembers between two reports.
            var seen = { index: -1, state: '', since: 0, waited: false, quarter: Math.floor(state.attrs.installPercents / 25), waiting: '', list: null };

            function say(messages) {
                if (messages.length) {
                    clear(announce);
                    each(messages, function (m) {
                        announce.appendChild(el('p', null, m));
                    });
                }
            }

            function drawChecklist(status) {
                var key = status ? status.current + '\u0002' : '';
                each(status ? status.products : [], function (p) {
                    key += p.id + '\u0001' + p.name + '\u0001' + p.state + '\u0002';
                });
                if (key === seen.list) {
                    return;
                }
                seen.list = key;
                clear(checklist);
                each(status ? status.products : [], function (p, i) {
                    checklist.appendChild(el('li', {
                        'class': 'check-item check-' + (p.state || 'unknown') + (i === status.current ? ' is-current' : ''),
                        'data-id': p.id,
                        'data-state': p.state
                    }, [
                        el('span', { 'class': 'check-icon', 'aria-hidden': 'true' }),
                        el('span', { 'class': 'check-name' }, p.name),
                        p.state ? el('span', { 'class': 'check-state' }, t(STATUS_STATES[p.state])) : null
                    ]));
                });
                checklist.style.display = status && status.products.length ? '' : 'none';
            }

            this.refresh = function () {
                var now = new Date().getTime();
                var status = state.attrs.installStatus;
                var product = currentProduct(status);
                var messages = [];
                var title = statusTitle(status);
                setText(titleText, title);
                if (product && status.current !== seen.index && (product.state === 'downloading' || product.state === 'installing')) {
                    messages.push(title);
                }

                var waitText = waitingText(status, state.attrs.catalogue, now);
                setText(waiting, waitText);
                waiting.style.display = waitText ? '' : 'none';
                var waitKind = waitText ? (status && status.waiting ? status.waiting['for'] : 'catalogue') : '';
                if (waitKind && waitKind !== seen.waiting) {
                    messages.push(waitText);
                }
                seen.waiting = waitKind;

                var p = state.attrs.installPercents;
                var percent = t('ProgressPercent', { percent: p });
                fill.style.width = p + '%';
                bar.setAttribute('aria-valuenow', String(p));
                bar.setAttribute('aria-valuetext', percent);
                setText(percentText, percent);
                var quarter = Math.floor(p / 25);
                if (quarter > seen.quarter) {
                    messages.push(t('ProgressAnnounce', { percent: quarter * 25 }));
                }
                seen.quarter = Math.max(seen.quarter, quarter);

                // Bytes and time left belong to the download under way; its
                // clock starts when it starts, and again after a wait.
                var downloading = !!product && product.state === 'downloading';
                var waitsNow = !!(status && status.waiting);
                if (downloading && (status.current !== seen.index || seen.state !== 'downloading' || (seen.waited && !waitsNow))) {
                    seen.since = now;
                }
                seen.index = status ? status.current : -1;
                seen.state = product ? product.state : '';
                seen.waited = waitsNow;
                var bytes = '';
                var left = '';
                if (downloading && status.bytesDone !== null) {
                    bytes = status.bytesTotal !== null ?
                        t('BytesOfTotal', { done: formatSize(status.bytesDone), total: formatSize(status.bytesTotal) }) :
                        t('BytesDone', { done: formatSize(status.bytesDone) });
                }
                if (downloading && !waitsNow && status.bytesTotal !== null && status.bytesDone !== null && now - seen.since >= TIME_LEFT_AFTER_MS) {
                    left = timeLeftText(status.bytesTotal - status.bytesDone, status.rate);
                }
                setText(bytesText, bytes);
                setText(remaining, left);
                drawChecklist(status);
                say(messages);
            };
            view.refresh();
            // The countdown of a retry and the time-left rule go on between
            // two reports.
            this.timer = window.setInterval(function () {
                view.refresh();
            }, 1000);
            return page;
        },
        leave: function () {
            if (this.timer) {
                window.clearInterval(this.timer);
                this.timer = null;
            }
        }
    };

    // Product results that leave the product on the computer; "notRun" is
    // not a failure either, but the product is still missing.
    var INSTALLED_RESULTS = { installed: 1, alreadyInstalled: 1 };
    var KNOWN_REASONS = {
        notRun: 1,
        downloadFailed: 1,
        damaged: 1,
        startFailed: 1,
        diskFull: 1,
        notInstalled: 1,
        busy: 1,
        exitCode: 1
    };

    function productName(id) {
        return hasText('ProductName_' + id) ? t('ProductName_' + id) : id;
    }

    // A word or two on why a product is missing. A result this page does
    // not know yet still reads as not installed.
    function missingReason(product) {
        if (product.result === 'exitCode') {
            return product.code === null ? t('FailReason_other') : t('FailReason_exitCode', { code: product.code });
        }
        return hasOwn.call(KNOWN_REASONS, product.result) ? t('FailReason_' + product.result) : t('FailReason_other');
    }

    var DONE_TITLES = {
        installed: 'DoneSuccessTitle',
        none: 'DoneSuccessTitle',
        stopped: 'DoneStoppedTitle',
        failed: 'DoneFailedTitle'
    };

    // One sentence on what to do about a missing product.
    function adviceText(product) {
        if (product.result === 'exitCode') {
            return product.code === null ? t('Advice_other') : t('Advice_exitCode', { product: productName(product.id), code: product.code });
        }
        if (product.result === 'diskFull' && hasOwn.call(downloadSizes, product.id)) {
            return t('Advice_diskFullSize', { size: formatSize(downloadSizes[product.id]) });
        }
        return hasOwn.call(KNOWN_REASONS, product.result) ? t('Advice_' + product.result) : t('Advice_other');
    }

    // The plain text "Copy details" puts on the clipboard: the outcome, then
    // one line per product with its result in words and, for whoever helps
    // the user, the product id, the result word and the installer's code.
    function detailsText(outcome, title) {
        var lines = [t('HeaderTitle'), title];
        each(outcome.products, function (p) {
            var reason = p.result === 'installed' ? t('ItemInstalled') :
                p.result === 'alreadyInstalled' ? t('ItemAlreadyInstalled') : missingReason(p);
            lines.push(t('DetailsLine', { product: productName(p.id), reason: reason }) +
                ' [' + p.id + ', ' + p.result + (p.code !== null ? ', ' + p.code : '') + ']');
        });
        return lines.join('\r\n');
    }

    // Puts text on the clipboard and tells `done` whether it got there: the
    // Windows control's clipboardData, else a copy command on a hidden text
    // field, else the asynchronous clipboard of newer engines.
    function copyText(text, done) {
        if (window.clipboardData && window.clipboardData.setData) {
            var placed = false;
            try {
                placed = window.clipboardData.setData('Text', text) !== false;
            } catch (e) {
                placed = false;
            }
            done(placed);
            return;
        }
        var active = document.activeElement;
        var area = el('textarea', { 'class': 'clipboard-text', readonly: 'readonly', 'aria-hidden': 'true', tabindex: '-1' });
        area.value = text;
        document.body.appendChild(area);
        var copied = false;
        try {
            area.select();
            copied = document.execCommand('copy') === true;
        } catch (e) {
            copied = false;
        }
        document.body.removeChild(area);
        if (active && active.focus) {
            active.focus();
        }
        if (copied) {
            done(true);
        } else if (window.navigator.clipboard && window.navigator.clipboard.writeText) {
            window.navigator.clipboard.writeText(text).then(function () {
                done(true);
            }, function () {
                done(false);
            });
        } else {
            done(false);
        }
    }

    // The last page says how the run ended. Only a run that installed
    // everything (or no run at all) is reported as ready to use; an outcome
    // the page cannot read gets a neutral text. A missing product comes
    // with advice (said once where several share it) and, when it failed,
    // a way to download it by hand; the installed products are listed too.
    function drawDone(page, outcome) {
        var result = outcome.result;
        var success = result === 'installed' || result === 'none';
        var missing = [];
        var installed = [];
        var adviceGiven = {};
        var left = 0;
        var title = t(hasOwn.call(DONE_TITLES, result) ? DONE_TITLES[result] : 'DoneEndedTitle');
        each(outcome.products, function (p) {
            if (hasOwn.call(INSTALLED_RESULTS, p.result)) {
                installed.push(el('li', { 'data-id': p.id }, productName(p.id)));
                return;
            }
            if (success) {
                return;
            }
            left++;
            var advice = adviceText(p);
            var firstTime = !hasOwn.call(adviceGiven, advice);
            adviceGiven[advice] = 1;
            var name = productName(p.id);
            // The program opens the product's own download address.
            var download = p.result !== 'notRun' ?
                button(t('DownloadYourself'), {
                    'class': 'link-button missing-download',
                    'aria-label': t('DownloadYourselfLabel', { product: name }),
                    'data-focus-key': 'download:' + p.id
                }, function () {
                    call('OpenProductDownload', p.id);
                }) : null;
            missing.push(el('li', { 'data-id': p.id, 'data-result': p.result }, [
                el('div', { 'class': 'missing-line' }, [
                    el('span', { 'class': 'missing-name' }, name),
                    ' ',
                    el('span', { 'class': 'missing-reason' }, missingReason(p)),
                    download
                ]),
                firstTime ? el('p', { 'class': 'missing-advice' }, advice) : null
            ]));
        });
        var buttons = [];
        var copyStatus = el('p', { 'class': 'copy-status', id: 'copy-status', role: 'status' });
        if (success) {
            buttons.push(routeLink('simplePage/share', t('ShareIt'), { 'class': 'btn btn-secondary', role: 'button', id: 'share-button', 'data-click-id': 'shareIt' }));
        }
        if (result === 'failed') {
            var retry = button(t('TryAgain'), { 'class': 'btn btn-primary', id: 'retry-button', 'data-focus-key': 'retry' }, function () {
                // The program runs the failed products again and sends the
                // page to its installing page itself.
                setDisabled(retry, true);
                call('RetryInstall');
            });
            buttons.push(retry);
        }
        if (result === 'stopped' && left > 0) {
            // What the stop left and what failed before it; the program
            // starts that run and sends the page to its installing page.
            var rest = button(t('InstallRest'), { 'class': 'btn btn-primary', id: 'install-rest-button', 'data-focus-key': 'rest' }, function () {
                setDisabled(rest, true);
                call('InstallRest');
            });
            buttons.push(rest);
        }
        if (missing.length) {
            var copy = button(t('CopyDetails'), { 'class': 'btn btn-secondary', id: 'copy-details-button', 'data-focus-key': 'copy' }, function () {
                copyText(detailsText(outcome, title), function (copied) {
                    setText(copyStatus, t(copied ? 'DetailsCopied' : 'DetailsNotCopied'));
                });
            });
            buttons.push(copy);
        }
        var primary = result === 'failed' || (result === 'stopped' && left > 0);
        buttons.push(button(t('Close'), {
            'class': 'btn ' + (primary ? 'btn-secondary' : 'btn-primary'),
            id: 'close-button',
            'data-focus-key': 'close'
        }, function () {
            call('Close');
        }));

        clear(page);
        page.setAttribute('data-outcome', result || 'unknown');
        setClass(page, 'has-list', missing.length > 0);
        append(page, [
            el('div', { 'class': 'done-art done-art-' + (success ? 'success' : result || 'ended'), 'aria-hidden': 'true' }),
            heading(title, 'done-title'),
            outcome.restartNeeded ? el('p', { 'class': 'done-restart', id: 'done-restart' }, t('DoneRestartNeeded')) : null,
            el('div', { 'class': 'done-lists' }, [
                missing.length ? [
                    el('p', { 'class': 'missing-label', id: 'missing-label' }, t('DoneNotInstalled')),
                    el('ul', { 'class': 'missing-list', id: 'missing-list', 'aria-labelledby': 'missing-label', tabindex: '0' }, missing)
                ] : null,
                installed.length ? el('div', { 'class': 'installed-box' }, [
                    el('span', { 'class': 'installed-label', id: 'installed-label' }, t('DoneInstalled')),
                    el('ul', { 'class': 'installed-list', id: 'installed-list', 'aria-labelledby': 'installed-label' }, installed)
                ]) : null
            ]),
            el('div', { 'class': 'actions actions-center' }, buttons),
            copyStatus
        ]);
    }

    views['simplePage/install_done'] = {
        build: function () {
            var page = el('div', { 'class': 'page-done' });
            ATTRIBUTE_READERS[ATTR.kInstallOutcomeAttr]();
            this.refresh = function () {
                drawDone(page, state.attrs.installOutcome);
            };
            this.refresh();
            return page;
        }
    };

    function documentPage(titleKey, attr, id) {
        return {
            build: function () {
                var titleId = id + '-title';
                return el('div', { 'class': 'page-document' }, [
                    heading(t(titleKey), titleId),
                    documentBox(state.attrs[attr], titleId),
                    el('div', { 'class': 'actions' }, [
                        routeLink(backTarget('simplePage/welcome'), t('Back'), { 'class': 'btn btn-secondary', role: 'button', id: 'back' })
                    ])
                ]);
            }
        };
    }

    views['simplePage/eula'] = documentPage('EulaTitle', 'eula', 'eula');
    views['simplePage/legal-notes'] = documentPage('LegalNotes', 'eula', 'legal');
    views['simplePage/manual'] = documentPage('UserManual', 'userManual', 'manual');

    var NETWORKS = [
        { id: 'facebook', name: 'Facebook' },
        { id: 'linkedin', name: 'LinkedIn' },
        { id: 'twitter', name: 'Twitter' }
    ];

    views['simplePage/share'] = {
        build: function () {
            var buttons = [];
            each(NETWORKS, function (n) {
                buttons.push(button([el('span', { 'class': 'social-icon social-' + n.id, 'aria-hidden': 'true' }), n.name], {
                    'class': 'btn btn-social',
                    'data-id': n.id
                }, function () {
                    call('Share', n.id);
                }));
            });
            buttons.push(routeLink('simplePage/share-mail', [el('span', { 'class': 'social-icon social-email', 'aria-hidden': 'true' }), t('Share')], {
                'class': 'btn btn-social',
                role: 'button',
                id: 'share-mail-link'
            }));
            // Addresses read left to right in every language.
            var link = el('input', {
                type: 'text',
                id: 'share-link',
                'class': 'text-input share-link',
                readonly: 'readonly',
                dir: 'ltr',
                'data-focus-key': 'share-link'
            });
            link.value = state.attrs.shareLink;
            link.onfocus = function () {
                link.select();
            };
            var copied = el('p', { 'class': 'copy-status', id: 'share-link-status', role: 'status' });
            var copy = button(t('CopyLink'), { 'class': 'btn btn-secondary btn-copy', id: 'share-link-copy', 'data-focus-key': 'share-link-copy' }, function () {
                clear(copied);
                copyText(link.value, function (done) {
                    clear(copied);
                    append(copied, t(done ? 'LinkCopied' : 'LinkNotCopied'));
                });
            });
            var qr = el('div', { 'class': 'qr-box' });
            this.refresh = function () {
                clear(qr);
                // The layout's own copy stands in until the program names one.
                var src = pictureAddress(state.attrs.qrCode) || 'img/qr-code.png';
                if (src) {
                    qr.appendChild(el('img', { 'class': 'qr', id: 'qr-code', src: src, alt: t('QrCodeAlt'), width: '148', height: '148' }));
                }
                link.value = state.attrs.shareLink;
            };
            this.refresh();
            return el('div', { 'class': 'page-share' }, [
                heading(t('ShareTitle'), 'share-title'),
                el('div', { 'class': 'share-body' }, [
                    el('div', { 'class': 'share-options' }, [
                        el('div', { 'class': 'social-buttons' }, buttons),
                        el('label', { 'for': 'share-link', 'class': 'field-label' }, t('ShareLinkLabel')),
                        el('div', { 'class': 'share-link-row' }, [
                            el('span', { 'class': 'share-link-cell' }, link),
                            el('span', { 'class': 'share-copy-cell' }, copy)
                        ]),
                        copied
                    ]),
                    qr
                ]),
                el('div', { 'class': 'actions' }, [
                    routeLink('simplePage/install_done', t('Back'), { 'class': 'btn btn-secondary', role: 'button', id: 'back' })
                ])
            ]);
        }
    };

    views['simplePage/share-mail'] = {
        build: function () {
            return el('div', { 'class': 'page-form' }, [
                heading(t('ShareTitle')),
                el('p', { id: 'share-mail-hint', 'class': 'intro' }, t('MessagePlaseholder')),
                emailForm({
                    id: 'share-mail',
                    label: t('ToPlaceholder'),
                    placeholder: t('ToPlaceholder'),
                    hintId: 'share-mail-hint',
                    submitText: t('SendMessage'),
                    back: routeLink('simplePage/share', t('Back'), { 'class': 'btn btn-secondary', role: 'button', id: 'back' }),
                    send: function (address) {
                        // The program composes the message itself.
                        call('SendShareMessage', address, ' ');
                        show('simplePage/share');
                    }
                })
            ]);
        }
    };

    views['simplePage/protect-another'] = {
        build: function () {
            return el('div', { 'class': 'page-form' }, [
                heading(t('ProtectAnotherTitle')),
                el('p', { id: 'protect-hint', 'class': 'intro' }, t('ProtectAnotherText')),
                emailForm({
                    id: 'protect',
                    label: t('EmailPlaceholder'),
                    placeholder: t('EmailPlaceholder'),
                    hintId: 'protect-hint',
                    submitText: t('SubmitButton'),
                    back: routeLink('install', t('Back'), { 'class': 'btn btn-secondary', role: 'button', id: 'back' }),
                    send: function (address) {
                        call('SendOtherDevice', address);
                        show('install');
                    }
                })
            ]);
        }
    };

    // ------------------------------------------------------------------
    // "Stop the installation?"

    // The question asked when the window is to close during a run: by the
    // page's own close button, or by the program (ClientAPI.ConfirmStop)
    // when the system asks the window to close. Keep installing (also Esc)
    // leaves everything as it was; Stop closes the program, which stops the
    // run. While it is open the rest of the page is out of reach, for the
    // mouse, the keyboard and screen readers.
    var stopDialog = null;

    function focusables(node) {
        var out = [];
        each(node.getElementsByTagName('button'), function (b) {
            out.push(b);
        });
        return out;
    }

    function closeStopDialog(restoreFocus) {
        if (!stopDialog) {
            return;
        }
        var dialog = stopDialog;
        stopDialog = null;
        document.body.removeChild(dialog.node);
        byId('frame').removeAttribute('aria-hidden');
        if (document.removeEventListener) {
            document.removeEventListener('focus', dialog.onFocus, true);
        }
        if (restoreFocus && dialog.returnFocus && dialog.returnFocus.focus) {
            try {
                dialog.returnFocus.focus();
            } catch (e) {
                // The control may have gone with a redraw.
            }
        }
    }

    function askStop() {
        if (stopDialog) {
            stopDialog.first.focus();
            return;
        }
        var keep = button(t('KeepInstalling'), { 'class': 'btn btn-primary', id: 'stop-keep-button' }, function () {
            closeStopDialog(true);
        });
        var stop = button(t('Stop'), { 'class': 'btn btn-secondary', id: 'stop-confirm-button' }, function () {
            closeStopDialog(false);
            call('Close');
        });
        var box = el('div', {
            'class': 'dialog',
            id: 'stop-dialog',
            role: 'alertdialog',
            'aria-modal': 'true',
            'aria-labelledby': 'stop-dialog-title',
            'aria-describedby': 'stop-dialog-text'
        }, [
            el('h2', { id: 'stop-dialog-title' }, t('StopConfirmTitle')),
            el('p', { id: 'stop-dialog-text' }, t('StopConfirmText')),
            el('div', { 'class': 'dialog-actions' }, [keep, stop])
        ]);
        var node = el('div', { 'class': 'dialog-backdrop', id: 'stop-dialog-backdrop' }, box);
        var dialog = { node: node, first: keep, returnFocus: document.activeElement };
        // Tab and Shift+Tab go round the dialog's buttons; Esc keeps
        // installing.
        box.onkeydown = function (event) {
            var e = event || window.event;
            if (e.keyCode === 27) {
                closeStopDialog(true);
                return false;
            }
            if (e.keyCode === 9) {
                var list = focusables(box);
                var at = -1;
                for (var i = 0; i < list.length; i++) {
                    if (list[i] === document.activeElement) {
                        at = i;
                    }
                }
                var next = e.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : (at + 1) % list.length;
                list[next].focus();
                if (e.preventDefault) {
                    e.preventDefault();
                }
                return false;
            }
            return true;
        };
        // A click beside the buttons leaves the focus where it is; focus
        // that lands outside all the same (the browser's own keys) is
        // taken back.
        node.onmousedown = function (event) {
            var e = event || window.event;
            var target = e.target || e.srcElement;
            if (!closest(target, function (n) {
                return n.tagName === 'BUTTON';
            }, node)) {
                if (e.preventDefault) {
                    e.preventDefault();
                }
                return false;
            }
            return true;
        };
        dialog.onFocus = function (event) {
            var target = event.target;
            if (stopDialog === dialog && target && target !== window && target !== document && !closest(target, function (n) {
                return n === box;
            })) {
                keep.focus();
            }
        };
        stopDialog = dialog;
        document.body.appendChild(node);
        byId('frame').setAttribute('aria-hidden', 'true');
        if (document.addEventListener) {
            document.addEventListener('focus', dialog.onFocus, true);
        }
        keep.focus();
    }

    // ------------------------------------------------------------------
    // Header and footer

    function buildHeader(region) {
        clear(region);
        append(region, [
            el('div', { 'class': 'drag-strip', id: 'drag-strip' }, [
                el('span', { 'class': 'logo', 'aria-hidden': 'true' }),
                el('span', { 'class': 'header-title', id: 'header-title' }, t('HeaderTitle'))
            ]),
            el('div', { 'class': 'window-controls', dir: 'ltr' }, [
                button(el('span', { 'class': 'glyph glyph-minimize', 'aria-hidden': 'true' }), {
                    'class': 'window-button',
                    id: 'minimize-button',
                    'aria-label': t('Minimize'),
                    title: t('Minimize')
                }, function () {
                    call('Minimize');
                }),
                button(el('span', { 'class': 'glyph glyph-close', 'aria-hidden': 'true' }), {
                    'class': 'window-button window-close',
                    id: 'header-close-button',
                    'aria-label': t('Close'),
                    title: t('Close')
                }, function () {
                    if (state.running) {
                        askStop();
                    } else {
                        call('Close');
                    }
                })
            ])
        ]);
    }

    function buildFooter(region) {
        clear(region);
        append(region, [
            el('nav', { 'class': 'footer-links', 'aria-label': t('HeaderTitle') }, [
                el('a', { href: '#', 'class': 'js_open_url', 'data-id': 'my-norvane', id: 'my-norvane' }, t('MyNorvane')),
                routeLink('simplePage/legal-notes', t('LegalNotes'), { id: 'legal-link' }),
                routeLink('simplePage/manual', t('UserManual'), { id: 'manual-link' })
            ]),
            el('span', { 'class': 'footer-language' }, fill(t('LanguageLine'), {
                label: t('Language'),
                name: t('LangName_' + state.attrs.language)
            }))
        ]);
    }

    // ------------------------------------------------------------------
    // Clicks anywhere on the page

    function onDocumentClick(event) {
        var e = event || window.event;
        var target = e.target || e.srcElement;
        var clickNode = closest(target, function (n) {
            return n.getAttribute('data-click-id') !== null;
        });
        if (clickNode) {
            call('UserClick', clickNode.getAttribute('data-click-id'));
        }
        var urlNode = closest(target, function (n) {
            return hasClass(n, 'js_open_url');
        });
        if (urlNode) {
            if (e.preventDefault) {
                e.preventDefault();
            }
            e.returnValue = false;
            call('OpenUrl', urlNode.getAttribute('data-id') || '');
        }
    }

    // Links styled as buttons answer Space like buttons do.
    function onDocumentKeyDown(event) {
        var e = event || window.event;
        var target = e.target || e.srcElement;
        if (e.keyCode === 32 && target && target.tagName === 'A' && target.getAttribute('role') === 'button') {
            if (e.preventDefault) {
                e.preventDefault();
            }
            target.click();
        }
    }

    // ------------------------------------------------------------------
    // Objects the program calls

    window.ClientAPI = {
        GoToPage: function (number) {
            var n = Number(number);
            if (n >= 0 && n < PAGE_ROUTES.length && Math.floor(n) === n) {
                if (n === PAGE.kInstallingPage) {
                    readPercents();
                    readStatus();
                }
                // A run goes from the installing page to the last page.
                if (n === PAGE.kInstallingPage || n === PAGE.kDonePage) {
                    state.running = n === PAGE.kInstallingPage;
                    closeStopDialog(false);
                }
                show(PAGE_ROUTES[n]);
            }
        },
        // The system asks the window to close during a run.
        ConfirmStop: function () {
            askStop();
        },
        ChangedAttr: function (name) {
            var key = String(name);
            if (hasOwn.call(ATTRIBUTE_READERS, key)) {
                ATTRIBUTE_READERS[key]();
                if ((key === ATTR.kInstallPercentsAttr || key === ATTR.kInstallStatusAttr) && state.route === PAGE_ROUTES[PAGE.kInstallingPage]) {
                    refreshCurrent();
                } else if ((key === ATTR.kQrCodeAttr || key === ATTR.kShareLinkAttr) && state.route === 'simplePage/share') {
                    refreshCurrent();
                } else if (key === ATTR.kInstallOutcomeAttr && state.route === PAGE_ROUTES[PAGE.kDonePage]) {
                    refreshCurrent();
                } else if (key === ATTR.kCatalogueAttr) {
                    refreshCurrent();
                }
            }
        }
    };

    window.AreaAPI = {
        // Checking an area changes the products too, and only this
        // notification says so.
        CollectionChanged: function () {
            readAreas();
            readProducts();
            refreshCurrent();
        }
    };

    window.ProductAPI = {
        CollectionChanged: function () {
            readProducts();
            refreshCurrent();
        }
    };

    // ------------------------------------------------------------------
    // Start-up

    function start() {
        resolveMethods();
        ATTRIBUTE_READERS.language();
        // "de-AT" takes the texts of "de"; a language the page has no texts
        // for is shown, and named, in English.
        var all = window.externalDictionaries || {};
        var base = state.attrs.language.split(/[-_]/)[0].toLowerCase();
        if (!hasOwn.call(all, state.attrs.language)) {
            state.attrs.language = hasOwn.call(all, base) ? base : 'en';
        }
        dictionary = chooseDictionary(state.attrs.language);
        var root = document.documentElement;
        var rtl = t('RTL') === '1';
        root.setAttribute('dir', rtl ? 'rtl' : 'ltr');
        root.setAttribute('lang', state.attrs.language);
        setClass(root, 'rtl', rtl);
        document.title = t('HeaderTitle');

        ATTRIBUTE_READERS.isCppConnected();
        ATTRIBUTE_READERS[ATTR.kEulaAttr]();
        ATTRIBUTE_READERS[ATTR.kUserManualAttr]();
        ATTRIBUTE_READERS[ATTR.kShareLinkAttr]();
        readPercents();
        ATTRIBUTE_READERS[ATTR.kCatalogueAttr]();
        readAreas();
        readProducts();

        mainRegion = byId('main-region');
        buildHeader(byId('header-region'));
        buildFooter(byId('footer-region'));
        if (document.addEventListener) {
            document.addEventListener('click', onDocumentClick, false);
            document.addEventListener('keydown', onDocumentKeyDown, false);
            window.addEventListener('hashchange', onHashChange, false);
        }
        show(PAGE_ROUTES[PAGE.kWelcomePage], { keepFocus: true });

        // Last: the program shows its window only now.
        call('WindowIsReady');
    }

    start();
}(window, document));
