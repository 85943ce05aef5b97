/*
 * Draws the application's icons with a wxGraphicsContext into a transparent image. Each shape
 * function works on the 32-unit grid, and LoadIconArt scales the context so the same shapes fill
 * any requested size. LoadIconArt also picks the shapes by icon id and turns the finished image
 * into a bitmap with its hot spot at the centre. AppIconBundle draws the application icon at four
 * sizes for the window icons. The helpers share only the context's pen and brush, which each one
 * sets before it draws.
 */
#include "app/gui/artwork_wx.h"

#include <algorithm>
#include <memory>
#include <numbers>

#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/pen.h>

#include "app/control_host.h"

namespace {

// Every icon is designed on a 32 x 32 grid and scaled to the requested size.
constexpr double kGrid = 32.0;

const wxColour kInk(40, 44, 52);
const wxColour kPaper(250, 250, 246);
const wxColour kGreen(46, 160, 67);
const wxColour kRed(207, 46, 46);
const wxColour kBlue(38, 110, 200);
const wxColour kFolder(236, 180, 60);
const wxColour kSteel(96, 112, 132);

using Gc = wxGraphicsContext;

// A pen of `width` pixels on the 32 grid; a wxPen would round it to whole pixels.
wxGraphicsPen Pen(Gc* gc, const wxColour& colour, double width)
{
    // The pen's width is in grid units and the context's scale multiplies it, so width 1.5 draws 3
    // pixels in a 64-pixel icon.
    return gc->CreatePen(wxGraphicsPenInfo(colour, width));
}

void Circle(Gc* gc, double cx, double cy, double r, const wxColour& fill)
{
    // The outline is the fill darkened to lightness 70, so every circle gets a border of its own
    // colour.
    gc->SetPen(Pen(gc, fill.ChangeLightness(70), 1));
    gc->SetBrush(wxBrush(fill));
    gc->DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);
}

// A page with a folded corner.
void Page(Gc* gc, double x, double y, double w, double h)
{
    wxGraphicsPath path = gc->CreatePath();
    path.MoveToPoint(x, y);
    // The top edge stops 7 units short of the right side, and the line down to (x + w, y + 7) cuts
    // off the corner that the fold below fills.
    path.AddLineToPoint(x + w - 7, y);
    path.AddLineToPoint(x + w, y + 7);
    path.AddLineToPoint(x + w, y + h);
    path.AddLineToPoint(x, y + h);
    path.CloseSubpath();
    gc->SetPen(Pen(gc, kInk, 1.5));
    gc->SetBrush(wxBrush(kPaper));
    gc->DrawPath(path);
    wxGraphicsPath fold = gc->CreatePath();
    fold.MoveToPoint(x + w - 7, y);
    fold.AddLineToPoint(x + w - 7, y + 7);
    fold.AddLineToPoint(x + w, y + 7);
    gc->StrokePath(fold);
    // Text lines run every 4 units from 12 below the top while they stay more than 4 above the
    // bottom. Page(4, 2, 19, 25) draws them at y 14, 18 and 22.
    gc->SetPen(Pen(gc, wxColour(150, 156, 166), 1.5));
    for (double line = y + 12; line < y + h - 4; line += 4)
        gc->StrokeLine(x + 4, line, x + w - 5, line);
}

// A round badge with a plus or a minus.
void Badge(Gc* gc, double cx, double cy, const wxColour& fill, bool plus)
{
    Circle(gc, cx, cy, 7, fill);
    gc->SetPen(Pen(gc, *wxWHITE, 2.5));
    gc->StrokeLine(cx - 4, cy, cx + 4, cy);
    if (plus)
        gc->StrokeLine(cx, cy - 4, cx, cy + 4);
}

void Folder(Gc* gc)
{
    wxGraphicsPath back = gc->CreatePath();
    back.MoveToPoint(2, 8);
    back.AddLineToPoint(11, 8);
    back.AddLineToPoint(14, 11);
    back.AddLineToPoint(27, 11);
    back.AddLineToPoint(27, 26);
    back.AddLineToPoint(2, 26);
    back.CloseSubpath();
    gc->SetPen(Pen(gc, kFolder.ChangeLightness(60), 1.5));
    gc->SetBrush(wxBrush(kFolder.ChangeLightness(85)));
    gc->DrawPath(back);
    gc->SetBrush(wxBrush(kFolder));
    gc->DrawRectangle(2, 14, 25, 12);
}

void Gear(Gc* gc)
{
    gc->SetPen(Pen(gc, kSteel.ChangeLightness(60), 1.5));
    gc->SetBrush(wxBrush(kSteel));
    wxGraphicsPath teeth = gc->CreatePath();
    // Eight 6 x 8 teeth lie 6 to 14 units above the centre, each rotated by i times 45 degrees
    // about (16, 16). The body circle of radius 9.5 drawn afterwards covers their inner ends.
    for (int i = 0; i < 8; ++i) {
        wxGraphicsMatrix m = gc->CreateMatrix();
        m.Translate(16, 16);
        m.Rotate(i * std::numbers::pi / 4);
        wxGraphicsPath tooth = gc->CreatePath();
        tooth.AddRectangle(-3, -14, 6, 8);
        tooth.Transform(m);
        teeth.AddPath(tooth);
    }
    gc->DrawPath(teeth);
    // The body is drawn before the paper-coloured hole, so the hole shows on top of it.
    Circle(gc, 16, 16, 9.5, kSteel);
    Circle(gc, 16, 16, 4, kPaper);
}

