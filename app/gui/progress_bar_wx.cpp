/*
 * Implements the self-drawn progress bar: SetValue clamps and stores the value and asks for a
 * repaint, and OnPaint draws the frame and the filled share from that one stored value.
 */
#include "app/gui/progress_bar_wx.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/settings.h>

SmoothProgressBar::SmoothProgressBar(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                     const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    // OnPaint covers the whole client area itself, which the paint background style requires
    // before a buffered paint DC is used.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &SmoothProgressBar::OnPaint, this);
}

void SmoothProgressBar::SetValue(int value)
{
    value = std::clamp(value, 0, 100);
    if (value == value_)
        return;
    value_ = value;
    Refresh();
}

void SmoothProgressBar::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxRect all = GetClientRect();
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(all);
    wxRect inside = all;
    inside.Deflate(2);
    // Deflate(2) leaves a 2-pixel margin on each side, so a 100-pixel-wide bar at 50 fills 48 of
    // its 96 inner pixels; the division truncates, so 1 on that bar fills nothing.
    const int filled = inside.width * value_ / 100;
    if (filled > 0 && inside.height > 0) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
        dc.DrawRectangle(inside.x, inside.y, filled, inside.height);
    }
}
