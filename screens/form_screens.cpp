/*
 * Paints the two stored screens; the closing one also places the cursor.
 */
#include "screens/form_screens.h"

void paint_form_screen(Console& console) {
    paint_screen_image(console, form_screen_image);
}

void paint_closing_screen(Console& console) {
    paint_screen_image(console, closing_screen_image);
    place_cursor(console, 20, 20);
}
