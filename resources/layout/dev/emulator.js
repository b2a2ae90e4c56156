// Development stand-in for the program, for the page opened from disk in an
// ordinary browser: it answers the page's calls with sample data and
// follows the program's selection rules closely enough for the page to be
// tried out. index.html loads it only when the page is opened from disk and
// window.external does not offer the program's methods; the layout archive
// the program carries does not hold it. Keep it ES5, like the page.
//
// The address can ask it for the harder cases, comma-separated:
//   index.html?emulate=failed       the first run fails for some products
//   index.html?emulate=restart      runs end with a restart needed
//   index.html?emulate=nocatalogue  the catalogue could not be loaded
//   index.html?emulate=network      the first download waits 6 s for the network
//   index.html?emulate=retry        the first download breaks off and tries again 8 s later
//   index.html?emulate=otherinstall the first setup waits 6 s for another installation
//   index.html?emulate=slow         downloads run at 0.5 MB/s instead of 10 MB/s
//   index.html?emulate=loading      the catalogue is still on its way
// and for the user's language (what GetLanguage answers, "en" by default):
//   index.html?lang=de
//
// window.NorvaneEmulator: `methods` (by the program's method names),
// `calls`, every call that reached it, for a look in the browser's console,
// `endRun(outcome)`, which ends a run with the given outcome and sends the
// page to its last page, as the program would, and `emulate(word, on)`,
// which turns one of the cases above on or off in a page already open.
(function (window) {
    'use strict';

    var contract = window.NorvanePageContract;

    function each(list, fn) {
        for (var i = 0; i < list.length; i++) {
            fn(list[i], i);
        }
    }

    function logProblem(what, error) {
        if (window.console && window.console.log) {
            window.console.log('Norvane Installer emulator: ' + what + (error ? ': ' + (error.message || error) : ''));
        }
    }

    // Page numbers and attribute names of the page contract, by constant name.
    var PAGE = {};
    each(contract.pages, function (page) {
        PAGE[page.name] = page.number;
    });
    var ATTR = contract.attributes;

    var LANDING_ADDRESS = 'https://www.norvanelab.com/free/';

    var emulator = (function () {
        var calls = [];
        var asked = (function () {
            var out = {};
            var m = /[?&]emulate=([^&#]*)/.exec(window.location.search || '');
            var words = [];
            try {
                words = m ? decodeURIComponent(m[1]).split(',') : [];
            } catch (e) {
                logProblem('cannot read the address', e);
            }
            each(words, function (word) {
                out[word] = true;
            });
            return out;
        }());
        var SAMPLE_FAILURES = [
            { result: 'downloadFailed' },
            { result: 'exitCode', code: 1603 },
            { result: 'damaged' },
            { result: 'startFailed' },
            { result: 'diskFull' },
            { result: 'notInstalled' },
            { result: 'busy' }
        ];
        var SUITE = ['fortress', 'shield', 'guard', 'scout'];
        var areas = [
            { id: 'Device', state: 0 },
            { id: 'Privacy', state: 0 },
            { id: 'Money', state: 0 },
            { id: 'Family', state: 0 },
            { id: 'Data', state: 0 },
            { id: 'Business', state: 2 }
        ];
        var products = [
            { id: 'vault', state: 0, areas: ['Data', 'Business'] },
            { id: 'fortress', state: 0, areas: ['Device', 'Privacy', 'Money'] },
            { id: 'tidy', state: 0, areas: ['Device'] },
            { id: 'patcher', state: 0, areas: ['Device', 'Business'] },
            { id: 'kidzone', state: 0, areas: ['Family'] },
            { id: 'shield', state: 0, areas: ['Device', 'Money'] },
            { id: 'guard', state: 0, areas: ['Device', 'Privacy'] },
            { id: 'scout', state: 0, areas: ['Device'] }
        ];
        var language = (function () {
            var m = /[?&]lang=([A-Za-z\-]+)/.exec(window.location.search || '');
            return m ? m[1] : 'en';
        }());
        // Download sizes and the names the catalogue gives the products.
        var MB = 1048576;
        var SIZES = { vault: 64 * MB, fortress: 96 * MB, tidy: 18 * MB, patcher: 12 * MB, kidzone: 40 * MB, shield: 72 * MB, guard: 60 * MB, scout: 30 * MB };
        var NAMES = { vault: 'Norvane Vault', fortress: 'Norvane Fortress', tidy: 'Norvane Tidy', patcher: 'Norvane Patcher', kidzone: 'Norvane KidZone', shield: 'Norvane Shield', guard: 'Norvane Guard', scout: 'Norvane Scout' };
        var TICK_MS = 250;
        var SPEED = (asked.slow ? 0.5 : 10) * MB;
        var INSTALL_TICKS = 5;
        var WAIT_TICKS = 24;
        var RETRY_SECONDS = 8;
        var percent = 0;
        var installTimer = null;
        // The run in progress: product ids, whether it may fail (only a
        // first run asked for with "failed"; Try again then succeeds), and
        // where it is: the product, its step, the bytes, what it waits for.
        var run = newRun([], false);
        var outcome = { result: 'none', restartNeeded: 0, products: [] };
        var firstRun = true;

        function newRun(ids, mayFail) {
            var states = [];
            each(ids, function () {
                states.push({ state: 'queued' });
            });
            return { ids: ids, mayFail: mayFail, states: states, index: 0, step: 'download', done: 0, ticks: 0, rate: null, waiting: null, waitTicks: 0, retried: false, waitedNetwork: false, waitedInstall: false };
        }

        function find(list, id) {
            for (var i = 0; i < list.length; i++) {
                if (list[i].id === id) {
                    return list[i];
                }
            }
            return null;
        }

        // The program may call back while the page is still inside its own
        // call (Windows) or later (Linux); answering later keeps the page
        // honest about not relying on either.
        function notify(api, method, arg) {
            window.setTimeout(function () {
                var target = window[api];
                if (target && typeof target[method] === 'function') {
                    if (arg === undefined) {
                        target[method]();
                    } else {
                        target[method](arg);
                    }
                }
            }, 0);
        }

        function suiteExclusive(id) {
            var start = -1;
            var i;
            for (i = 0; i < SUITE.length; i++) {
                if (SUITE[i] === id) {
                    start = i;
                }
            }
            if (start < 0) {
                return;
            }
            for (i = start; i < SUITE.length; i++) {
                var member = find(products, SUITE[i]);
                if (member && member.state === 1) {
                    each(SUITE, function (other) {
                        var p = find(products, other);
                        if (p && other !== member.id) {
                            p.state = 0;
                        }
                    });
                    return;
                }
            }
        }

        function suiteFallback(id) {
            for (var i = 0; i < SUITE.length - 1; i++) {
                if (SUITE[i] === id) {
                    var next = find(products, SUITE[i + 1]);
                    if (next) {
                        next.state = 1;
                    }
                }
            }
        }

        function recomputeProducts() {
            each(products, function (p) {
                p.state = 0;
                each(areas, function (a) {
                    if (a.state === 1 && p.areas.join(',').split(',').indexOf(a.id) >= 0) {
                        p.state = 1;
                    }
                });
            });
            suiteExclusive('fortress');
        }

        function setArea(name, state) {
            var area = find(areas, name);
            if (area) {
                area.state = state;
            }
            recomputeProducts();
            notify('AreaAPI', 'CollectionChanged');
        }

        function stopTimer() {
            if (installTimer !== null) {
                window.clearInterval(installTimer);
                installTimer = null;
            }
        }

        // The document of the attribute "installStatus", as the program
        // writes it.
        function statusDocument() {
            var list = [];
            each(run.ids, function (id, i) {
                var entry = { id: id, name: NAMES[id] || id, state: run.states[i].state };
                if (run.states[i].reason) {
                    entry.reason = run.states[i].reason;
                }
                if (run.states[i].code !== undefined) {
                    entry.code = run.states[i].code;
                }
                list.push(entry);
            });
            var current = installTimer !== null && run.index < run.ids.length ? run.index : -1;
            var downloading = current >= 0 && run.step === 'download';
            return {
                products: list,
                current: current,
                bytesDone: downloading ? Math.round(run.done) : 0,
                bytesTotal: current >= 0 ? SIZES[run.ids[current]] || null : null,
                rate: downloading ? run.rate : null,
                waiting: run.waiting
            };
        }

        function changed() {
            notify('ClientAPI', 'ChangedAttr', ATTR.kInstallPercentsAttr);
            notify('ClientAPI', 'ChangedAttr', ATTR.kInstallStatusAttr);
        }

        // One step of the run: waits first, then the download at about the
        // emulated speed, then the product's setup.
        function tick() {
            var id = run.ids[run.index];
            var size = SIZES[id] || 20 * MB;
            var product = run.states[run.index];
            if (run.waiting) {
                run.waitTicks--;
                if (run.waiting['for'] === 'retry') {
                    run.waiting = { 'for': 'retry', seconds: Math.ceil(run.waitTicks * TICK_MS / 1000) };
                }
                if (run.waitTicks <= 0) {
                    run.waiting = null;
                }
            } else if (run.step === 'download') {
                product.state = 'downloading';
                if (asked.network && firstRun && run.index === 0 && !run.waitedNetwork) {
                    run.waitedNetwork = true;
                    run.waiting = { 'for': 'network' };
                    run.waitTicks = WAIT_TICKS;
                } else if (asked.retry && firstRun && run.index === 0 && !run.retried && run.done > size * 0.3) {
                    run.retried = true;
                    run.rate = null;
                    run.waiting = { 'for': 'retry', seconds: RETRY_SECONDS };
                    run.waitTicks = RETRY_SECONDS * 1000 / TICK_MS;
                } else {
                    // A smoothed rate that drifts a little around the speed.
                    var now = SPEED * (0.85 + 0.3 * Math.random());
                    run.rate = run.rate === null ? null : Math.round(run.rate * 0.8 + now * 0.2);
                    if (run.ticks > 0 && run.rate === null) {
                        run.rate = Math.round(now);
                    }
                    run.ticks++;
                    run.done = Math.min(size, run.done + now * TICK_MS / 1000);
                    if (run.done >= size) {
                        run.step = 'install';
                        run.ticks = 0;
                        product.state = 'installing';
                    }
                }
            } else {
                product.state = 'installing';
                if (asked.otherinstall && firstRun && run.index === 0 && !run.waitedInstall) {
                    run.waitedInstall = true;
                    run.waiting = { 'for': 'otherInstallation' };
                    run.waitTicks = WAIT_TICKS;
                } else if (++run.ticks >= INSTALL_TICKS) {
                    endProduct();
                }
            }
            var fraction = run.step === 'download' ? 0.85 * run.done / size : 0.85 + 0.15 * run.ticks / INSTALL_TICKS;
            percent = run.index >= run.ids.length ? 100 : Math.min(100, Math.floor(100 * (run.index + fraction) / run.ids.length));
            changed();
            if (run.index >= run.ids.length) {
                finish(false);
            }
        }

        // A product's result; with "failed", every other product of the
        // first run fails with one of the sample reasons.
        function endProduct() {
            var product = run.states[run.index];
            product.state = 'installed';
            if (run.mayFail && run.index % 2 === 0) {
                var sample = SAMPLE_FAILURES[(run.index / 2) % SAMPLE_FAILURES.length];
                product.state = 'failed';
                product.reason = sample.result;
                if (sample.code !== undefined) {
                    product.code = sample.code;
                }
            }
            run.index++;
            run.step = 'download';
            run.done = 0;
            run.ticks = 0;
            run.rate = null;
        }

        function startRun(ids, mayFail) {
            notify('ClientAPI', 'GoToPage', PAGE.kInstallingPage);
            stopTimer();
            run = newRun(ids, mayFail);
            percent = 0;
            if (!ids.length) {
                finish(false);
                return;
            }
            installTimer = window.setInterval(tick, TICK_MS);
        }

        // Like the program: every product of the run gets its result, the
        // page is told the outcome changed, then sent to its last page.
        function finish(stopped) {
            stopTimer();
            firstRun = false;
            var failures = 0;
            var installed = 0;
            var products = [];
            run.waiting = null;
            each(run.ids, function (id, i) {
                var s = run.states[i];
                var entry = { id: id, result: s.state };
                if (s.state === 'failed') {
                    entry.result = s.reason;
                    if (s.code !== undefined) {
                        entry.code = s.code;
                    }
                    failures++;
                } else if (s.state === 'installed') {
                    installed++;
                } else {
                    s.state = 'notReached';
                    entry.result = 'notRun';
                }
                products.push(entry);
            });
            notify('ClientAPI', 'ChangedAttr', ATTR.kInstallStatusAttr);
            outcome = {
                result: stopped ? 'stopped' : (failures ? 'failed' : 'installed'),
                restartNeeded: asked.restart && installed ? 1 : 0,
                products: products
            };
            notify('ClientAPI', 'ChangedAttr', ATTR.kInstallOutcomeAttr);
            notify('ClientAPI', 'GoToPage', PAGE.kDonePage);
        }

        // The products of the last run that failed, and with `notRun` also
        // those it did not reach.
        function failedIds(notRun) {
            var out = [];
            each(outcome.products, function (p) {
                if (p.result !== 'installed' && p.result !== 'alreadyInstalled' && (notRun || p.result !== 'notRun')) {
                    out.push(p.id);
                }
            });
            return out;
        }

        var eula = '<h2>Norvane free products: licence terms</h2>' +
            '<p>This sample text stands in for the licence agreement that the program carries. ' +
            'In the program, this page shows the full agreement.</p>' +
            '<h3>1. Use of the software</h3><p>You may install and use the software on the devices you own or control.</p>' +
            '<h3>2. Updates</h3><p>The software may download and install updates that keep its protection current.</p>' +
            '<h3>3. Privacy</h3><p>Usage statistics help us improve the installer. They hold no personal files or documents.</p>' +
            '<h3>4. No warranty</h3><p>The software is provided as it is, to the extent the law allows.</p>';
        var manual = '<h2>Getting started</h2>' +
            '<p>This sample text stands in for the user manual that the program carries.</p>' +
            '<ol><li>Choose the areas you want to protect, or pick single products.</li>' +
            '<li>Press Install. The installer downloads each product and runs its setup, one after another.</li>' +
            '<li>When all products are installed, close the installer.</li></ol>' +
            '<p>If your computer restarts during the installation, the installer carries on at the next logon.</p>';

        var methods = {
            Close: function () {
                stopTimer();
                window.close();
            },
            Minimize: function () {},
            IsCppConnected: function () {
                return 0;
            },
            GetInstallPercents: function () {
                return percent;
            },
            GetLanguage: function () {
                return language;
            },
            GetAreaCollection: function () {
                var out = [];
                each(areas, function (a, i) {
                    out.push({ id: a.id, state: a.state, protectAnother: i === 0 ? 1 : 0 });
                });
                return JSON.stringify(out, null, '\t');
            },
            GetProductCollection: function () {
                return asked.nocatalogue ? '[]' : JSON.stringify(products, null, '\t');
            },
            CheckAreaById: function (name) {
                setArea(name, 1);
            },
            UncheckAreaById: function (name) {
                setArea(name, 0);
            },
            CheckProductById: function (id) {
                var p = find(products, id);
                if (p) {
                    p.state = 1;
                }
                suiteExclusive(id);
                notify('ProductAPI', 'CollectionChanged');
            },
            UncheckProductById: function (id) {
                var p = find(products, id);
                if (p) {
                    p.state = 0;
                }
                suiteFallback(id);
                notify('ProductAPI', 'CollectionChanged');
            },
            OpenUrl: function () {},
            GetAttr: function (name) {
                if (name === ATTR.kEulaAttr) {
                    return eula;
                }
                if (name === ATTR.kUserManualAttr) {
                    return manual;
                }
                if (name === ATTR.kShareLinkAttr) {
                    return LANDING_ADDRESS;
                }
                if (name === ATTR.kQrCodeAttr) {
                    return '../external/qrCode.png';
                }
                if (name === ATTR.kInstallOutcomeAttr) {
                    return JSON.stringify(outcome);
                }
                if (name === ATTR.kCatalogueAttr) {
                    return asked.loading ? 'loading' : '';
                }
                if (name === ATTR.kInstallStatusAttr) {
                    return JSON.stringify(givenStatus || statusDocument());
                }
                return '';
            },
            StartInstall: function () {
                var ids = [];
                each(asked.nocatalogue ? [] : products, function (p) {
                    if (p.state === 1) {
                        ids.push(p.id);
                    }
                });
                startRun(ids, !!asked.failed);
            },
            StopInstall: function () {
                // Like the program: the installer reports its own end.
                if (installTimer !== null) {
                    finish(true);
                }
            },
            // Runs again only the products that failed, and sends the page to
            // its installing page itself.
            RetryInstall: function () {
                var ids = failedIds(false);
                if (installTimer === null && outcome.result === 'failed' && ids.length) {
                    startRun(ids, false);
                }
            },
            // After a stop: runs the products the stopped run did not reach
            // and those that failed, in their order.
            InstallRest: function () {
                var ids = failedIds(true);
                if (installTimer === null && outcome.result === 'stopped' && ids.length) {
                    startRun(ids, false);
                }
            },
            // The program opens the product's own download address in the
            // browser; here the call is only recorded.
            OpenProductDownload: function () {},
            WindowIsReady: function () {
                notify('ClientAPI', 'ChangedAttr', ATTR.kQrCodeAttr);
            },
            SendOtherDevice: function () {},
            Share: function () {},
            SendShareMessage: function () {},
            ReportIEVersion: function () {},
            UserClick: function () {}
        };

        // Every call that reaches the emulator is recorded, for a look in the
        // browser's console.
        var recorded = {};
        each(Object.keys(methods), function (name) {
            recorded[name] = function () {
                calls.push({ name: name, args: Array.prototype.slice.call(arguments) });
                return methods[name].apply(null, arguments);
            };
        });

        function endRun(given) {
            stopTimer();
            outcome = given;
            notify('ClientAPI', 'ChangedAttr', ATTR.kInstallOutcomeAttr);
            notify('ClientAPI', 'GoToPage', PAGE.kDonePage);
        }

        // A status of the caller's in place of the emulated run's, until
        // null is given.
        var givenStatus = null;
        function showStatus(status) {
            givenStatus = status;
            notify('ClientAPI', 'ChangedAttr', ATTR.kInstallStatusAttr);
        }

        function emulate(word, on) {
            asked[word] = !!on;
            notify('ClientAPI', 'ChangedAttr', ATTR.kCatalogueAttr);
            notify('AreaAPI', 'CollectionChanged');
        }

        return { methods: recorded, calls: calls, endRun: endRun, emulate: emulate, showStatus: showStatus };
    }());

    window.NorvaneEmulator = emulator;
}(window));
