/*
 * Wraps LinkLabelState in a window. The state decides the shown text, colours, underline and what
 * a click does; this control paints it, sizes itself to the text, and turns motion, timer and
 * click events into calls on the state. Motion starts a timer whose ticks give the state the
 * pointer's current position until it asks to stop. A click stops the timer and may beep and
 * notify the parent.
 */
#include "app/gui/link_label_wx.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/utils.h>

wxDEFINE_EVENT(QC_EVT_WEBLINK_CLICKED, wxCommandEvent);

namespace {

wxColour ToColour(const LinkRgb& rgb)
{
    return wxColour(rgb.red, rgb.green, rgb.blue);
}

}  // namespace

LinkLabel::LinkLabel(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                     const wxSize& size, const std::string& url)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      timer_(this, LinkLabelState().timer_id)
{
    state_.url = url;
    // Attach picks the shown text from the given text and the target, so the url must be stored
    // first.
    text_ = wxString::FromUTF8(state_.Attach(text.utf8_string()));
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    normal_font_ = parent->GetFont();
    underline_font_ = normal_font_;
    // The underlined font is the parent's font with underline. DoGetBestClientSize always measures
    // with it.
    underline_font_.SetUnderlined(true);
    SetFont(state_.Underlined() ? underline_font_ : normal_font_);
    SetCursor(wxCursor(wxCURSOR_HAND));
    ResizeToText();
    if (state_.show_tooltip)
        SetToolTip(wxString::FromUTF8(state_.url));

    Bind(wxEVT_PAINT, &LinkLabel::OnPaint, this);
    Bind(wxEVT_MOTION, &LinkLabel::OnMotion, this);
    Bind(wxEVT_TIMER, &LinkLabel::OnTimer, this, timer_.GetId());
    Bind(wxEVT_LEFT_UP, &LinkLabel::OnClick, this);
}

LinkLabel::~LinkLabel()
{
    timer_.Stop();
}

void LinkLabel::SetURL(const std::string& url)
{
    state_.url = url;
    ResizeToText();
    if (state_.show_tooltip)
        SetToolTip(wxString::FromUTF8(url));
}

wxSize LinkLabel::DoGetBestClientSize() const
{
    wxCoord w = 0, h = 0;
    GetTextExtent(text_, &w, &h, nullptr, nullptr, &underline_font_);
    return wxSize(w, h);
}

void LinkLabel::ResizeToText()
{
    if (!state_.adjust_to_fit)
        return;
    InvalidateBestSize();
    // The left edge and the top stay where the dialog placed the label.
    SetClientSize(DoGetBestClientSize());
    // The minimum size follows, so a sizer cannot shrink the label below its text.
    SetMinSize(GetSize());
}

void LinkLabel::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    wxColour back;
    // -1 means use the parent's background; any other value goes to SetRGB as a packed colour.
    if (state_.background_color == -1)
        back = GetParent()->GetBackgroundColour();
    else
        back.SetRGB(static_cast<wxUint32>(state_.background_color));
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    dc.SetFont(state_.Underlined() ? underline_font_ : normal_font_);
    dc.SetTextForeground(ToColour(state_.TextColor()));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(text_, 0, 0);
}

void LinkLabel::OnMotion(wxMouseEvent& event)
{
    // Only when the state reports a change does the label repaint and start polling.
    if (state_.MouseMove()) {
        Refresh();
        timer_.Start(LinkLabelState::kHoverTimerMs);
    }
    event.Skip();
}

void LinkLabel::OnTimer(wxTimerEvent&)
{
    // Each tick checks where the pointer is now, in client coordinates.
    const bool inside = GetClientRect().Contains(ScreenToClient(wxGetMousePosition()));
    if (state_.TimerTick(inside)) {
        timer_.Stop();
        Refresh();
    }
}

void LinkLabel::OnClick(wxMouseEvent& event)
{
    wxWindow* parent = GetParent();
    // The state gets the system openers and whether a parent exists, and answers whether to beep
    // and whether to notify.
    const LinkClick click = state_.Click(SystemLinkOpeners(), parent != nullptr);
    timer_.Stop();
    Refresh();
    if (click.beep)
        wxBell();
    if (click.notify && parent) {
        wxCommandEvent note(QC_EVT_WEBLINK_CLICKED, GetId());
        note.SetEventObject(this);
        // ProcessEvent runs the parent's handler before this click event is skipped.
        parent->GetEventHandler()->ProcessEvent(note);
    }
    event.Skip();
}
