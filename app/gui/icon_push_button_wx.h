#pragma once
// Icon push buttons: an icon beside or above the caption, a raised border while
// the pointer is over the button and a sunken one while pressed, a grey icon when
// disabled, and an optional check-box mode. The themed variant draws its
// background with the desktop theme's push button (wx's native renderer).
#include <string>

#include <wx/bitmap.h>
#include <wx/control.h>

#include "app/icon_button_model.h"

// The desktop theme, looked up on every call so a missing theme falls back to
// the flat drawing. Owned by the dialog; outlives its buttons.
class CThemeApiLoader {
public:
    // States of the push-button part.
    enum State : int { kNormal = 1, kHot = 2, kPressed = 3, kDisabled = 4, kDefaulted = 5 };

    /* True when the application draws with the desktop theme (false when the
       environment variable QUILLCRAFT_NO_THEME is set). */
    bool IsAppThemed() const;
    /* Draws the parent's background, then a themed push button in `state` over
       `rect`; false when no theme could draw. */
    bool DrawThemeBackground(wxWindow* window, wxDC& dc, int state, const wxRect& rect) const;
};

class CIconPushButton : public wxControl {
public:
    // Second image of SetIcon / SetIconHandles.
    enum SecondImage : int { kNone = 0, kGreyCopy = -2, kDarkerCopy = -3 };

    CIconPushButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                    const wxSize& size, bool is_default = false, bool is_checkbox = false);
    ~CIconPushButton() override = default;

    /* Loads icon `icon_id` and passes it on with `second` (kNone, kGreyCopy,
       kDarkerCopy or another icon id); answers as SetIconHandles. */
    int SetIcon(int icon_id, int second = kNone);
    /* Takes `icon` (hot spots give its size) and the second image: an icon id
       (loaded), or kNone / kGreyCopy / kDarkerCopy; makes the disabled copy;
       redraws. 0, or 1 when the icon is invalid (the images are then dropped). */
    int SetIconHandles(const wxBitmap& icon, int hot_x, int hot_y, int second = kNone);
    /* 4 for a value above 3 (nothing changes); else 0. */
    int SetAlign(int align, bool redraw = true);
    int SetDrawBorder(bool on, bool redraw = true);
    /* Check-box mode only: the check state becomes `state != 0`. Answers 0. */
    int SetCheck(int state, bool redraw = true);
    int GetCheck() const { return check_state_; }
    /* Every colour pair back to the system button face and text. */
    void SetDefaultColors(bool redraw = true);

    bool AcceptsFocus() const override { return true; }
    bool HasTransparentBackground() override { return false; }

protected:
    // The drawing steps of one paint, in order.
    virtual void DrawItem(wxDC& dc);
    virtual void DrawBackground(wxDC& dc, const wxRect& rect);
    virtual void DrawBorder(wxDC& dc, const wxRect& rect);
    virtual void DrawIcon(wxDC& dc, bool has_caption, const wxRect& item, ButtonRect* caption);
    virtual void DrawText(wxDC& dc, const wxString& text, const ButtonRect& caption);

    wxSize DoGetBestSize() const override;
    void DoEnable(bool enable) override;

    bool is_flat_ = true;
    bool is_hover_ = false;
    bool is_pressed_ = false;
    bool is_focused_ = false;
    bool is_disabled_ = false;
    bool is_default_ = false;
    bool track_when_inactive_ = true;
    bool draw_border_ = true;
    ButtonLayout layout_;
    // Background and text of the states "in" (hover or pressed), "out" and "focus".
    wxColour colors_[3][2];
    int check_state_ = 0;
    wxBitmap icon_in_;
    wxSize icon_in_size_;
    wxBitmap icon_out_;
    wxSize icon_out_size_;
    wxBitmap icon_disabled_;

private:
    enum ColorState { kIn = 0, kOut = 1, kFocus = 2 };
    int ColorStateNow() const;
    void EndHover();
    void Click();

    void OnPaint(wxPaintEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnSysColour(wxSysColourChangedEvent& event);

    bool mouse_down_ = false;  // the left button went down on this button
};

class CThemedIconPushButton : public CIconPushButton {
public:
    /* Starts without a theme loader and without the flat border. */
    CThemedIconPushButton(wxWindow* parent, wxWindowID id, const wxString& label,
                          const wxPoint& pos, const wxSize& size, bool is_default = false);

    /* Stores `loader` (borrowed, may be null); without one, or unthemed, the
       flat border comes back. */
    void SetThemeHelper(const CThemeApiLoader* loader);

protected:
    void DrawBackground(wxDC& dc, const wxRect& rect) override;
    void DrawBorder(wxDC& dc, const wxRect& rect) override;

private:
    bool Themed() const { return theme_loader_ && theme_loader_->IsAppThemed(); }
    const CThemeApiLoader* theme_loader_ = nullptr;
};

/* The wx form of the pixel transforms: a copy of `bitmap` with `transform`
   (MakeDisabledPixels, MakeGreyPixels or MakeDarkerPixels) applied. */
wxBitmap TransformBitmap(const wxBitmap& bitmap, void (*transform)(std::vector<IconPixel>*));
