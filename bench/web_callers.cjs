// Web callers measured: the shipped units' commands (the bridge, lighttpd
// with the shipped configuration, and appform, under
// systemd-socket-activate) and headless Chromium, as the browser tests run
// them (tests/web/web_bridge.cjs).
//
//   build/bench/web_callers [--runs=N] [--callers=1,20,100]
//
// - page weight: what the browser fetched for the page, as served
//   (the bridge sends files as they are), and what gzip would make of it;
// - navigation to the form's bytes in the terminal (xterm.js has parsed
//   them), and to its first frame, beside an empty page's first frame in
//   the same browser;
// - a key's echo, key down to the frame that shows it, with 1 and with 20
//   browsers typing at once;
// - memory per web caller at 1, 20 and 100 web callers at once: appform's
//   PSS, and what the bridge's one process grew by, a caller.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { WebBridge, launchBrowser, waitForScreen, formPainted, sleep, until } =
    require('../tests/web/web_bridge.cjs');

const options = Object.fromEntries(process.argv.slice(2).map((a) => a.replace(/^--/, '').split('=')));
const runs = Number(options.runs ?? 20);
const callerCounts = (options.callers ?? '1,20,100').split(',').map(Number);

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
};
const percentile = (values, p) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};
const ms = (value) => `${value.toFixed(1)} ms`;

// Marks in the page, set before any of its scripts run: when the form's
// bytes are parsed, the frame after, and each key's echo in its phases
// (key down, the frame sent, the echo's frame come back, parsed, rendered
// into the page, and the next frame begun, by when the rendered one is on
// the screen).
function watchThePage() {
    window.appformMarks = { echoes: [] };
    let terminal;
    let echo = null;
    document.addEventListener('keydown', () => { echo = { down: performance.now() }; }, true);
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (bytes) {
        if (echo && echo.sent === undefined) echo.sent = performance.now();
        return send.call(this, bytes);
    };
    const listen = WebSocket.prototype.addEventListener;
    WebSocket.prototype.addEventListener = function (type, handler, ...rest) {
        const timed = type !== 'message' ? handler : (event) => {
            if (echo && echo.sent !== undefined && echo.came === undefined) echo.came = performance.now();
            handler(event);
        };
        return listen.call(this, type, timed, ...rest);
    };
    Object.defineProperty(window, 'appformTerminal', {
        configurable: true,
        get: () => terminal,
        set: (value) => {
            terminal = value;
            const marks = window.appformMarks;
            terminal.onWriteParsed(() => {
                const bottom = terminal.buffer.active.getLine(21).translateToString();
                if (marks.formParsed === undefined && bottom.startsWith('\u2514')) {
                    marks.formParsed = performance.now();
                    const rendered = terminal.onRender(() => {
                        rendered.dispose();
                        marks.formRendered = performance.now();
                        requestAnimationFrame(() => { marks.formFrame = performance.now(); });
                    });
                }
                if (echo && echo.came !== undefined && echo.parsed === undefined) {
                    const timing = echo;
                    echo = null;
                    timing.parsed = performance.now();
                    const rendered = terminal.onRender(() => {
                        rendered.dispose();
                        timing.rendered = performance.now();
                        requestAnimationFrame(() => {
                            timing.frame = performance.now();
                            marks.echoes.push(timing);
                        });
                    });
                }
            });
        },
    });
}

function firstPaint() {
    const entry = performance.getEntriesByName('first-paint')[0];
    return entry ? entry.startTime : null;
}

async function pageWeight(browser, origin) {
    const page = await browser.newPage({ type: 'window' });
    const client = await page.createCDPSession();
    await client.send('Network.enable');
    await client.send('Network.setCacheDisabled', { cacheDisabled: true });
    const fetched = new Map();
    client.on('Network.responseReceived', (e) => fetched.set(e.requestId, { url: e.response.url }));
    client.on('Network.loadingFinished', (e) => {
        if (fetched.has(e.requestId)) fetched.get(e.requestId).bytes = e.encodedDataLength;
    });
    await page.goto(`${origin}/`, { waitUntil: 'networkidle0' });
    await page.close();
    const files = [...fetched.values()].filter((f) => f.bytes !== undefined);
    const body = (url) => fs.readFileSync(path.join(process.env.APPFORM_WEB_DIR,
        new URL(url).pathname === '/' ? 'index.html' : new URL(url).pathname.slice(1)));
    return files.map((f) => {
        let gzip = null;
        try {
            gzip = zlib.gzipSync(body(f.url), { level: 9 }).length;
        } catch {
            // not one of the page's files (an error page)
        }
        return { name: new URL(f.url).pathname, served: f.bytes, gzip };
    });
}

