// The form screen and the closing screen, stored crunched, and painting them.
#pragma once

#include "console/console.h"
#include "screens/screen_image.h"

extern const ScreenImage form_screen_image;
extern const ScreenImage closing_screen_image;

// The form with its 25 bracketed field areas; the cursor stays.
void paint_form_screen(Console& console);

// The closing screen; the cursor is then parked at column 20, row 20.
void paint_closing_screen(Console& console);
