#pragma once
// The link label control: a line of text drawn in the link colours, underlined
// while the pointer is over it, with a hand cursor and a tooltip naming its
// target; a click opens the target. Its behaviour lives in LinkLabelState.
#include <wx/font.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "app/link_label.h"

// Sent to the parent after a click when `notify_parent` is set; the event's id
// is the control's id.
wxDECLARE_EVENT(QC_EVT_WEBLINK_CLICKED, wxCommandEvent);

class LinkLabel : public wxWindow {
public:
    /* Attaches to a label showing `text` (an empty target takes the text, an
       empty text shows the target set before). */
    LinkLabel(wxWindow* parent, wxWindowID id, const wxString& text,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              const std::string& url = std::string());
    ~LinkLabel() override;

    /* Sets the target; resizes the control to its text and renews the tooltip. */
    void SetURL(const std::string& url);
    const LinkLabelState& State() const { return state_; }
    LinkLabelState& State() { return state_; }

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void ResizeToText();
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnClick(wxMouseEvent& event);

    LinkLabelState state_;
    wxString text_;
    wxFont normal_font_;
    wxFont underline_font_;
    wxTimer timer_;
};
