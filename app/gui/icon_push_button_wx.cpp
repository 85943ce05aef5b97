/*
 * Draws owner-painted push buttons that keep their own hover, press, focus and check state and
 * repaint themselves from it. Mouse, key and focus handlers change mouse_down_, is_hover_ and
 * check_state_ and then call Refresh. Each paint runs DrawItem, which works out is_pressed_,
 * is_focused_ and is_disabled_ and then calls DrawBackground, DrawBorder, DrawIcon and DrawText in
 * that order, each reading those flags. SetIcon or SetIconHandles sets the images and builds the
 * disabled and second copies through TransformBitmap. The themed subclass replaces the background
 * with the theme loader's native push button and skips the flat border while themed.
 */
#include "app/gui/icon_push_button_wx.h"

#include <cstdlib>
#include <vector>

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include "app/gui/artwork_wx.h"

// ---- CThemeApiLoader --------------------------------------------------------

bool CThemeApiLoader::IsAppThemed() const
{
    // An unset variable and an empty value both leave theming on; any non-empty value, even "0",
    // turns it off.
    const char* off = std::getenv("QUILLCRAFT_NO_THEME");
    return off == nullptr || *off == '\0';
}

bool CThemeApiLoader::DrawThemeBackground(wxWindow* window, wxDC& dc, int state,
                                          const wxRect& rect) const
{
    // A false answer makes CThemedIconPushButton::DrawBackground fall back to the flat drawing.
    if (!window)
        return false;
    // The parent's background first, so the rounded corners of the theme blend in.
    const wxWindow* parent = window->GetParent() ? window->GetParent() : window;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(parent->GetBackgroundColour()));
    dc.DrawRectangle(rect);
    int flags = 0;
    // Maps the loader's states to renderer flags; kNormal and any unknown state draw with no
    // flags. Pressed also sets CURRENT, so the renderer draws it as under the pointer as well.
    switch (state) {
    case kDisabled: flags = wxCONTROL_DISABLED; break;
    case kPressed: flags = wxCONTROL_PRESSED | wxCONTROL_CURRENT; break;
    case kHot: flags = wxCONTROL_CURRENT; break;
    case kDefaulted: flags = wxCONTROL_ISDEFAULT; break;
    default: break;
    }
    // The renderer's result is not checked, so every non-null window gets true.
    wxRendererNative::Get().DrawPushButton(window, dc, rect, flags);
    return true;
}

// ---- pixel copies -------------------------------------------------------------

wxBitmap TransformBitmap(const wxBitmap& bitmap, void (*transform)(std::vector<IconPixel>*))
{
    // An invalid input gives an invalid bitmap. SetIconHandles checks IsOk before it calls here.
    if (!bitmap.IsOk())
        return wxBitmap();
    wxImage image = bitmap.ConvertToImage();
    // wxImage keeps alpha in a separate plane that may be absent. InitAlpha creates it so every
    // pixel gets an alpha value and alpha[i] below can be indexed.
    if (!image.HasAlpha())
        image.InitAlpha();
    // Pixels are packed RGB, three bytes each: a 16x16 icon gives a count of 256 over 768 data
    // bytes. The width is widened to size_t before the multiply.
    const size_t count = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    // The transform edits a flat row-major vector of IconPixel in place. The copy back reads count
    // entries, so the transform must keep the vector's length.
    std::vector<IconPixel> pixels(count);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], alpha[i]};
    transform(&pixels);
    for (size_t i = 0; i < count; ++i) {
        rgb[3 * i] = pixels[i].r;
        rgb[3 * i + 1] = pixels[i].g;
        rgb[3 * i + 2] = pixels[i].b;
        alpha[i] = pixels[i].a;
    }
    // A new bitmap is built from the edited image; the input bitmap is left as it was.
    return wxBitmap(image);
}

// ---- CIconPushButton ----------------------------------------------------------

