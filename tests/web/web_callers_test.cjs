// Web callers end to end: the shipped units' commands run for real
// (systemd-socket-activate with the bridge, lighttpd, and with appform),
// the page opened in headless Chromium, the form typed through its keyboard
// and read through xterm.js, the spool files checked byte for byte.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
    WebBridge, launchBrowser, openForm, screenOf, waitForScreen, formPainted, facts, fields,
    screenDifferences, answerFields, pixelsOf, until, sleep,
} = require('./web_bridge.cjs');
const { expectedApplicationFile, cp437 } = require('./application_file.cjs');

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

// Runs body with a bridge of its own, stopped however the body ends.
async function withBridge(options, body) {
    const bridge = await WebBridge.start(options);
    try {
        await body(bridge);
    } finally {
        bridge.stop();
    }
}

const plainAnswers = (prefix) => fields.map((_, i) => `${prefix}${i + 1}`);
const kept = (answers) => answers.map((answer, i) => cp437(answer).subarray(0, fields[i].length));

async function fillInAndCheck(bridge, page, answers) {
    await waitForScreen(page, formPainted, 'the form');
    await answerFields(page, answers);
    await waitForScreen(page, (s) => s.rows.some((r) => r.includes('oXM')) && !formPainted(s),
        'the closing screen');
    return kept(answers);
}

// One file, exactly the application, with the file's mode.
function assertOneFile(bridge, keptAnswers) {
    const files = bridge.spoolFiles();
    assert.equal(files.length, 1, `files: ${files}`);
    const file = path.join(bridge.spool, files[0]);
    assert.deepEqual(fs.readFileSync(file), expectedApplicationFile(keptAnswers));
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
}

// The colours (as #RRGGBB) of every pixel of a cell (column and row from 1).
function cellColours(pixels, column, row) {
    const colours = [];
    const x0 = Math.round(pixels.left + (column - 1) * pixels.cellWidth);
    const y0 = Math.round(pixels.top + (row - 1) * pixels.cellHeight);
    for (let y = y0; y < y0 + Math.round(pixels.cellHeight); ++y) {
        const line = [];
        for (let x = x0; x < x0 + Math.round(pixels.cellWidth); ++x) {
            const at = (y * pixels.width + x) * 4;
            line.push('#' + [0, 1, 2].map((i) => pixels.data[at + i].toString(16)
                .padStart(2, '0')).join('').toUpperCase());
        }
        colours.push(line);
    }
    return colours;
}

const colourSet = (cell) => new Set(cell.flat());

test('a whole application typed in the browser, accented letters too, is saved exactly', async () => {
    await withBridge({}, async (bridge) => {
        const page = await openForm(browser, `${bridge.origin}/`);
        // The screens cell for cell, colours as the page shows them.
        await waitForScreen(page, formPainted, 'the form');
        assert.equal(await screenDifferences(page, facts.form), '');
        const answers = plainAnswers('w');
        answers[1] = 'José Müller ÿ';
        const keptAnswers = await fillInAndCheck(bridge, page, answers);
        await until(async () => (await screenDifferences(page, facts.closing)) === '', 3000,
            'the closing screen whole').catch(() => {});
        assert.equal(await screenDifferences(page, facts.closing), '');
        assert.deepEqual(await bridge.waitForEndedRuns(1), [0]);
        // The line closed: its last bytes scrolled nothing off the PC's 25 rows.
        await sleep(100);
        assert.equal(await page.evaluate(() => window.appformTerminal.rows), 25);
        assert.equal(await screenDifferences(page, facts.closing), '');
        assertOneFile(bridge, keptAnswers);
        await page.close();
    });
});

