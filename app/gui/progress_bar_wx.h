#pragma once
// The status line's progress bar: a framed strip filled from the left in the
// selection colour, range 0 to 100. Drawn by the window itself so it fills the
// height the dialog gives it; a native bar is drawn by some desktop themes as a
// thin line whatever its size.
#include <wx/window.h>

class SmoothProgressBar : public wxWindow {
public:
    SmoothProgressBar(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    /* Moves the bar to `value` (clamped to 0..100); repaints when it changed. */
    void SetValue(int value);
    int GetValue() const { return value_; }

private:
    void OnPaint(wxPaintEvent& event);

    int value_ = 0;
};
