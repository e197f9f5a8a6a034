// The web page on the screens visitors have: phones upright and turned,
// with the keyboard up (the viewport shrunk as one shrinks it), and large
// windows; the key row a phone needs for the line editor. Through the
// shipped units' commands, in headless Chromium, read through xterm.js.
// APPFORM_SCREENSHOTS=DIR keeps a picture of each size there.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
    WebBridge, launchBrowser, screenOf, waitForScreen, formPainted, fields, pixelsOf, until, sleep,
} = require('./web_bridge.cjs');
const { expectedApplicationFile, cp437 } = require('./application_file.cjs');

let browser;
before(async () => {
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
});

async function withBridge(body) {
    const bridge = await WebBridge.start({});
    try {
        await body(bridge);
    } finally {
        bridge.stop();
    }
}

const phone = (width, height, ratio = 3) =>
    ({ width, height, deviceScaleFactor: ratio, hasTouch: true, isMobile: true });
const desktop = (width, height) => ({ width, height });

async function openAt(bridge, viewport) {
    const page = await browser.newPage({ type: 'window' });
    await page.setViewport(viewport);
    await page.goto(`${bridge.origin}/`, { waitUntil: 'load' });
    await waitForScreen(page, formPainted, 'the form');
    return page;
}

// Where the page shows the terminal: its cells, its hidden textarea, the
// row of the cursor, the visual viewport, and what else is shown.
function placesOf(page) {
    return page.evaluate(() => {
        const terminal = window.appformTerminal;
        const box = (element) => {
            const r = element.getBoundingClientRect();
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        const rows = [...terminal.element.querySelector('.xterm-rows').children];
        const visual = window.visualViewport;
        return {
            columns: terminal.cols,
            rows: terminal.rows,
            fontSize: terminal.options.fontSize,
            screen: box(terminal.element.querySelector('.xterm-screen')),
            firstRow: box(rows[0]),
            lastRow: box(rows[rows.length - 1]),
            cursorRow: box(rows[terminal.buffer.active.cursorY]),
            textarea: box(terminal.textarea),
            viewport: { left: 0, top: 0, right: visual.width, bottom: visual.height },
            keys: !document.getElementById('keys').hidden,
            keyBoxes: [...document.querySelectorAll('#keys button[data-byte]')].map(box),
            toggle: !document.getElementById('keys-toggle').hidden,
            toggleBox: box(document.getElementById('keys-toggle')),
            hint: !document.getElementById('turn-hint').hidden,
            focused: document.activeElement === terminal.textarea,
            pageWidth: document.documentElement.scrollWidth,
        };
    });
}

const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.top >= outer.top - 0.5 &&
    inner.right <= outer.right + 0.5 && inner.bottom <= outer.bottom + 0.5;

async function screenshot(page, name) {
    const directory = process.env.APPFORM_SCREENSHOTS;
    if (directory) await page.screenshot({ path: path.join(directory, name) });
}

// Each: the viewport, the font size stated for it, and whether the page
// says that turning the phone shows the form larger.
const phoneCases = [
    { name: '390x844 upright', viewport: phone(390, 844), fontSize: 28 / 3, hint: true,
        picture: 'web-phone-portrait.png' },
    { name: '320x568 upright', viewport: phone(320, 568, 2), fontSize: 8, hint: true },
    { name: '844x390 turned', viewport: phone(844, 390), fontSize: 46 / 3, hint: false,
        picture: 'web-phone-landscape.png' },
];

for (const c of phoneCases) {
    test(`on a phone ${c.name} every cell of the 80x25 lies in the viewport`, async () => {
        await withBridge(async (bridge) => {
            const page = await openAt(bridge, c.viewport);
            const at = await placesOf(page);
            assert.equal(at.columns, 80);
            assert.equal(at.rows, 25);
            assert.ok(Math.abs(at.fontSize - c.fontSize) < 0.01, `font size ${at.fontSize}`);
            for (const part of ['screen', 'firstRow', 'lastRow', 'textarea']) {
                assert.ok(inside(at[part], at.viewport), `${part} ${JSON.stringify(at[part])}`);
            }
            assert.ok(at.screen.right - at.screen.left >= 80 * (c.fontSize / 2) - 1);
            assert.ok(at.pageWidth <= c.viewport.width, `the page is ${at.pageWidth} wide`);
            assert.equal(at.keys, true, 'the key row on a touch screen');
            assert.equal(at.hint, c.hint, 'the hint to turn the phone');
            assert.equal(at.focused, true);
            if (c.picture) await screenshot(page, c.picture);
            await page.close();
        });
    });
}

test('with a phone\'s keyboard up the field being edited stays in view, legible', async () => {
    await withBridge(async (bridge) => {
        // Turned, the keyboard leaves a strip too low for 25 legible rows.
        const page = await openAt(bridge, phone(844, 390));
        await page.setViewport(phone(844, 170));
        for (const entry of [1, 15, 25]) {
            const field = fields[entry - 1];
            while ((await screenOf(page)).row !== field.row ||
                (await screenOf(page)).column !== field.column) {
                await page.keyboard.press('Enter');
                await sleep(30);
            }
            await until(async () => {
                const at = await placesOf(page);
                return inside(at.cursorRow, at.viewport) ? at : null;
            }, 3000, `field ${entry}'s row in view`);
            const at = await placesOf(page);
            assert.ok(at.fontSize >= 8, `rows of ${at.fontSize} pixels`);
            assert.equal(at.columns, 80);
        }
        // Upright, the keyboard leaves room for the whole screen.
        const upright = await openAt(bridge, phone(390, 844));
        await upright.setViewport(phone(390, 420));
        await sleep(100);
        const at = await placesOf(upright);
        assert.ok(inside(at.screen, at.viewport), JSON.stringify(at.screen));
        await page.close();
        await upright.close();
    });
});

// The frame's vertical lines as the screen shows them, in device pixels:
// for the lines of column 1 and column 80, the brightest pixel of each
// device column across the cell (its profile, the lit part alone: where in
// the cell it lies is the glyph's), and the dimmest device row down rows 5
// to 20.
async function frameLines(page) {
    const pixels = await pixelsOf(page, await page.screenshot({ type: 'png' }));
    const bright = (x, y) => {
        const at = (y * pixels.width + x) * 4;
        return Math.max(pixels.data[at], pixels.data[at + 1], pixels.data[at + 2]);
    };
    const { left, top, cellWidth, cellHeight } = pixels;
    const line = (column) => {
        const from = Math.floor(left + (column - 1) * cellWidth);
        const to = Math.ceil(left + column * cellWidth);
        const profile = [];
        for (let x = from; x < to; ++x) {
            let most = 0;
            for (let y = Math.ceil(top + 9 * cellHeight); y < Math.floor(top + 10 * cellHeight); ++y) {
                most = Math.max(most, bright(x, y));
            }
            profile.push(most);
        }
        let dimmest = 255;
        for (let y = Math.round(top + 4 * cellHeight); y < Math.round(top + 20 * cellHeight); ++y) {
            let most = 0;
            for (let x = from; x < to; ++x) most = Math.max(most, bright(x, y));
            dimmest = Math.min(dimmest, most);
        }
        const lit = profile.filter((value) => value > 0);
        return { lit, dimmest, brightest: Math.max(...lit) };
    };
    return { columnWidth: cellWidth, first: line(1), last: line(80) };
}

// Where the screen is not a whole multiple of the PC's, the columns are
// whole device pixels: the frame's lines look alike at both edges, and run
// down the screen with no dim row where one text row meets the next.
for (const [name, viewport] of [['an 800x600 window', desktop(800, 600)],
    ['a 390x844 phone at a ratio of 3', phone(390, 844)]]) {
    test(`on ${name} the frame's vertical lines are alike and unbroken`, async () => {
        await withBridge(async (bridge) => {
            const page = await openAt(bridge, viewport);
            const lines = await frameLines(page);
            assert.ok(Math.abs(lines.columnWidth - Math.round(lines.columnWidth)) < 0.02,
                `a column of ${lines.columnWidth} device pixels`);
            assert.deepEqual(lines.last.lit, lines.first.lit, 'the two edges\' lines');
            for (const edge of [lines.first, lines.last]) {
                assert.ok(edge.dimmest >= 0.7 * edge.brightest,
                    `a row of the line at ${edge.dimmest} of ${edge.brightest}`);
            }
            await page.close();
        });
    });
}

const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 &&
    a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

// A phone's keyboard up, upright and turned: however little is left, every
// key of the row is in view, and the toggle covers none of them.
for (const [name, full, shrunk] of [['320x568 upright', phone(320, 568, 2), phone(320, 260, 2)],
    ['844x390 turned', phone(844, 390), phone(844, 170)]]) {
    test(`with the keyboard up on a ${name} phone every key of the row is in view`, async () => {
        await withBridge(async (bridge) => {
            const page = await openAt(bridge, full);
            await page.setViewport(shrunk);
            await sleep(150);
            for (const entry of [1, 25]) {
                const field = fields[entry - 1];
                while ((await screenOf(page)).row !== field.row) {
                    await page.keyboard.press('Enter');
                    await sleep(20);
                }
                await sleep(100);
                const at = await placesOf(page);
                assert.equal(at.keys, true);
                assert.ok(at.fontSize >= 8, `rows of ${at.fontSize} pixels`);
                for (const [i, key] of at.keyBoxes.entries()) {
                    assert.ok(inside(key, at.viewport), `key ${i} at ${JSON.stringify(key)} (field ${entry})`);
                    assert.ok(!at.toggle || !overlap(key, at.toggleBox),
                        `the toggle ${JSON.stringify(at.toggleBox)} covers key ${i}`);
                }
                assert.ok(inside(at.toggleBox, at.viewport), 'the toggle in view');
            }
            await page.close();
        });
    });
}

const tap = async (page, label) => {
    await page.tap(`#keys button[title][data-byte="${label}"]`);
    await sleep(60);
    assert.equal(await page.evaluate(() =>
        document.activeElement === window.appformTerminal.textarea), true,
    `the terminal keeps the focus after the key ${label}`);
};

test('each key of the phone\'s key row sends its byte, and the file records its effect',
    async () => {
        await withBridge(async (bridge) => {
            const page = await openAt(bridge, phone(390, 844));
            const typed = async (text) => {
                await page.keyboard.type(text);
                await sleep(30);
            };
            // Handle: Backspace and Ctrl-S erase one each, Ctrl-D brings one back.
            await typed('abcd');
            await tap(page, 127);
            await tap(page, 19);
            await tap(page, 4);
            await tap(page, 13);
            // Real Name: Ctrl-F brings back the last answer; Esc and Ctrl-A
            // erase the line; Ctrl-D brings back its first letter.
            await tap(page, 6);
            await typed('x');
            await tap(page, 27);
            await typed('yz');
            await tap(page, 1);
            await tap(page, 4);
            await tap(page, 13);
            const answers = fields.map((_, i) => `k${i + 1}`);
            answers[0] = 'abc';
            answers[1] = 'y';
            for (let entry = 3; entry <= 25; ++entry) {
                await waitForScreen(page, (s) => s.row === fields[entry - 1].row &&
                    s.column === fields[entry - 1].column, `field ${entry}`);
                await typed(answers[entry - 1]);
                await tap(page, 13);
            }
            assert.deepEqual(await bridge.waitForEndedRuns(1), [0]);
            const files = bridge.spoolFiles();
            assert.equal(files.length, 1);
            const kept = answers.map((answer, i) => cp437(answer).subarray(0, fields[i].length));
            assert.deepEqual(fs.readFileSync(path.join(bridge.spool, files[0])),
                expectedApplicationFile(kept));

            // Ctrl-C breaks off the run: no file.
            const broken = await openAt(bridge, phone(390, 844));
            await tap(broken, 3);
            assert.deepEqual(await bridge.waitForEndedRuns(2), [0, 255]);
            assert.equal(bridge.spoolFiles().length, 1);
            await page.close();
            await broken.close();
        });
    });

test('the key row goes after a key of the visitor\'s own keyboard, and the toggle brings it back',
    async () => {
        await withBridge(async (bridge) => {
            const page = await openAt(bridge, phone(390, 844));
            await page.keyboard.type('ab');
            assert.equal((await placesOf(page)).keys, true, 'letters come from any keyboard');
            await page.keyboard.press('Escape');
            await until(async () => !(await placesOf(page)).keys, 2000, 'the row to go');
            assert.equal((await placesOf(page)).toggle, true);
            await page.tap('#keys-toggle');
            await until(async () => (await placesOf(page)).keys, 2000, 'the row back');
            assert.equal((await placesOf(page)).focused, true);
            await page.close();
        });
    });

test('a large window shows the form larger than the PC did, still 80 columns', async () => {
    await withBridge(async (bridge) => {
        const sizes = [[1280, 690, 26], [1280, 800, 30], [1920, 1080, 32]];
        const page = await openAt(bridge, desktop(1280, 690));
        for (const [width, height, fontSize] of sizes) {
            await page.setViewport(desktop(width, height));
            await until(async () => (await placesOf(page)).fontSize === fontSize, 2000,
                `font size ${fontSize} at ${width}x${height}`);
            const at = await placesOf(page);
            assert.ok(at.screen.right - at.screen.left > 640, JSON.stringify(at.screen));
            assert.ok(inside(at.screen, at.viewport), JSON.stringify(at.screen));
            assert.equal(at.columns, 80);
            assert.equal(at.rows, 25);
            assert.equal(at.keys, false, 'no key row with a mouse');
            assert.equal(at.toggle, false);
            if (width === 1280 && height === 690) await screenshot(page, 'web-desktop.png');
        }
        await page.close();
    });
});