CIconPushButton::CIconPushButton(wxWindow* parent, wxWindowID id, const wxString& label,
                                 const wxPoint& pos, const wxSize& size, bool is_default,
                                 bool is_checkbox)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS)
{
    SetLabel(label);
    is_default_ = is_default;
    layout_.is_checkbox = is_checkbox;
    // With wxBG_STYLE_PAINT, wx does not erase before a paint; DrawBackground fills the whole
    // client rect itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Fills all three colour pairs from the system before the first paint; no redraw, since
    // nothing is shown yet.
    SetDefaultColors(false);
    Bind(wxEVT_PAINT, &CIconPushButton::OnPaint, this);
    Bind(wxEVT_MOTION, &CIconPushButton::OnMouseMove, this);
    Bind(wxEVT_LEFT_DOWN, &CIconPushButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CIconPushButton::OnLeftDown, this);  // a double click is two clicks
    Bind(wxEVT_LEFT_UP, &CIconPushButton::OnLeftUp, this);
    Bind(wxEVT_LEAVE_WINDOW, &CIconPushButton::OnLeave, this);
    // A lost capture ends a press that never got its button-up; without this handler mouse_down_
    // would stay set.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CIconPushButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_UP, &CIconPushButton::OnKeyUp, this);
    Bind(wxEVT_SET_FOCUS, &CIconPushButton::OnFocus, this);
    // Both gaining and losing focus repaint, because the focus frame and the colours depend on
    // HasFocus.
    Bind(wxEVT_KILL_FOCUS, &CIconPushButton::OnFocus, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CIconPushButton::OnSysColour, this);
}

// If the loaded bitmap is invalid, SetIconHandles drops all images and answers 1.
int CIconPushButton::SetIcon(int icon_id, int second)
{
    const IconArt art = LoadIconArt(icon_id);
    return SetIconHandles(art.bitmap, art.hot_x, art.hot_y, second);
}

int CIconPushButton::SetIconHandles(const wxBitmap& icon, int hot_x, int hot_y, int second)
{
    // All images are cleared first, so a failed call leaves the button with no icon rather than a
    // stale one.
    icon_in_ = icon_out_ = icon_disabled_ = wxBitmap();
    icon_in_size_ = icon_out_size_ = wxSize();
    if (!icon.IsOk()) {
        Refresh();
        return 1;
    }
    icon_in_ = icon;
    // The layout size comes from IconExtent of the hot spots, not from the bitmap's own size.
    icon_in_size_ = wxSize(IconExtent(hot_x), IconExtent(hot_y));
    // The disabled copy is made from the first image only; DrawIcon uses it for a disabled button
    // whichever image is chosen.
    icon_disabled_ = TransformBitmap(icon, MakeDisabledPixels);
    if (second == kGreyCopy) {
        icon_out_ = TransformBitmap(icon, MakeGreyPixels);
        icon_out_size_ = icon_in_size_;
    } else if (second == kDarkerCopy) {
        icon_out_ = TransformBitmap(icon, MakeDarkerPixels);
        icon_out_size_ = icon_in_size_;
    } else if (second != kNone) {
        const IconArt art = LoadIconArt(second);
        icon_out_ = art.bitmap;
        icon_out_size_ = wxSize(IconExtent(art.hot_x), IconExtent(art.hot_y));
    }
    Refresh();
    return 0;
}

// Values from 0 to kAlignNone are accepted. Outside that range the layout stays as it is and 4 is
// returned.
int CIconPushButton::SetAlign(int align, bool redraw)
{
    if (align < 0 || align > kAlignNone)
        return 4;
    layout_.align = align;
    if (redraw)
        Refresh();
    return 0;
}

int CIconPushButton::SetDrawBorder(bool on, bool redraw)
{
    draw_border_ = on;
    if (redraw)
        Refresh();
    return 0;
}

// Outside check-box mode the call changes nothing and still answers 0. Any non-zero state folds to
// 1, so GetCheck gives only 0 or 1.
int CIconPushButton::SetCheck(int state, bool redraw)
{
    if (layout_.is_checkbox) {
        check_state_ = state != 0 ? 1 : 0;
        if (redraw)
            Refresh();
    }
    return 0;
}

void CIconPushButton::SetDefaultColors(bool redraw)
{
    // The same face and text colours go to all three states (in, out, focus), so by default the
    // fill and text do not change with hover or focus.
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    for (auto& pair : colors_) {
        pair[0] = face;
        pair[1] = text;
    }
    if (redraw)
        Refresh();
}

