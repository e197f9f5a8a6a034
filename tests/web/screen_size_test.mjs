// The page's sizing rule alone, in the sizes visitors' screens have.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenFontSize, legibleRowPixels } from '../../deploy/web/appform-size.mjs';

test('two or more whole multiples of the PC screen: the largest, crisp', () => {
    assert.deepEqual(screenFontSize(1280, 800), { fontSize: 32, whole: true });
    assert.deepEqual(screenFontSize(1888, 1048), { fontSize: 32, whole: true });
    assert.deepEqual(screenFontSize(2560, 1400), { fontSize: 48, whole: true });
});

test('fewer: the largest size that fits, in whole device pixels, above or below the PC size',
    () => {
        assert.deepEqual(screenFontSize(1248, 658), { fontSize: 26, whole: true });
        assert.deepEqual(screenFontSize(640, 400), { fontSize: 16, whole: true });
        assert.deepEqual(screenFontSize(390, 844, 3), { fontSize: 29 / 3, whole: true });
        assert.deepEqual(screenFontSize(320, 568, 2), { fontSize: 8, whole: true });
        assert.deepEqual(screenFontSize(780, 390, 3), { fontSize: 46 / 3, whole: true });
    });

test('a strip too low for legible rows keeps them legible, not whole', () => {
    const strip = screenFontSize(780, 170, 3);
    assert.deepEqual(strip, { fontSize: legibleRowPixels, whole: false });
    // Narrower than legible rows allow: the width decides, the screen whole.
    assert.deepEqual(screenFontSize(300, 100, 1), { fontSize: 4, whole: true });
});
