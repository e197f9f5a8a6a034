// The web callers' road as the shipped units run it, for the browser tests
// and the benchmark: systemd-socket-activate standing in for systemd with
// appform-web-caller.socket (a unix socket, one appform a connection) and
// appform-web.socket (the bridge, lighttpd with the shipped configuration,
// handed the listening socket), each running its unit's ExecStart; and
// headless Chromium driven by puppeteer-core, whose pages hold xterm.js,
// read through xterm.js's own buffer API.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const sourceDir = process.env.APPFORM_SOURCE_DIR;
const program = process.env.APPFORM_PATH;
const pageDir = process.env.APPFORM_WEB_DIR;

// The command a shipped unit starts, as words.
function execStart(unit) {
    const text = fs.readFileSync(path.join(sourceDir, 'deploy', unit), 'utf8');
    const line = text.replace(/\\\n\s*/g, ' ').split('\n').find((l) => l.startsWith('ExecStart='));
    return line.slice('ExecStart='.length).trim().split(/\s+/);
}

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(condition, limitMs, what) {
    const end = Date.now() + limitMs;
    for (;;) {
        const value = await condition();
        if (value) return value;
        if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
        await sleep(20);
    }
}

// Both engines of one web road, each from its unit's command line, with the
// test's spool, socket, page and settings in place of the installed ones.
class WebBridge {
    // callerArguments: more for appform (e.g. --idle=2); settings: lines
    // for the bridge's settings directory (as a sysop's
    // /etc/appform/web-bridge.d/*.conf); originCheck: the allowed origins
    // set to the bridge's own address alone.
    static async start({ callerArguments = [], settings = '', originCheck = false } = {}) {
        const bridge = new WebBridge();
        bridge.work = fs.mkdtempSync(path.join(os.tmpdir(), 'appform-web-'));
        bridge.spool = path.join(bridge.work, 'spool');
        fs.mkdirSync(bridge.spool);
        bridge.socket = path.join(bridge.work, 'caller.sock');
        bridge.port = await freePort();
        bridge.origin = `http://127.0.0.1:${bridge.port}`;

        const caller = execStart('appform-web-caller@.service').map((word) =>
            word === '/usr/bin/appform' ? program
                : word.startsWith('--spool=') ? `--spool=${bridge.spool}` : word);
        bridge.callerLog = path.join(bridge.work, 'callers.log');
        bridge.callers = spawn('systemd-socket-activate',
            ['-l', bridge.socket, '-a', '--inetd', ...caller, ...callerArguments],
            { stdio: ['ignore', 'ignore', fs.openSync(bridge.callerLog, 'w')] });

        const settingsDir = path.join(bridge.work, 'web-bridge.d');
        fs.mkdirSync(settingsDir);
        if (originCheck) {
            fs.writeFileSync(path.join(settingsDir, 'origins.conf'),
                `wstunnel.origins = ("${bridge.origin}")\n`);
        }
        if (settings) fs.writeFileSync(path.join(settingsDir, 'test.conf'), settings);
        const shipped = fs.readFileSync(path.join(sourceDir, 'deploy', 'appform-web-bridge.conf'), 'utf8');
        const configuration = path.join(bridge.work, 'web-bridge.conf');
        fs.writeFileSync(configuration, shipped
            .replaceAll('"/usr/share/appform/web"', JSON.stringify(pageDir))
            .replaceAll('"/run/appform-web/caller.sock"', JSON.stringify(bridge.socket))
            .replaceAll('"/etc/appform/web-bridge.d/*.conf"', JSON.stringify(`${settingsDir}/*.conf`)));
        const lighttpd = execStart('appform-web.service').map((word) =>
            word.endsWith('/web-bridge.conf') ? configuration : word);
        bridge.bridgeLog = path.join(bridge.work, 'bridge.log');
        bridge.bridge = spawn('systemd-socket-activate',
            ['-l', `127.0.0.1:${bridge.port}`, ...lighttpd],
            { stdio: ['ignore', 'ignore', fs.openSync(bridge.bridgeLog, 'w')] });

        await until(() => fs.existsSync(bridge.socket), 5000, 'the callers\' socket');
        await until(async () => {
            try {
                return (await fetch(`${bridge.origin}/`)).ok;
            } catch {
                return false;
            }
        }, 10000, 'the bridge to serve the page');
        return bridge;
    }

    // The exit codes of the appform runs that have ended, in order.
    endedRuns() {
        const log = fs.readFileSync(this.callerLog, 'utf8');
        return [...log.matchAll(/died with code (\d+)/g)].map((m) => Number(m[1]));
    }

    async waitForEndedRuns(count, limitMs = 10000) {
        await until(() => this.endedRuns().length >= count, limitMs,
            `${count} runs to end (${this.endedRuns()})`);
        return this.endedRuns();
    }

    // The appform processes running for this bridge now.
    runningRuns() {
        const found = [];
        for (const entry of fs.readdirSync('/proc')) {
            if (!/^\d+$/.test(entry)) continue;
            try {
                const words = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
                if (words[0] === program && words.includes(`--spool=${this.spool}`)) {
                    found.push(Number(entry));
                }
            } catch {
                // ended meanwhile
            }
        }
        return found;
    }

    spoolFiles() {
        return fs.readdirSync(this.spool).sort();
    }

    stop() {
        for (const engine of [this.bridge, this.callers]) engine.kill('SIGTERM');
        for (const pid of this.runningRuns()) process.kill(pid, 'SIGKILL');
        fs.rmSync(this.work, { recursive: true, force: true });
    }
}

function findChromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
        try {
            return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
        } catch {
            // not this one
        }
    }
    throw new Error('no Chromium on PATH (set CHROMIUM)');
}

