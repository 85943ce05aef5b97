#pragma once
// The application's own icons, drawn in code at start-up (no image files to ship).
#include <wx/bitmap.h>
#include <wx/iconbndl.h>

// One icon: its picture and its hot spot (the centre; the icon is laid out at
// twice the hot spot).
struct IconArt {
    wxBitmap bitmap;  // with alpha; invalid for an unknown id
    int hot_x = 0;
    int hot_y = 0;
};

/* Draws icon `id` (IconId) at `size` x `size` pixels. */
IconArt LoadIconArt(int id, int size = 32);

/* The application icon (128) at the sizes a desktop asks for. */
wxIconBundle AppIconBundle();