test('the form in the browser has the PC look: its colours and joined box lines', async () => {
    await withBridge({}, async (bridge) => {
        const page = await openForm(browser, `${bridge.origin}/`);
        await waitForScreen(page, formPainted, 'the form');
        await page.keyboard.type('Sysop');
        await waitForScreen(page, (s) => s.rows[5].includes('Sysop'), 'the echo');
        await sleep(100);  // the frame after the echo
        const png = await page.screenshot({ type: 'png' });
        if (process.env.APPFORM_SCREENSHOT) fs.writeFileSync(process.env.APPFORM_SCREENSHOT, png);
        const pixels = await pixelsOf(page, png);
        // Each cell of 8x16 pixels, the PC's text-mode cell.
        assert.equal(pixels.cellWidth, 8);
        assert.equal(pixels.cellHeight, 16);
        const screen = await screenOf(page);
        // The box's top-left corner and the line after it, in one colour;
        // the corner's line reaches its cell's right edge on the rows where
        // the next cell's line runs: the lines join.
        assert.equal(screen.rows[0].slice(0, 2), '\u250C\u2500');
        const corner = cellColours(pixels, 1, 1);
        const line = cellColours(pixels, 2, 1);
        const lineRows = line.map((r, y) => (r.every((c) => c === r[0] && c !== '#000000') ? y : -1))
            .filter((y) => y >= 0);
        assert.ok(lineRows.length > 0, 'a row of the horizontal line across its whole cell');
        for (const y of lineRows) assert.equal(corner[y][7], line[y][0], `row ${y} of the corner`);
        // Each cell in exactly two of the PC's colours, the glyph's and the
        // black background, with no blend between them: the label's bright
        // yellow, the field's dark grey dots, the typed answer's light grey,
        // the frame's green; a blank cell black alone.
        const cells = [
            { column: 3, row: 6, text: 'H', colours: ['#000000', '#FFFF55'] },
            { column: 21, row: 6, text: '.', colours: ['#000000', '#555555'] },
            { column: 11, row: 6, text: 'S', colours: ['#000000', '#AAAAAA'] },
            { column: 1, row: 6, text: '\u2502', colours: ['#000000', '#00AA00'] },
            { column: 60, row: 13, text: ' ', colours: ['#000000'] },
            { column: 40, row: 24, text: ' ', colours: ['#000000'] },
        ];
        for (const cell of cells) {
            assert.equal(screen.rows[cell.row - 1][cell.column - 1], cell.text);
            assert.deepEqual([...colourSet(cellColours(pixels, cell.column, cell.row))].sort(),
                cell.colours, `column ${cell.column} row ${cell.row}`);
        }
        await page.close();
    });
});

test('the editing keys work from the browser, and Ctrl-C breaks off the run', async () => {
    await withBridge({}, async (bridge) => {
        const page = await openForm(browser, `${bridge.origin}/`);
        await waitForScreen(page, formPainted, 'the form');
        const at = async (entry) => {
            const field = fields[entry - 1];
            await waitForScreen(page, (s) => s.column === field.column && s.row === field.row,
                `the cursor at field ${entry}`);
        };
        const chord = async (key, on = page) => {
            await on.keyboard.down('Control');
            await on.keyboard.press(key);
            await on.keyboard.up('Control');
        };
        // Backspace and Ctrl-S erase one, Ctrl-D brings one back.
        await page.keyboard.type('abcd');
        await page.keyboard.press('Backspace');
        await page.keyboard.press('Backspace');
        await chord('KeyD');
        await chord('KeyS');
        await page.keyboard.press('Enter');
        // Esc erases the line.
        await at(2);
        await page.keyboard.type('xyz');
        await waitForScreen(page, (s) => s.rows[6].includes('[xyz'), 'the echo');
        await page.keyboard.press('Escape');
        // A key hard on the heels of Esc would make an escape sequence of
        // it, as from any terminal: the next key waits for the erase.
        await waitForScreen(page, (s) => !s.rows[6].includes('xyz'), 'the line erased');
        await page.keyboard.type('Jo');
        await page.keyboard.press('Enter');
        // Ctrl-F at a new field brings back the line before.
        await at(3);
        await chord('KeyF');
        await page.keyboard.press('Enter');
        await at(4);
        await page.keyboard.type('m');
        await page.keyboard.press('Enter');
        // Ctrl-A erases the line, Ctrl-F brings back all of it.
        await at(5);
        await page.keyboard.type('28800');
        await chord('KeyA');
        await chord('KeyF');
        await page.keyboard.press('Enter');
        await at(6);
        const screen = await screenOf(page);
        // Erased cells show blank, as on any terminal.
        assert.ok(screen.rows[5].includes('[ab  ..'), screen.rows[5]);
        assert.ok(screen.rows[6].includes('[Jo '), screen.rows[6]);
        assert.ok(screen.rows[7].includes('Age [Jo.]'), screen.rows[7]);
        assert.ok(screen.rows[7].includes('[28800..'), screen.rows[7]);
        const answers = plainAnswers('e');
        answers.splice(0, 5, 'ab', 'Jo', 'Jo', 'm', '28800');
        await answerFields(page, answers.slice(5), 6);
        await waitForScreen(page, (s) => !formPainted(s) && s.rows.some((r) => r.includes('oXM')),
            'the closing screen');
        assert.deepEqual(await bridge.waitForEndedRuns(1), [0]);
        assertOneFile(bridge, kept(answers));

        const second = await openForm(browser, `${bridge.origin}/`);
        await waitForScreen(second, formPainted, 'the form');
        await answerFields(second, ['c1', 'c2']);
        await chord('KeyC', second);
        await waitForScreen(second, (s) => s.rows.some((r) => r.includes('^C')), 'the ^C');
        assert.deepEqual(await bridge.waitForEndedRuns(2), [0, 255]);
        assert.equal(bridge.spoolFiles().length, 1, 'no file for the run broken off');
        await page.close();
        await second.close();
    });
});