// Width is the label plus the icon plus four horizontal margins; height is the taller of the two
// plus two vertical margins. For a 40x13 label, a 16x16 icon and margins of 4 and 3: 40+16+16 = 72
// by 16+6 = 22.
wxSize CIconPushButton::DoGetBestSize() const
{
    const wxSize text = GetTextExtent(GetLabel());
    return wxSize(text.x + icon_in_size_.x + 4 * layout_.image_margin_x,
                  std::max(text.y, icon_in_size_.y) + 2 * layout_.image_margin_y);
}

// Disabling moves the focus away, ends any hover and capture, and forgets a press in progress.
// OnLeftUp needs mouse_down_, so a later release cannot click.
void CIconPushButton::DoEnable(bool enable)
{
    if (!enable) {
        if (HasFocus())
            Navigate();  // the focus goes on to the next control
        EndHover();
        if (HasCapture())
            ReleaseMouse();
        mouse_down_ = false;
    }
    wxControl::DoEnable(enable);
    Refresh();
}

// Hover or press picks the "in" colours; otherwise focus picks the focus colours, and "out" is the
// rest.
int CIconPushButton::ColorStateNow() const
{
    if (is_hover_ || is_pressed_)
        return kIn;
    return is_focused_ ? kFocus : kOut;
}

// Clears the hover only for a flat button, and repaints only when the flag actually changes.
void CIconPushButton::EndHover()
{
    if (is_flat_ && is_hover_) {
        is_hover_ = false;
        Refresh();
    }
}

// In check-box mode the state toggles before the event is sent, so a handler reading GetCheck sees
// the new state. The wxEVT_BUTTON runs this window's handlers and then climbs to the parent, as
// command events do.
void CIconPushButton::Click()
{
    if (layout_.is_checkbox) {
        check_state_ = check_state_ ? 0 : 1;
        Refresh();
    }
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

void CIconPushButton::DrawItem(wxDC& dc)
{
    // A press shows as pressed only while the pointer is still over the button; dragging out with
    // the button held pops it back up. In check-box mode a checked button also shows as pressed.
    const bool held = mouse_down_ && is_hover_;
    is_pressed_ = layout_.is_checkbox ? (held || check_state_ != 0) : held;
    is_focused_ = HasFocus();
    is_disabled_ = !IsEnabled();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

    const wxRect rect = GetClientRect();
    DrawBackground(dc, rect);
    DrawBorder(dc, rect);
    const wxString caption_text = GetLabel();
    // The caption box starts as the whole client rect with exclusive right and bottom edges
    // (GetRight is inclusive, hence +1). DrawIcon narrows it to the space the icon leaves.
    ButtonRect caption{rect.x, rect.y, rect.GetRight() + 1, rect.GetBottom() + 1};
    if (icon_in_.IsOk())
        DrawIcon(dc, !caption_text.empty(), rect, &caption);
    if (!caption_text.empty())
        DrawText(dc, caption_text, caption);
}

void CIconPushButton::DrawBackground(wxDC& dc, const wxRect& rect)
{
    wxRect fill = rect;
    // A focused or default non-flat button gets a one-pixel black frame, and its fill shrinks by
    // one pixel on each side.
    if (!is_flat_ && (is_focused_ || is_default_)) {
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(fill);
        fill.Deflate(1);
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colors_[ColorStateNow()][0]));
    dc.DrawRectangle(fill);
}

void CIconPushButton::DrawBorder(wxDC& dc, const wxRect& rect)
{
    // Nothing is drawn at rest. Hover gives a raised edge (light top-left, shadow bottom-right),
    // and pressing swaps the colours for a sunken edge.
    if (!draw_border_ || !(is_pressed_ || is_hover_))
        return;
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour& top_left = is_pressed_ ? shadow : light;
    const wxColour& bottom_right = is_pressed_ ? light : shadow;
    const int l = rect.x, t = rect.y, r = rect.GetRight(), b = rect.GetBottom();
    dc.SetPen(wxPen(top_left));
    dc.DrawLine(l, t, r, t);
    dc.DrawLine(l, t, l, b);
    dc.SetPen(wxPen(bottom_right));
    // wx lines stop short of their end point, so the bottom line runs to r + 1 to cover the
    // bottom-right corner pixel.
    dc.DrawLine(l, b, r + 1, b);
    dc.DrawLine(r, t, r, b);
}

