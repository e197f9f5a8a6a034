// "APPLI.TXT" as the application file's layout says it must be, built from
// the layout's own labels, independently of the program; and the code page
// 437 bytes of the answers typed.
'use strict';

const labels = [
    'Handle      : ', 'Real Name   : ', 'Age         : ', 'Sex         : ', 'Modem       : ',
    'Voice #     : ', 'Data  #     : ', 'Computer    : ', 'Group(s)    : ', 'Job         : ',
    'I will do   : ', 'Reference 1 : ', 'Reference 2 : ', 'Reference 3 : ', 'Board 1     : ',
    'Board 2     : ', 'Board 3     : ', 'Board 4     : ', 'Board 5     : ', 'I offer     : ',
];

// The few letters beyond ASCII the tests type.
const cp437Letters = { 'é': 0x82, 'ü': 0x81, 'ÿ': 0x98, 'Ç': 0x80 };

function cp437(text) {
    return Buffer.from(Array.from(text, (c) => {
        if (c.charCodeAt(0) < 0x80) return c.charCodeAt(0);
        if (!(c in cp437Letters)) throw new Error(`no code page 437 byte for ${c} in the test`);
        return cp437Letters[c];
    }));
}

// The file for the 25 answers as kept (code page 437 bytes, each cut to
// its field's length).
function expectedApplicationFile(answers) {
    const ascii = (text) => Buffer.from(text, 'latin1');
    const parts = [ascii('--/\\-> oXM APPLICATION FORM <-/\\-- \r\n'), ascii('='.repeat(35) + '\r\n')];
    for (let line = 0; line < 14; ++line) parts.push(ascii(labels[line]), answers[line], ascii('\r\n'));
    for (let board = 0; board < 5; ++board) {
        parts.push(ascii(labels[14 + board]), answers[14 + 2 * board], ascii(' - '),
            answers[15 + 2 * board], ascii('\r\n'));
    }
    parts.push(ascii(labels[19]), answers[24], ascii('\r\n'));
    return Buffer.concat(parts);
}

module.exports = { expectedApplicationFile, cp437 };