test('closing the tab mid-form ends the run as a hang-up, with no file', async () => {
    await withBridge({}, async (bridge) => {
        const page = await openForm(browser, `${bridge.origin}/`);
        await waitForScreen(page, formPainted, 'the form');
        await answerFields(page, ['t1', 't2', 't3']);
        await until(() => bridge.runningRuns().length === 1, 2000, 'the run');
        await page.close();
        // The hang-up is seen at once (the benchmark says how soon); the
        // wait is only a bound.
        assert.deepEqual(await bridge.waitForEndedRuns(1, 3000), [255]);
        assert.deepEqual(bridge.runningRuns(), []);
        assert.deepEqual(bridge.spoolFiles(), []);
    });
});

test('twenty browsers at once, each in its own window, each get their own exact file', async () => {
    await withBridge({}, async (bridge) => {
        const count = 20;
        const pages = await Promise.all(Array.from({ length: count },
            () => openForm(browser, `${bridge.origin}/`)));
        const keptAnswers = await Promise.all(pages.map((page, n) =>
            fillInAndCheck(bridge, page, plainAnswers(String.fromCharCode(97 + n)))));
        assert.deepEqual(await bridge.waitForEndedRuns(count, 20000), Array(count).fill(0));
        const files = bridge.spoolFiles();
        assert.equal(files.length, count);
        const saved = files.map((name) => fs.readFileSync(path.join(bridge.spool, name)));
        for (const answers of keptAnswers) {
            const expected = expectedApplicationFile(answers);
            assert.equal(saved.filter((file) => file.equals(expected)).length, 1,
                `one file for the caller who typed ${answers[0]}`);
        }
        await Promise.all(pages.map((page) => page.close()));
    });
});

// A hostile web caller, beside an honest one typing meanwhile: what the
// hostile one does ends at its own connection.
async function besideAnHonestCaller(bridge, hostile) {
    const honest = await openForm(browser, `${bridge.origin}/`);
    await waitForScreen(honest, formPainted, 'the honest caller\'s form');
    const answers = plainAnswers('h');
    const [keptAnswers, outcome] = await Promise.all([
        fillInAndCheck(bridge, honest, answers), hostile()]);
    await until(() => bridge.endedRuns().includes(0), 5000, 'the honest caller\'s run to end');
    assertOneFile(bridge, keptAnswers);
    await honest.close();
    return outcome;
}

// Opens a WebSocket to the bridge from a page and does what it is told.
function hostileSocket(page, script) {
    return page.evaluate(script, `ws://127.0.0.1:${new URL(page.url()).port}/websockify`);
}

// A page of the bridge's own origin with no terminal on it: its sockets
// are the hostile caller's only.
async function plainPage(bridge, host = '127.0.0.1') {
    const page = await browser.newPage({ type: 'window' });
    await page.goto(`http://${host}:${bridge.port}/appform-web.css`, { waitUntil: 'load' });
    return page;
}