void CIconPushButton::DrawIcon(wxDC& dc, bool has_caption, const wxRect& item, ButtonRect* caption)
{
    // A check box shows its first image only when checked or held; a plain button also shows it on
    // hover. With no valid second image, the first image is used in every state.
    const bool use_in = layout_.is_checkbox ? is_pressed_ : (is_pressed_ || is_hover_);
    const bool out = !use_in && icon_out_.IsOk();
    const wxBitmap& chosen = out ? icon_out_ : icon_in_;
    const wxSize size = out ? icon_out_size_ : icon_in_size_;
    const ButtonRect whole{item.x, item.y, item.GetRight() + 1, item.GetBottom() + 1};
    // PlaceImage positions the chosen image's size inside the whole rect by the layout, also gets
    // the pressed state, and returns the caption area left over.
    const ImagePlace place = PlaceImage(layout_, whole, size.x, size.y, has_caption, is_pressed_);
    *caption = place.caption;
    // A disabled button draws the stored grey copy; ConvertToDisabled of the chosen image is used
    // only when that copy is invalid.
    if (is_disabled_)
        dc.DrawBitmap(icon_disabled_.IsOk() ? icon_disabled_ : chosen.ConvertToDisabled(),
                      place.x, place.y, true);
    else
        dc.DrawBitmap(chosen, place.x, place.y, true);
}

void CIconPushButton::DrawText(wxDC& dc, const wxString& text, const ButtonRect& caption)
{
    ButtonRect box = caption;
    // A pressed plain button shifts its text box by the layout's press offsets; a check box keeps
    // its text where it is.
    if (is_pressed_ && !layout_.is_checkbox) {
        box.left += layout_.pressed_offset_x;
        box.right += layout_.pressed_offset_x;
        box.top += layout_.pressed_offset_y;
        box.bottom += layout_.pressed_offset_y;
    }
    dc.SetFont(GetFont());
    // Word breaks: words go on a line while they fit the caption's width.
    wxArrayString lines;
    wxString line;
    // Splits on single spaces with no escape character. A word wider than the box goes on its own
    // line unbroken. Example: "Start Converting" in a 70-pixel box where the whole text measures
    // 95 gives "Start" and "Converting".
    for (const wxString& word : wxSplit(text, ' ', '\0')) {
        const wxString longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && dc.GetTextExtent(longer).x > box.Width()) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
    }
    // The last line is always added, so empty text still gives one empty line.
    lines.push_back(line);
    const int line_height = dc.GetCharHeight();
    const int total = line_height * static_cast<int>(lines.size());
    // The lines are centred as a block vertically, and each is centred horizontally. A 30-pixel
    // box with two 13-pixel lines starts y 2 pixels down.
    int y = box.top + (box.Height() - total) / 2;
    for (const wxString& one : lines) {
        const int x = box.left + (box.Width() - dc.GetTextExtent(one).x) / 2;
        // Disabled text is drawn embossed: highlight colour one pixel down-right, then shadow
        // colour on top.
        if (is_disabled_) {
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
            dc.DrawText(one, x + 1, y + 1);
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
            dc.DrawText(one, x, y);
        } else {
            dc.SetTextForeground(colors_[ColorStateNow()][1]);
            dc.DrawText(one, x, y);
        }
        y += line_height;
    }
}

void CIconPushButton::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    DrawItem(dc);
}

void CIconPushButton::OnMouseMove(wxMouseEvent& event)
{
    // Skipped so other handlers still receive the motion.
    event.Skip();
    if (!is_flat_ || !IsEnabled())
        return;
    // A press that began elsewhere and moved in does not start the hover.
    if (event.LeftIsDown() && !is_hover_ && !mouse_down_)
        return;
    // Hover needs the pointer inside and either tracking while inactive or an active top-level
    // window. A top-level parent that is not a wxTopLevelWindow counts as inactive.
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
    const bool reference = track_when_inactive_ || (top && top->IsActive());
    if (GetClientRect().Contains(event.GetPosition()) && reference) {
        if (!is_hover_) {
            is_hover_ = true;
            Refresh();
        }
    } else {
        EndHover();
    }
}

