// One web caller from outside the container: headless Chromium opens the
// page the container's bridge (lighttpd) serves, directly or through a web
// server in front, and types a whole application (PREFIX1 to PREFIX25,
// "web" by default); prints what it saw as one JSON line.
//   node web_caller.cjs URL [PREFIX]
'use strict';

const { launchBrowser, openForm, waitForScreen, formPainted, fields, answerFields } =
    require('../web/web_bridge.cjs');

(async () => {
    const browser = await launchBrowser();
    const seen = { painted: false, closing: false, closed: false };
    try {
        const page = await openForm(browser, process.argv[2]);
        await waitForScreen(page, formPainted, 'the form', 10000);
        seen.painted = true;
        seen.url = page.url();
        await answerFields(page, fields.map((_, i) => `${process.argv[3] ?? 'web'}${i + 1}`));
        await waitForScreen(page, (s) => !formPainted(s) && s.rows.some((r) => r.includes('oXM')),
            'the closing screen');
        seen.closing = true;
        await page.waitForFunction(() => document.title.endsWith('(line closed)'), { timeout: 5000 });
        seen.closed = true;
    } finally {
        console.log(JSON.stringify(seen));
        await browser.close();
    }
})().catch((error) => {
    console.error(error.message);
    process.exit(1);
});