// A text frame's UTF-8 is typed as the same bytes in a binary frame would
// be: the bridge passes both on alike, and the run reads them as keys, so
// a text frame can do no more than a key. Here its Ctrl-C breaks off that
// run alone.
test('a text frame is typed as keys, and ends only its own run', async () => {
    await withBridge({}, async (bridge) => {
        const page = await plainPage(bridge);
        const closed = await besideAnHonestCaller(bridge, () => hostileSocket(page, (url) =>
            new Promise((resolve) => {
                const socket = new WebSocket(url, ['binary']);
                socket.onopen = () => socket.send('typed \u00fc\u0003');
                socket.onclose = (event) => resolve(event.code);
            })));
        assert.ok(closed === 1000 || closed === 1006, `closed with ${closed}`);
        await until(() => bridge.endedRuns().filter((code) => code === 255).length === 1, 5000,
            'the run the text frame broke off');
        await page.close();
    });
});

test('a huge frame reaches only its own run, which ends when its line closes', async () => {
    await withBridge({}, async (bridge) => {
        const page = await plainPage(bridge);
        const sent = await besideAnHonestCaller(bridge, () => hostileSocket(page, (url) =>
            new Promise((resolve) => {
                const socket = new WebSocket(url, ['binary']);
                // Sent whole, or cut off where the run's input limit (4 MiB)
                // closed the line.
                socket.onopen = () => {
                    socket.send(new Uint8Array(32 << 20).fill(0x41));
                    const drained = setInterval(() => {
                        if (socket.bufferedAmount === 0) {
                            clearInterval(drained);
                            socket.close();
                            resolve('sent');
                        }
                    }, 50);
                };
                socket.onclose = () => resolve('closed');
            })));
        assert.ok(sent === 'sent' || sent === 'closed', sent);
        await until(() => bridge.runningRuns().length === 0, 10000, 'the hostile run to end');
        await page.close();
    });
});

test('a WebSocket that never sends ends at the idle limit', async () => {
    await withBridge({ callerArguments: ['--idle=2'] }, async (bridge) => {
        const page = await openForm(browser, `${bridge.origin}/`);
        await waitForScreen(page, formPainted, 'the form');
        // The page's own line is the silent one: nothing is typed.
        const closed = await page.evaluate(() => new Promise((resolve) => {
            const poll = setInterval(() => {
                if (document.title.endsWith('(line closed)')) {
                    clearInterval(poll);
                    resolve(true);
                }
            }, 50);
        }));
        assert.ok(closed);
        // Said on the page, in view, not only in the tab's title.
        const said = await page.evaluate(() => {
            const message = document.getElementById('line-closed');
            const box = message.getBoundingClientRect();
            return { shown: !message.hidden && box.height > 0 && box.bottom <= window.innerHeight,
                text: message.textContent, role: message.getAttribute('role') };
        });
        assert.ok(said.shown, JSON.stringify(said));
        assert.match(said.text, /^The line is closed/);
        assert.equal(said.role, 'status');
        assert.deepEqual(await bridge.waitForEndedRuns(1), [255]);
        const screen = await screenOf(page);
        assert.ok(screen.rows.some((r) => r.includes('No key for 2 seconds')), screen.rows.join('\n'));
        assert.deepEqual(bridge.spoolFiles(), []);
        await page.close();
    });
});

test('with the origin check on, a page from another origin gets no run', async () => {
    await withBridge({ originCheck: true }, async (bridge) => {
        // The page's own address is allowed; the same page under another
        // name (localhost for 127.0.0.1) is another origin.
        const wrong = await plainPage(bridge, 'localhost');
        const code = await hostileSocket(wrong, (url) => new Promise((resolve) => {
            const socket = new WebSocket(url, ['binary']);
            socket.onclose = (event) => resolve(event.code);
        }));
        assert.equal(code, 1006, 'the handshake refused');
        await sleep(300);
        assert.deepEqual(bridge.endedRuns(), []);
        assert.deepEqual(bridge.runningRuns(), []);
        const right = await openForm(browser, `${bridge.origin}/`);
        await waitForScreen(right, formPainted, 'the form for the allowed origin');
        await wrong.close();
        await right.close();
    });
});
