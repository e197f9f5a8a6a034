// The web caller's side: a terminal of the PC's 80x25 in its 16 colours,
// piped both ways to appform through the bridge (lighttpd). Bytes go out as
// binary frames exactly as the terminal produces them: UTF-8 text, the
// control keys as their control codes.
import { Terminal } from './xterm.mjs';
import { screenFontSize } from './appform-size.mjs';

// The PC's text-mode palette, in the order of the ANSI colours.
const pcColours = {
    black: '#000000', red: '#AA0000', green: '#00AA00', yellow: '#AA5500',
    blue: '#0000AA', magenta: '#AA00AA', cyan: '#00AAAA', white: '#AAAAAA',
    brightBlack: '#555555', brightRed: '#FF5555', brightGreen: '#55FF55',
    brightYellow: '#FFFF55', brightBlue: '#5555FF', brightMagenta: '#FF55FF',
    brightCyan: '#55FFFF', brightWhite: '#FFFFFF',
    background: '#000000', foreground: '#AAAAAA', cursor: '#AAAAAA',
};

const fontFamily = '"appform PC"';

function lineAddress() {
    const address = new URL('websockify', window.location.href);
    address.protocol = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
    return address.href;
}

// Sizes the screen to what the window shows, now and on every change:
// the browser window, a phone turned, a phone's keyboard coming up. Where
// the screen cannot be shown whole at a legible size, the row being edited
// is kept in view.
function pageLayout(terminal) {
    const screen = document.getElementById('screen');
    const keys = document.getElementById('keys');
    const hint = document.getElementById('turn-hint');
    const closed = document.getElementById('line-closed');
    const gap = 8;
    const keyPitch = 40;  // a key's height and the gap after it
    let whole = true;
    const viewport = () => {
        const visual = window.visualViewport;
        return visual ? { width: visual.width, height: visual.height }
            : { width: window.innerWidth, height: window.innerHeight };
    };
    const keepCursorInView = () => {
        if (whole) return;
        const row = terminal.element.querySelector('.xterm-rows')
            ?.children[terminal.buffer.active.cursorY];
        row?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    };
    const fit = () => {
        const { width, height } = viewport();
        // A margin where the PC's screen fits with room to spare.
        const margin = width >= 640 + 32 && height >= 400 + 32 ? 16 : 0;
        document.body.style.setProperty('--page-margin', `${margin}px`);
        document.body.style.setProperty('--view-width', `${width}px`);
        const withKeys = !keys.hidden;
        screen.classList.toggle('with-keys', withKeys);
        const landscape = width > height;
        const ratio = window.devicePixelRatio || 1;
        const messages = (hint.hidden ? 0 : hint.offsetHeight + 2 * gap) +
            (closed.hidden ? 0 : closed.offsetHeight + 2 * gap);
        // The keys below the screen, or beside it, in as many columns as
        // the height left takes (a phone turned with its keyboard up).
        const arranged = (beside) => {
            screen.classList.toggle('keys-beside', beside);
            const columns = Math.ceil((keys.children.length * keyPitch) /
                Math.max(keyPitch, height - 2 * margin));
            keys.classList.toggle('columns', beside && columns > 1);
            keys.style.setProperty('--key-columns', String(columns));
            const right = withKeys && beside ? keys.offsetWidth + gap : 0;
            const below = (withKeys && !beside ? keys.offsetHeight + gap : 0) + messages;
            return screenFontSize(width - 2 * margin - right, height - 2 * margin - below, ratio);
        };
        // Beside where the view is wider than high and that shows the
        // screen larger: not on an upright phone whose keyboard has left a
        // strip wider than high.
        let size = arranged(false);
        if (withKeys && landscape) {
            const beside = arranged(true);
            if (beside.fontSize > size.fontSize) size = beside;
            else size = arranged(false);
        }
        if (terminal.options.fontSize !== size.fontSize) terminal.options.fontSize = size.fontSize;
        whole = size.whole;
        // A narrow phone upright: turned, the same screen shows larger.
        const keyColumn = 64;  // the keys as a column beside the screen, turned
        const turned = screenFontSize(height - 2 * margin - (withKeys ? keyColumn + gap : 0),
            width - 2 * margin, ratio);
        const showHint = landscape === false && width < 640 && turned.fontSize > size.fontSize * 1.2;
        if (hint.hidden === showHint) {
            hint.hidden = !showHint;
            fit();
            return;
        }
        keepCursorInView();
    };
    window.addEventListener('resize', fit);
    window.visualViewport?.addEventListener('resize', fit);
    terminal.onCursorMove(keepCursorInView);
    fit();
    return { fit };
}