async function navigationTimes(browser, origin) {
    const form = { parsed: [], rendered: [], frame: [], firstPaint: [] };
    const empty = [];
    for (let run = 0; run < runs; ++run) {
        // Interleaved: the empty page and the form in turn, each in a fresh window.
        const blank = await browser.newPage({ type: 'window' });
        await blank.goto(`${origin}/empty.html`, { waitUntil: 'load' });
        empty.push(await until(() => blank.evaluate(firstPaint), 5000, 'the empty page\'s paint'));
        await blank.close();
        const page = await browser.newPage({ type: 'window' });
        await page.evaluateOnNewDocument(watchThePage);
        await page.goto(`${origin}/`, { waitUntil: 'load' });
        const marks = await until(() => page.evaluate(() =>
            (window.appformMarks.formFrame !== undefined ? window.appformMarks : null)),
        5000, 'the form\'s frame');
        form.parsed.push(marks.formParsed);
        form.frame.push(marks.formFrame);
        form.rendered.push(marks.formRendered);
        form.firstPaint.push(await page.evaluate(firstPaint));
        await page.close();
    }
    return { form, empty };
}

async function echoTimes(browser, origin, browsers, keys) {
    const pages = await Promise.all(Array.from({ length: browsers }, async () => {
        const page = await browser.newPage({ type: 'window' });
        await page.evaluateOnNewDocument(watchThePage);
        await page.goto(`${origin}/`, { waitUntil: 'load' });
        await waitForScreen(page, formPainted, 'the form');
        return page;
    }));
    await Promise.all(pages.map(async (page) => {
        for (let key = 0; key < keys; ++key) {
            await page.keyboard.type('a');
            await until(() => page.evaluate((n) => window.appformMarks.echoes.length > n, key),
                2000, 'the echo');
            // Typing pace: a fast typist, so echoes never queue behind each
            // other. At most 100 keys: a line holds 126.
            await sleep(60);
        }
    }));
    const echoes = (await Promise.all(pages.map((page) =>
        page.evaluate(() => window.appformMarks.echoes)))).flat();
    await Promise.all(pages.map((page) => page.close()));
    return echoes;
}

function pss(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
        return Number(/^Pss:\s+(\d+) kB/m.exec(text)[1]);
    } catch {
        return null;
    }
}


// From a tab closed mid-form to its run's end, as the engine sees it.
async function hangUpTimes(browser, bridge, times) {
    const took = [];
    for (let run = 0; run < times; ++run) {
        const page = await browser.newPage({ type: 'window' });
        await page.goto(`${bridge.origin}/`, { waitUntil: 'load' });
        await waitForScreen(page, formPainted, 'the form');
        const ended = bridge.endedRuns().length;
        const closed = performance.now();
        await page.close();
        await until(() => bridge.endedRuns().length > ended, 5000, 'the run to end');
        took.push(performance.now() - closed);
    }
    return took;
}

async function memoryPerCaller(browser, bridge, count) {
    // The sockets of many web callers from one page: the server's side is
    // the same as from as many browsers, without their renderers.
    const page = await browser.newPage({ type: 'window' });
    await page.goto(`${bridge.origin}/empty.html`, { waitUntil: 'load' });
    const bridgeBefore = pss(bridge.bridge.pid);
    await page.evaluate((n, url) => {
        window.lines = [];
        for (let i = 0; i < n; ++i) {
            const line = new WebSocket(url, ['binary']);
            line.binaryType = 'arraybuffer';
            line.onmessage = () => {};
            window.lines.push(line);
        }
    }, count, `ws://127.0.0.1:${bridge.port}/websockify`);
    await until(() => bridge.runningRuns().length === count, 20000, `${count} runs`);
    await sleep(1000);  // every run has painted its form
    // systemd-socket-activate execs the bridge: one process for them all.
    const bridgeAfter = pss(bridge.bridge.pid);
    const result = {
        appform: median(bridge.runningRuns().map(pss)),
        bridge: bridgeAfter,
        bridgePerCaller: Math.round(((bridgeAfter - bridgeBefore) / count) * 10) / 10,
    };
    await page.evaluate(() => window.lines.forEach((line) => line.close()));
    await until(() => bridge.runningRuns().length === 0, 20000, 'the runs to end');
    await page.close();
    return result;
}