void CIconPushButton::OnLeftDown(wxMouseEvent&)
{
    if (!IsEnabled())
        return;
    // Takes the focus and captures the mouse so the matching button-up arrives here even when
    // released outside. The HasCapture check avoids a second, nested capture.
    SetFocus();
    mouse_down_ = true;
    is_hover_ = true;
    if (!HasCapture())
        CaptureMouse();
    Refresh();
}

void CIconPushButton::OnLeftUp(wxMouseEvent& event)
{
    // Only a press that began on this button can click.
    if (!mouse_down_)
        return;
    mouse_down_ = false;
    if (HasCapture())
        ReleaseMouse();
    // A release inside clicks; outside, the press is cancelled and the hover ends. Click comes
    // last, so the state is already reset when its handlers run.
    const bool inside = GetClientRect().Contains(event.GetPosition());
    if (!inside)
        EndHover();
    Refresh();
    if (inside)
        Click();
}

void CIconPushButton::OnLeave(wxMouseEvent& event)
{
    event.Skip();
    // During a press, leaving does not end the hover; the captured motion events decide that.
    if (!mouse_down_)
        EndHover();
}

void CIconPushButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The press is dropped without a click.
    mouse_down_ = false;
    EndHover();
}

void CIconPushButton::OnKeyUp(wxKeyEvent& event)
{
    // Space clicks on key release; every other key is skipped on to other handlers.
    if (event.GetKeyCode() == WXK_SPACE && IsEnabled())
        Click();
    else
        event.Skip();
}

void CIconPushButton::OnFocus(wxFocusEvent& event)
{
    event.Skip();
    // Losing the focus also ends a hover.
    if (event.GetEventType() == wxEVT_KILL_FOCUS)
        EndHover();
    Refresh();
}

void CIconPushButton::OnSysColour(wxSysColourChangedEvent& event)
{
    event.Skip();
    // The system colours changed: all colour pairs are reloaded and the button redraws.
    SetDefaultColors(true);
}

// ---- CThemedIconPushButton ----------------------------------------------------

CThemedIconPushButton::CThemedIconPushButton(wxWindow* parent, wxWindowID id,
                                             const wxString& label, const wxPoint& pos,
                                             const wxSize& size, bool is_default)
    : CIconPushButton(parent, id, label, pos, size, is_default)
{
    // Starts without a border; only SetThemeHelper brings it back, when it finds no theme.
    draw_border_ = false;
}

void CThemedIconPushButton::SetThemeHelper(const CThemeApiLoader* loader)
{
    theme_loader_ = loader;
    // The theme is checked only here for the border; the background checks Themed() again on every
    // paint.
    if (!Themed())
        draw_border_ = true;
}

void CThemedIconPushButton::DrawBackground(wxDC& dc, const wxRect& rect)
{
    // Priority is disabled, pressed, hot, default, then normal, so a pressed default button draws
    // as pressed.
    if (Themed()) {
        int state = CThemeApiLoader::kNormal;
        if (is_disabled_)
            state = CThemeApiLoader::kDisabled;
        else if (is_pressed_)
            state = CThemeApiLoader::kPressed;
        else if (is_hover_)
            state = CThemeApiLoader::kHot;
        else if (is_default_)
            state = CThemeApiLoader::kDefaulted;
        // If the loader cannot draw, the flat background below is drawn instead.
        if (theme_loader_->DrawThemeBackground(this, dc, state, rect))
            return;
    }
    CIconPushButton::DrawBackground(dc, rect);
}

void CThemedIconPushButton::DrawBorder(wxDC& dc, const wxRect& rect)
{
    // A themed button gets its edges from the theme, so the flat border is skipped.
    if (!Themed())
        CIconPushButton::DrawBorder(dc, rect);
}