function launchBrowser() {
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'];
    // Chromium's own sandbox will not start as root; users are not root.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    // A test's own flags, such as --ignore-certificate-errors for a
    // self-signed certificate.
    args.push(...(process.env.APPFORM_BROWSER_FLAGS ?? '').split(' ').filter(Boolean));
    return puppeteer.launch({ executablePath: findChromium(), headless: true, args });
}

// A page in a window of its own: only a window's visible page renders.
async function openForm(browser, url) {
    const page = await browser.newPage({ type: 'window' });
    await page.setViewport({ width: 672, height: 448 });  // the 640x416 terminal and a margin
    await page.goto(url, { waitUntil: 'load' });
    return page;
}

// The terminal's rows (1-25) and cursor, as xterm.js holds them.
function screenOf(page) {
    return page.evaluate(() => {
        const terminal = window.appformTerminal;
        if (!terminal) return null;
        const buffer = terminal.buffer.active;
        const rows = [];
        for (let y = 0; y < terminal.rows; ++y) rows.push(buffer.getLine(y).translateToString());
        return { rows, column: buffer.cursorX + 1, row: buffer.cursorY + 1 };
    });
}

async function waitForScreen(page, test, what, limitMs = 5000) {
    return until(async () => {
        const screen = await screenOf(page);
        return screen && test(screen) ? screen : null;
    }, limitMs, what);
}

const formPainted = (screen) =>
    screen.rows[21].startsWith('\u2514') && screen.column === 11 && screen.row === 6;

// The fields and the two screens, from the C++ tests' own layouts.
const facts = JSON.parse(execFileSync(process.env.APPFORM_TEST_FACTS, { encoding: 'utf8' }));
const { fields } = facts;

// The PC's 16 colours by attribute index (blue is 1, red 4).
const pcPalette = ['#000000', '#0000AA', '#00AA00', '#00AAAA', '#AA0000', '#AA00AA', '#AA5500',
    '#AAAAAA', '#555555', '#5555FF', '#55FF55', '#55FFFF', '#FF5555', '#FF55FF', '#FFFF55',
    '#FFFFFF'];

// Every cell of the page's terminal against an expected screen (glyph, and
// the colours the page's theme gives it; a blank by its background only):
// the first difference, or ''.
async function screenDifferences(page, expected) {
    const cells = await page.evaluate(() => {
        const terminal = window.appformTerminal;
        const theme = terminal.options.theme;
        const names = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
        const ansi = [...names, ...names.map((n) => `bright${n[0].toUpperCase()}${n.slice(1)}`)];
        const rgb = (n) => `#${n.toString(16).padStart(6, '0').toUpperCase()}`;
        const colour = (palette, isDefault, value, fallback) =>
            isDefault ? fallback : palette ? theme[ansi[value]].toUpperCase() : rgb(value);
        const rows = [];
        for (let y = 0; y < 25; ++y) {
            const line = terminal.buffer.active.getLine(y);
            const row = [];
            for (let x = 0; x < 80; ++x) {
                const cell = line.getCell(x);
                let fg = colour(cell.isFgPalette(), cell.isFgDefault(), cell.getFgColor(),
                    theme.foreground.toUpperCase());
                let bg = colour(cell.isBgPalette(), cell.isBgDefault(), cell.getBgColor(),
                    theme.background.toUpperCase());
                if (cell.isInverse()) [fg, bg] = [bg, fg];
                row.push({ text: cell.getChars() || ' ', fg, bg });
            }
            rows.push(row);
        }
        return rows;
    });
    for (let row = 1; row <= 25; ++row) {
        const glyphs = Array.from(expected[row - 1].text);
        for (let column = 1; column <= 80; ++column) {
            const shown = cells[row - 1][column - 1];
            const attribute = expected[row - 1].attributes[column - 1];
            const want = { text: glyphs[column - 1], fg: pcPalette[attribute & 15],
                bg: pcPalette[(attribute >> 4) & 7] };
            const blank = want.text === ' ';
            if (shown.text !== want.text || shown.bg !== want.bg || (!blank && shown.fg !== want.fg)) {
                return `column ${column} row ${row}: shown ${JSON.stringify(shown)}, ` +
                    `wanted ${JSON.stringify(want)}`;
            }
        }
    }
    return '';
}

// A screenshot's pixels as the browser itself decodes them (RGBA, a row
// after another, in a Buffer), and where the terminal's screen and its
// cells lie, in the screenshot's own (device) pixels.
async function pixelsOf(page, png) {
    const pixels = await page.evaluate(async (base64) => {
        const image = new Image();
        image.src = `data:image/png;base64,${base64}`;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        const bytes = context.getImageData(0, 0, image.width, image.height).data;
        let binary = '';
        for (let at = 0; at < bytes.length; at += 0x8000) {
            binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
        }
        const ratio = image.width / window.innerWidth;
        const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
        return {
            width: image.width,
            data: btoa(binary),
            left: screen.left * ratio, top: screen.top * ratio,
            cellWidth: (screen.width / 80) * ratio,
            cellHeight: (screen.height / window.appformTerminal.rows) * ratio,
        };
    }, png.toString('base64'));
    return { ...pixels, data: Buffer.from(pixels.data, 'base64') };
}

// Types each answer once the cursor is at its field.
async function answerFields(page, answers, from = 1) {
    for (let entry = from; entry < from + answers.length; ++entry) {
        const field = fields[entry - 1];
        await waitForScreen(page, (s) => s.column === field.column && s.row === field.row,
            `the cursor at field ${entry}`);
        await page.keyboard.type(answers[entry - from]);
        await page.keyboard.press('Enter');
    }
}

module.exports = {
    WebBridge, launchBrowser, openForm, screenOf, waitForScreen, formPainted, facts, fields,
    screenDifferences, answerFields, pixelsOf, until, sleep,
};