async function main() {
    // The page beside an empty one, served alike.
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'appform-web-bench-'));
    fs.cpSync(process.env.APPFORM_WEB_DIR, work, { recursive: true });
    fs.writeFileSync(path.join(work, 'empty.html'),
        '<!doctype html><html><head><meta charset="utf-8"><title>empty</title></head>' +
        '<body style="background:#000"></body></html>');
    process.env.APPFORM_WEB_DIR = work;

    const browser = await launchBrowser();
    const bridge = await WebBridge.start();
    try {
        console.log(`machine: ${os.cpus().length} CPUs, load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
        const weight = await pageWeight(browser, bridge.origin);
        for (const file of weight) console.log(`  ${file.name}: ${file.served} B as served, ${file.gzip} B gzip -9`);
        const served = weight.reduce((sum, f) => sum + f.served, 0);
        const gzip = weight.reduce((sum, f) => sum + (f.gzip ?? f.served), 0);
        console.log(`page weight: ${served} B as served (${gzip} B were it gzip'd)`);

        const times = await navigationTimes(browser, bridge.origin);
        console.log(`navigation to the form's bytes in the terminal: median ${ms(median(times.form.parsed))}, ` +
            `p90 ${ms(percentile(times.form.parsed, 0.9))} (${runs} runs)`);
        console.log(`navigation to the form rendered: median ${ms(median(times.form.rendered))}, ` +
            `to the frame after ${ms(median(times.form.frame))}`);
        console.log(`first frame (first-paint): the page ${ms(median(times.form.firstPaint))}, ` +
            `an empty page ${ms(median(times.empty))}, ratio ` +
            `${(median(times.form.firstPaint) / median(times.empty)).toFixed(2)}`);

        for (const browsers of [1, 20]) {
            const echoes = await echoTimes(browser, bridge.origin, browsers, browsers === 1 ? 100 : 30);
            const phase = (from, to) => echoes.map((e) => e[to] - e[from]);
            const rendered = phase('down', 'rendered');
            console.log(`key to echo rendered, ${browsers} browser${browsers === 1 ? '' : 's'}: ` +
                `median ${ms(median(rendered))}, p90 ${ms(percentile(rendered, 0.9))}, ` +
                `p99 ${ms(percentile(rendered, 0.99))} (${echoes.length} keys); to the next ` +
                `frame begun ${ms(median(phase('down', 'frame')))}`);
            console.log(`  medians: key to sent ${ms(median(phase('down', 'sent')))}, ` +
                `sent to echo come ${ms(median(phase('sent', 'came')))}, ` +
                `come to parsed ${ms(median(phase('came', 'parsed')))}, ` +
                `parsed to rendered ${ms(median(phase('parsed', 'rendered')))}`);
        }

        const hangUps = await hangUpTimes(browser, bridge, 10);
        console.log(`tab closed mid-form to the run ended: median ${ms(median(hangUps))}, ` +
            `longest ${ms(Math.max(...hangUps))} (10 tabs)`);

        for (const count of callerCounts) {
            const memory = await memoryPerCaller(browser, bridge, count);
            console.log(`memory at ${count} web caller${count === 1 ? '' : 's'}: appform ${memory.appform} KiB ` +
                `(PSS, median), the bridge ${memory.bridge} KiB in all, ${memory.bridgePerCaller} KiB ` +
                'more a caller');
        }
    } finally {
        bridge.stop();
        await browser.close();
        fs.rmSync(work, { recursive: true, force: true });
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
