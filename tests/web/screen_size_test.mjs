// The page's sizing rule alone, in the sizes visitors' screens have.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenFontSize, legibleRowPixels } from '../../deploy/web/appform-size.mjs';

test('two or more whole multiples of the PC screen: the largest, crisp', () => {
    assert.deepEqual(screenFontSize(1280, 800), { fontSize: 32, whole: true });
    assert.deepEqual(screenFontSize(1888, 1048), { fontSize: 32, whole: true });
    assert.deepEqual(screenFontSize(2560, 1400), { fontSize: 48, whole: true });
});

test('fewer: the largest size that fits with whole device pixels a column, above or below the PC size',
    () => {
        assert.deepEqual(screenFontSize(1248, 658), { fontSize: 26, whole: true });
        assert.deepEqual(screenFontSize(640, 400), { fontSize: 16, whole: true });
        // 800x600 less the page's margins: 9-pixel columns, not 9.5.
        assert.deepEqual(screenFontSize(768, 568), { fontSize: 18, whole: true });
        assert.deepEqual(screenFontSize(390, 844, 3), { fontSize: 28 / 3, whole: true });
        assert.deepEqual(screenFontSize(320, 568, 2), { fontSize: 8, whole: true });
        assert.deepEqual(screenFontSize(780, 390, 3), { fontSize: 46 / 3, whole: true });
        for (const [width, height, ratio] of [[768, 568, 1], [390, 844, 3], [1366, 640, 1.25],
            [412, 915, 2.625], [1000, 700, 1.5]]) {
            const { fontSize } = screenFontSize(width, height, ratio);
            const column = (fontSize / 2) * ratio;
            assert.ok(Math.abs(column - Math.round(column)) < 1e-9,
                `${width}x${height} at ${ratio}: a column of ${column} device pixels`);
        }
    });

test('a strip too low for legible rows keeps them legible, not whole', () => {
    const strip = screenFontSize(780, 170, 3);
    assert.deepEqual(strip, { fontSize: legibleRowPixels, whole: false });
    // A 320-pixel phone with its keyboard up: still the legible floor.
    assert.deepEqual(screenFontSize(320, 162, 2), { fontSize: legibleRowPixels, whole: false });
    // Narrower than legible rows allow: as large as the width allows.
    assert.deepEqual(screenFontSize(300, 100, 1), { fontSize: 6, whole: false });
});