void Play(Gc* gc)
{
    Circle(gc, 16, 16, 14, kGreen);
    wxGraphicsPath tri = gc->CreatePath();
    tri.MoveToPoint(12, 9);
    tri.AddLineToPoint(24, 16);
    tri.AddLineToPoint(12, 23);
    tri.CloseSubpath();
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(*wxWHITE_BRUSH);
    gc->FillPath(tri);
}

void Stop(Gc* gc)
{
    Circle(gc, 16, 16, 14, kRed);
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(*wxWHITE_BRUSH);
    gc->DrawRectangle(10.5, 10.5, 11, 11);
}

void Question(Gc* gc)
{
    Circle(gc, 16, 16, 14, kBlue);
    gc->SetPen(Pen(gc, *wxWHITE, 3.2));
    wxGraphicsPath hook = gc->CreatePath();
    // The hook is an arc of radius 5 about (16, 12.5), continued by a straight stroke down to y
    // 19.5. The dot drawn after it sits below, from y 22.
    hook.AddArc(16, 12.5, 5, std::numbers::pi, std::numbers::pi * 2.3, true);
    hook.AddLineToPoint(16, 19.5);
    gc->StrokePath(hook);
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(*wxWHITE_BRUSH);
    gc->DrawEllipse(14.2, 22, 3.6, 3.6);
}

// The application: a page with a red band and a quill across it.
void Application(Gc* gc)
{
    Page(gc, 5, 2, 20, 27);
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(kRed));
    // The band is inset by 0.75 on each side (5.75 to 24.25 on a page from 5 to 25), so it stays
    // inside the page's 1.5-wide outline.
    gc->DrawRectangle(5.75, 19, 18.5, 6);
    wxGraphicsPath quill = gc->CreatePath();
    quill.MoveToPoint(30, 1);
    quill.AddCurveToPoint(22, 4, 16, 12, 13, 22);
    quill.AddCurveToPoint(19, 17, 26, 10, 30, 1);
    quill.CloseSubpath();
    gc->SetPen(Pen(gc, kInk, 1));
    gc->SetBrush(wxBrush(kBlue.ChangeLightness(130)));
    gc->DrawPath(quill);
    gc->SetPen(Pen(gc, kInk, 1.5));
    // The nib stroke continues from the quill's lower point at (13, 22).
    gc->StrokeLine(13, 22, 10.5, 28);
}

}  // namespace

IconArt LoadIconArt(int id, int size)
{
    IconArt art;
    wxImage image(size, size);
    image.InitAlpha();
    // A new wxImage has no alpha, so every pixel is cleared to transparent and only the drawn
    // shapes show.
    std::fill(image.GetAlpha(), image.GetAlpha() + size * size, 0);
    {
        std::unique_ptr<Gc> gc(Gc::Create(image));
        // When no context can be made, the art keeps its default, invalid bitmap.
        if (!gc)
            return art;
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        // The scale maps the 32-unit grid onto the image: a 16-pixel icon uses 0.5 and a 64-pixel
        // icon uses 2.
        gc->Scale(size / kGrid, size / kGrid);
        switch (id) {
        case kIconApp: Application(gc.get()); break;
        case kIconAdd: Page(gc.get(), 4, 2, 19, 25); Badge(gc.get(), 23, 23, kGreen, true); break;
        case kIconAddFolder: Folder(gc.get()); Badge(gc.get(), 23, 23, kGreen, true); break;
        case kIconRemove: Page(gc.get(), 4, 2, 19, 25); Badge(gc.get(), 23, 23, kRed, false); break;
        case kIconSettings: Gear(gc.get()); break;
        case kIconStart: Play(gc.get()); break;
        case kIconStop: Stop(gc.get()); break;
        case kIconAbout: Question(gc.get()); break;
        // An unknown id returns before the image becomes a bitmap, so the bitmap stays invalid.
        default: return art;
        }
    }  // the context writes into the image when it goes
    // Made after the block closes. Converting inside it would copy the image before the context
    // has written into it.
    art.bitmap = wxBitmap(image);
    // The hot spot is the centre, (16, 16) for the default size of 32.
    art.hot_x = size / 2;
    art.hot_y = size / 2;
    return art;
}

wxIconBundle AppIconBundle()
{
    wxIconBundle bundle;
    // Each size is drawn afresh at its own pixel size rather than scaled from another bitmap.
    for (int size : {16, 32, 48, 64}) {
        wxIcon icon;
        icon.CopyFromBitmap(LoadIconArt(kIconApp, size).bitmap);
        bundle.AddIcon(icon);
    }
    return bundle;
}
