// "APPLI.TXT" as the application file's layout says it must be, from the
// C++ tests' own builder of it (print_test_facts application), and the
// code page 437 bytes of the answers typed.
'use strict';

const { execFileSync } = require('node:child_process');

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
    return execFileSync(process.env.APPFORM_TEST_FACTS,
        ['application', ...answers.map((answer) => Buffer.from(answer).toString('hex'))]);
}

module.exports = { expectedApplicationFile, cp437 };