// The keys a phone's keyboard lacks, on a device whose pointer is a finger.
// A tap sends the key's byte and leaves the focus in the terminal, so the
// phone's keyboard stays up. The first key from a keyboard of one's own
// (one the phone's lacks) puts the row away; a small toggle brings it back.
function keyRow(terminal, send, layout) {
    const keys = document.getElementById('keys');
    const toggle = document.getElementById('keys-toggle');
    if (!window.matchMedia('(pointer: coarse)').matches) return;
    // Shown, the toggle is the row's last key, so it covers none of them;
    // hidden, it waits in a corner of its own.
    const show = (shown) => {
        keys.hidden = !shown;
        toggle.hidden = false;
        toggle.textContent = shown ? 'Hide keys' : 'Keys';
        toggle.classList.toggle('in-row', shown);
        if (shown) keys.append(toggle);
        else document.body.append(toggle);
        layout.fit();
    };
    for (const button of keys.querySelectorAll('button')) {
        button.addEventListener('pointerdown', (event) => event.preventDefault());
        button.addEventListener('mousedown', (event) => event.preventDefault());
        button.addEventListener('click', () => {
            send(Uint8Array.of(Number(button.dataset.byte)));
            terminal.focus();
        });
    }
    toggle.addEventListener('pointerdown', (event) => event.preventDefault());
    toggle.addEventListener('click', () => {
        show(keys.hidden);
        terminal.focus();
    });
    const ownKeyboard = (event) => event.key === 'Escape' || event.ctrlKey || event.altKey ||
        event.metaKey || /^(Tab|Arrow|Home$|End$|Page|F\d)/.test(event.key);
    const onKey = (event) => {
        if (!ownKeyboard(event)) return;
        document.removeEventListener('keydown', onKey, true);
        if (!keys.hidden) show(false);
    };
    document.addEventListener('keydown', onKey, true);
    show(true);
}

async function start() {
    // The cells are measured when the terminal opens: the font must be there.
    await document.fonts.load(`16px ${fontFamily}`);
    const terminal = new Terminal({
        cols: 80,
        // The PC's screen, no more: on a 25-row line the program puts its
        // last words on row 24 and ends at row 25 without a line feed.
        rows: 25,
        scrollback: 0,
        fontFamily,
        fontSize: 16,
        lineHeight: 1,
        letterSpacing: 0,
        cursorStyle: 'underline',
        cursorBlink: true,
        drawBoldTextInBrightColors: false,
        minimumContrastRatio: 1,
        theme: pcColours,
    });
    terminal.open(document.getElementById('terminal'));
    terminal.focus();
    const layout = pageLayout(terminal);
    // For whoever watches the page: the terminal's own screen, read through
    // its API (buffer.active), as the page's tests do.
    window.appformTerminal = terminal;

    const line = new WebSocket(lineAddress(), ['binary']);
    line.binaryType = 'arraybuffer';
    const typedBeforeOpen = [];
    const encoder = new TextEncoder();
    const send = (bytes) => {
        if (line.readyState === WebSocket.OPEN) line.send(bytes);
        else if (line.readyState === WebSocket.CONNECTING) typedBeforeOpen.push(bytes);
    };
    line.addEventListener('open', () => {
        for (const bytes of typedBeforeOpen.splice(0)) line.send(bytes);
    });
    line.addEventListener('message', (event) => terminal.write(new Uint8Array(event.data)));
    // Closed by the program's end, a hang-up or the bridge (which may close
    // without a close frame: 1006): the program's last words stay on the
    // screen, nothing more is typed, and the page says so where the visitor
    // looks, in place of the keys.
    line.addEventListener('close', () => {
        terminal.options.disableStdin = true;
        terminal.options.cursorBlink = false;
        document.title += ' (line closed)';
        document.getElementById('keys').hidden = true;
        document.getElementById('keys-toggle').hidden = true;
        document.getElementById('line-closed').hidden = false;
        layout.fit();
    });
    keyRow(terminal, send, layout);
    terminal.onData((text) => send(encoder.encode(text)));
    // Bytes the terminal makes that are not text (none of the form's keys).
    terminal.onBinary((text) => send(Uint8Array.from(text, (c) => c.charCodeAt(0))));
}

start();
