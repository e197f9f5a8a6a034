// How large the page shows the PC's 80x25 screen: through the terminal's
// font size alone, the columns and rows staying 80x25. The PC font's cell
// is 8x16 pixels, half as wide as the font size and as tall: at font size F
// the screen is 40F by 25F CSS pixels.
//
// - Where two or more whole multiples of the PC's 640x400 fit, the largest
//   of them: its glyphs stay crisp, each font pixel a square of screen
//   pixels.
// - Where fewer fit (a window under 1280x800 of viewport, a phone), the
//   largest size that fits whose columns are whole device pixels (and so
//   its rows, twice as tall): more than the PC's size where more fits, less
//   where less does, never cut off. A column split between two device
//   pixels smears the frame's vertical lines.
// - With a phone's keyboard up the height left may show only unreadable
//   rows: the rows are then never smaller than legibleRowPixels (or what the
//   width allows, where that is less), and the page keeps the row being
//   edited in view instead.

export const columns = 80;
export const rows = 25;
// The height of the rows below which the screen is kept legible, not whole:
// 8 CSS pixels (4x8 cells, 24 device pixels high at the phones' usual
// ratio of 3) is what a 320-pixel-wide phone shows in portrait.
export const legibleRowPixels = 8;

const pcFontPixels = 16;

// The font size for a space of width by height CSS pixels on a screen of
// the given device pixel ratio; whole says whether the screen fits whole.
export function screenFontSize(width, height, devicePixelRatio = 1) {
    const fitting = Math.min((width * 2) / columns, height / rows);
    const multiple = Math.floor(fitting / pcFontPixels);
    if (multiple >= 2) return { fontSize: multiple * pcFontPixels, whole: true };
    // Columns (half the font size) of whole device pixels, so the cells
    // neither drift across a row nor blur.
    const inDevicePixels = (size) => (Math.floor((size * devicePixelRatio) / 2) * 2) / devicePixelRatio;
    const smallest = inDevicePixels(Math.min(legibleRowPixels, (width * 2) / columns));
    if (inDevicePixels(fitting) >= smallest) return { fontSize: inDevicePixels(fitting), whole: true };
    return { fontSize: smallest, whole: false };
}
