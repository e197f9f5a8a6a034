// The web caller's side: a terminal of the PC's 80x25 in its 16 colours,
// piped both ways to appform through websockify. Bytes go out as
// binary frames (websockify refuses text frames) exactly as the terminal
// produces them: UTF-8 text, the control keys as their control codes.
import { Terminal } from './xterm.mjs';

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
    line.addEventListener('close', () => {
        // The program's last words stay on the screen; nothing more is typed.
        terminal.options.disableStdin = true;
        terminal.options.cursorBlink = false;
        document.title += ' (line closed)';
    });
    terminal.onData((text) => send(encoder.encode(text)));
    // Bytes the terminal makes that are not text (none of the form's keys).
    terminal.onBinary((text) => send(Uint8Array.from(text, (c) => c.charCodeAt(0))));
}

start();
