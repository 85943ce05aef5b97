/*
 * Builds the modal settings sheet: four pages (security, document info, page layout, text
 * watermark), each a panel that fills its controls from one part of a SettingsSheetModel and
 * copies them back in Store. The sheet owns the model and records which pages the user has
 * displayed. On OK it stores only those pages, then asks the model to Confirm; a failed Confirm
 * warns but still closes with OK. Pages also call Store on their own when a checkbox or choice
 * changes, so the model's enable rules judge the controls' current state. ShowSettingsSheet runs
 * the sheet modally, reading the profile first when no settings are passed, while
 * CreateSettingsSheet returns it unshown.
 */
#include "app/gui/settings_sheet_wx.h"

#include <memory>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/propdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/settings_pages.h"

namespace {

// Control ids grouped by the page that uses them.
enum PageControlId : int {
    // "PDF Security"
    kIdEncrypt = 1017, kIdUserPass = 1018, kIdOwnerPass = 1019, kIdLevel40 = 1020,
    kIdLevel128 = 1021, kIdNoPrint = 1022, kIdNoChange = 1023, kIdNoCopy = 1024, kIdNoAdd = 1028,
    // "PDF Info"
    kIdTitle = 1013, kIdSubject = 1014, kIdAuthor = 1015, kIdKeywords = 1016, kIdCreator = 1017,
    kIdProducer = 1020,
    // "Page"
    kIdPageSize = 1021, kIdRotation = 1024, kIdXRes = 1026, kIdYRes = 1027, kIdXOff = 1041,
    kIdYOff = 1042,
    // "Text Watermark"
    kIdUse = 1031, kIdText = 1032, kIdSize = 1033, kIdPosition = 1034, kIdRotate = 1035,
    kIdColor = 1036, kIdOffX = 1037, kIdOffY = 1038, kIdSwatch = 1039, kIdBackground = 1050,
};

// Edit contents as UTF-8, the form the model's strings hold; FromUtf8 below is the reverse when
// filling the edits.
std::string Utf8(const wxTextCtrl* edit)
{
    return edit->GetValue().utf8_string();
}

wxString FromUtf8(const std::string& s)
{
    return wxString::FromUTF8(s);
}

// Turns a C array of item captions into the list a wxChoice is built with; count must not exceed
// the array's length.
wxArrayString Items(const char* const* items, int count)
{
    wxArrayString out;
    for (int i = 0; i < count; ++i)
        out.Add(items[i]);
    return out;
}

// Every edit on the sheet is made here, so all share the kEditLimit length cap; style passes
// through, e.g. wxTE_PASSWORD or wxTE_RIGHT.
wxTextCtrl* NewEdit(wxWindow* parent, int id, long style = 0)
{
    auto* edit = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
    edit->SetMaxLength(kEditLimit);
    return edit;
}

// What the two offset edits' key filter sees of a key.
OffsetKey ClassifyKey(int code)
{
    // Maps a key-down code onto the classes OffsetKeyPasses decides on: '7' gives Digit, numpad 7
    // gives NumpadDigit, WXK_NUMPAD_SUBTRACT and WXK_SUBTRACT both give NumpadMinus, and the plain
    // '-' code gives Minus.
    if (code == WXK_BACK)
        return OffsetKey::Backspace;
    if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE)
        return OffsetKey::Delete;
    if (code >= '0' && code <= '9')
        return OffsetKey::Digit;
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9)
        return OffsetKey::NumpadDigit;
    if (code == WXK_NUMPAD_SUBTRACT || code == WXK_SUBTRACT)
        return OffsetKey::NumpadMinus;
    if (code == '-')
        return OffsetKey::Minus;
    return OffsetKey::Other;
}

// Every page moves its controls to its model on OK; only then does the model write.
class SheetPage : public wxPanel {
public:
    explicit SheetPage(wxWindow* parent) : wxPanel(parent) {}
    // Copies the page's controls into its part of the model; the sheet calls it on OK for pages
    // that were shown, and pages call it themselves before consulting an enable rule.
    virtual void Store() = 0;
};

class SecurityPage : public SheetPage {
public:
    SecurityPage(wxWindow* parent, SecurityPageModel* model) : SheetPage(parent), model_(model)
    {
        encrypt_ = new wxCheckBox(this, kIdEncrypt, "Encrypt PDF");
        // The encrypt checkbox is the frame's label, so it sits in the box border; the frame's
        // contents are created as children of the static box.
        auto* frame = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, encrypt_), wxVERTICAL);
        wxWindow* box = frame->GetStaticBox();
        user_label_ = new wxStaticText(box, wxID_ANY,
                                       "Password Required to Open Password (user password):");
        upass_ = NewEdit(box, kIdUserPass, wxTE_PASSWORD);
        owner_label_ = new wxStaticText(
            box, wxID_ANY, "Password Required to Change Permissions (owner password):");
        opass_ = NewEdit(box, kIdOwnerPass, wxTE_PASSWORD);
        frame->Add(user_label_, 0, wxLEFT | wxRIGHT | wxTOP, 6);
        frame->Add(upass_, 0, wxEXPAND | wxALL, 6);
        frame->Add(owner_label_, 0, wxLEFT | wxRIGHT, 6);
        frame->Add(opass_, 0, wxEXPAND | wxALL, 6);

        auto* level = new wxStaticBoxSizer(wxHORIZONTAL, box, "Encryption Level");
        // wxRB_GROUP starts a new radio group, so the two level buttons are exclusive only with
        // each other.
        level40_ = new wxRadioButton(level->GetStaticBox(), kIdLevel40, "40-bit RC4",
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
        level128_ = new wxRadioButton(level->GetStaticBox(), kIdLevel128, "128-bit RC4");
        level->Add(level40_, 1, wxALL, 6);
        level->Add(level128_, 1, wxALL, 6);
        frame->Add(level, 0, wxEXPAND | wxALL, 6);

        auto* permission = new wxStaticBoxSizer(wxVERTICAL, box, "Permission");
        wxWindow* pbox = permission->GetStaticBox();
        noprint_ = new wxCheckBox(pbox, kIdNoPrint, "No Printing");
        nochange_ = new wxCheckBox(pbox, kIdNoChange, "No Changing the Document");
        nocopy_ = new wxCheckBox(pbox, kIdNoCopy, "No Content Copying or Extraction");
        noadd_ = new wxCheckBox(pbox, kIdNoAdd, "No Adding or Changing Form Fields");
        for (wxCheckBox* check : {noprint_, nochange_, nocopy_, noadd_})
            permission->Add(check, 0, wxALL, 4);
        frame->Add(permission, 0, wxEXPAND | wxALL, 6);

        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(frame, 1, wxEXPAND | wxALL, 8);
        SetSizer(top);

        // Below, any level_index other than 0 selects the 128-bit button.
        encrypt_->SetValue(model_->encrypt);
        upass_->SetValue(FromUtf8(model_->upass));
        opass_->SetValue(FromUtf8(model_->opass));
        (model_->level_index == 0 ? level40_ : level128_)->SetValue(true);
        noprint_->SetValue(model_->noprint);
        nochange_->SetValue(model_->nochange);
        nocopy_->SetValue(model_->nocopy);
        noadd_->SetValue(model_->noadd);
        encrypt_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnEncryptClicked(); });
        // Run once at build time so the details start enabled or disabled according to the loaded
        // model.
        OnEncryptClicked();
    }

    void Store() override
    {
        model_->encrypt = encrypt_->GetValue();
        // Only two levels exist: index 0 for 40-bit, 1 for 128-bit.
        model_->level_index = level40_->GetValue() ? 0 : 1;
        model_->noprint = noprint_->GetValue();
        model_->nochange = nochange_->GetValue();
        model_->nocopy = nocopy_->GetValue();
        model_->noadd = noadd_->GetValue();
        model_->upass = Utf8(upass_);
        model_->opass = Utf8(opass_);
    }

private:
    void OnEncryptClicked()
    {
        // Store first so DetailsEnabled sees the checkbox's new state rather than the loaded one;
        // this also writes every other control into the model.
        Store();
        const bool on = model_->DetailsEnabled();
        // The encrypt checkbox is not in the list, so it stays usable to switch the details back
        // on.
        for (wxWindow* w : std::initializer_list<wxWindow*>{
                 level40_, level128_, upass_, opass_, user_label_, owner_label_, noprint_,
                 nocopy_, nochange_, noadd_})
            w->Enable(on);
    }

    SecurityPageModel* model_;
    wxCheckBox* encrypt_;
    wxStaticText* user_label_;
    wxStaticText* owner_label_;
    wxTextCtrl* upass_;
    wxTextCtrl* opass_;
    wxRadioButton* level40_;
    wxRadioButton* level128_;
    wxCheckBox* noprint_;
    wxCheckBox* nochange_;
    wxCheckBox* nocopy_;
    wxCheckBox* noadd_;
};

class InfoPage : public SheetPage {
public:
    InfoPage(wxWindow* parent, InfoPageModel* model) : SheetPage(parent), model_(model)
    {
        auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, "PDF Information");
        wxWindow* box = frame->GetStaticBox();
        // Two columns, label and edit; column 1 grows so the edits take the spare width.
        auto* grid = new wxFlexGridSizer(2, 8, 8);
        grid->AddGrowableCol(1);
        // Each row ties a caption, control id, model string and the member that will hold the
        // edit, so one loop builds and fills all six; Store reads the same members back.
        struct Row {
            const char* label;
            int id;
            std::string* value;
            wxTextCtrl** edit;
        } rows[] = {
            {"Title:", kIdTitle, &model_->title, &title_},
            {"Subject:", kIdSubject, &model_->subject, &subject_},
            {"Author:", kIdAuthor, &model_->author, &author_},
            {"Keywords:", kIdKeywords, &model_->keywords, &keywords_},
            {"Creator:", kIdCreator, &model_->creator, &creator_},
            {"Producer:", kIdProducer, &model_->producer, &producer_},
        };
        for (const Row& row : rows) {
            grid->Add(new wxStaticText(box, wxID_ANY, row.label), 0, wxALIGN_CENTER_VERTICAL);
            *row.edit = NewEdit(box, row.id);
            (*row.edit)->SetValue(FromUtf8(*row.value));
            grid->Add(*row.edit, 1, wxEXPAND);
        }
        frame->Add(grid, 0, wxEXPAND | wxALL, 8);
        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(frame, 1, wxEXPAND | wxALL, 8);
        SetSizer(top);
    }

    void Store() override
    {
        model_->title = Utf8(title_);
        model_->subject = Utf8(subject_);
        model_->author = Utf8(author_);
        model_->keywords = Utf8(keywords_);
        model_->creator = Utf8(creator_);
        model_->producer = Utf8(producer_);
    }

private:
    InfoPageModel* model_;
    wxTextCtrl* title_ = nullptr;
    wxTextCtrl* subject_ = nullptr;
    wxTextCtrl* author_ = nullptr;
    wxTextCtrl* keywords_ = nullptr;
    wxTextCtrl* creator_ = nullptr;
    wxTextCtrl* producer_ = nullptr;
};

class PaperPage : public SheetPage {
public:
    PaperPage(wxWindow* parent, PaperPageModel* model) : SheetPage(parent), model_(model)
    {
        auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, "Page");
        wxWindow* box = frame->GetStaticBox();
        // Four columns hold two label/control pairs per row, size with orientation and then X with
        // Y offset; columns 1 and 3 grow.
        auto* grid = new wxFlexGridSizer(4, 8, 8);
        grid->AddGrowableCol(1);
        grid->AddGrowableCol(3);
        auto label = [&](const char* text) {
            grid->Add(new wxStaticText(box, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
        };
        size_ = new wxChoice(box, kIdPageSize, wxDefaultPosition, wxDefaultSize,
                             Items(kPageSizeItems, kPageSizeItemCount));
        rotation_ = new wxChoice(box, kIdRotation, wxDefaultPosition, wxDefaultSize,
                                 Items(kRotationItems, kRotationItemCount));
        xoff_ = NewEdit(box, kIdXOff, wxTE_RIGHT);
        yoff_ = NewEdit(box, kIdYOff, wxTE_RIGHT);
        label("Page Size:");
        grid->Add(size_, 1, wxEXPAND);
        label("Page Orientation:");
        grid->Add(rotation_, 1, wxEXPAND);
        label("X-Off:");
        grid->Add(xoff_, 1, wxEXPAND);
        label("Y-Off:");
        grid->Add(yoff_, 1, wxEXPAND);
        frame->Add(grid, 0, wxEXPAND | wxALL, 8);

        auto* dpi = new wxStaticBoxSizer(wxHORIZONTAL, box, "Image Resolution (Dpi):");
        wxWindow* dbox = dpi->GetStaticBox();
        xres_ = new wxChoice(dbox, kIdXRes, wxDefaultPosition, wxDefaultSize,
                             Items(kResolutionItems, kResolutionItemCount));
        yres_ = new wxChoice(dbox, kIdYRes, wxDefaultPosition, wxDefaultSize,
                             Items(kResolutionItems, kResolutionItemCount));
        dpi->Add(new wxStaticText(dbox, wxID_ANY, "X Resolution:"), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 6);
        dpi->Add(xres_, 1, wxALL, 6);
        dpi->Add(new wxStaticText(dbox, wxID_ANY, "Y Resolution:"), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 6);
        dpi->Add(yres_, 1, wxALL, 6);
        frame->Add(dpi, 0, wxEXPAND | wxALL, 8);

        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(frame, 1, wxEXPAND | wxALL, 8);
        SetSizer(top);

        // The model keeps list positions, not values; each index selects in the item array its
        // choice was built from.
        rotation_->SetSelection(model_->rotation_index);
        size_->SetSelection(model_->pagesize_index);
        xres_->SetSelection(model_->xres_index);
        yres_->SetSelection(model_->yres_index);
        xoff_->SetValue(FromUtf8(model_->xoff_text));
        yoff_->SetValue(FromUtf8(model_->yoff_text));
        // Both offset edits share one key filter.
        for (wxTextCtrl* edit : {xoff_, yoff_})
            edit->Bind(wxEVT_KEY_DOWN, &PaperPage::OnOffsetKey, this);
        size_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnPageSizeChange(); });
        // Applied once so the offsets start enabled according to the loaded page size.
        OnPageSizeChange();
    }

    void Store() override
    {
        // GetSelection gives wxNOT_FOUND (-1) when nothing is selected, and that is stored as it
        // is.
        model_->pagesize_index = size_->GetSelection();
        model_->rotation_index = rotation_->GetSelection();
        model_->xres_index = xres_->GetSelection();
        model_->yres_index = yres_->GetSelection();
        model_->xoff_text = Utf8(xoff_);
        model_->yoff_text = Utf8(yoff_);
    }

private:
    void OnPageSizeChange()
    {
        // Store first so OffsetsEnabled judges the page size just chosen.
        Store();
        xoff_->Enable(model_->OffsetsEnabled());
        yoff_->Enable(model_->OffsetsEnabled());
    }

    // A key that does not pass is swallowed: not skipping a key-down keeps it
    // from the edit.
    void OnOffsetKey(wxKeyEvent& event)
    {
        // OffsetKeyPasses decides from the key's class and the Shift state; Skip passes the key on
        // to the edit.
        if (OffsetKeyPasses(ClassifyKey(event.GetKeyCode()), event.ShiftDown()))
            event.Skip();
    }

    PaperPageModel* model_;
    wxChoice* size_;
    wxChoice* rotation_;
    wxChoice* xres_;
    wxChoice* yres_;
    wxTextCtrl* xoff_;
    wxTextCtrl* yoff_;
};

// The colour swatch: a black frame, filled with the colour while the watermark is on.
class Swatch : public wxWindow {
public:
    // Sized at 40 by 12 dialog units converted with the parent's font, so it scales with the text;
    // SetMinSize keeps the sizer from shrinking it.
    Swatch(wxWindow* parent, const WatermarkPageModel* model)
        : wxWindow(parent, kIdSwatch, wxDefaultPosition,
                   parent->ConvertDialogToPixels(wxSize(40, 12))),
          model_(model)
    {
        SetMinSize(GetSize());
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            const wxSize size = GetClientSize();
            // Cleared with the parent's background so the area around the frame matches the
            // surrounding box.
            dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
            dc.Clear();
            dc.SetPen(*wxBLACK_PEN);
            // The model decides the fill: when its rule says off, only the black frame is drawn.
            if (model_->ControlsEnabled()) {
                wxColour colour;
                // The colour is kept in the packed form wxColour::GetRGB gives, which OnColor
                // stores, so SetRGB unpacks it back.
                colour.SetRGB(static_cast<wxUint32>(model_->color));
                dc.SetBrush(wxBrush(colour));
            } else {
                dc.SetBrush(*wxTRANSPARENT_BRUSH);
            }
            dc.DrawRectangle(0, 0, size.x, size.y);
        });
    }

private:
    const WatermarkPageModel* model_;
};

class WatermarkPage : public SheetPage {
public:
    WatermarkPage(wxWindow* parent, WatermarkPageModel* model) : SheetPage(parent), model_(model)
    {
        use_ = new wxCheckBox(this, kIdUse, "Text Watermark");
        // As on the security page, the checkbox is the frame's label and the controls live inside
        // the static box.
        auto* frame = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, use_), wxVERTICAL);
        wxWindow* box = frame->GetStaticBox();
        // Two columns, label and control; column 1 grows, though only the text and position
        // controls expand into it.
        auto* grid = new wxFlexGridSizer(2, 8, 8);
        grid->AddGrowableCol(1);
        auto label = [&](const char* text) {
            grid->Add(new wxStaticText(box, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
        };
        text_ = NewEdit(box, kIdText);
        size_ = NewEdit(box, kIdSize);
        swatch_ = new Swatch(box, model_);
        color_ = new wxButton(box, kIdColor, "Color");
        position_ = new wxChoice(box, kIdPosition, wxDefaultPosition, wxDefaultSize,
                                 Items(kPositionItems, kPositionItemCount));
        rotate_ = NewEdit(box, kIdRotate);
        offx_ = NewEdit(box, kIdOffX);
        offy_ = NewEdit(box, kIdOffY);
        background_ = new wxCheckBox(box, kIdBackground, "Background");

        label("Text");
        grid->Add(text_, 1, wxEXPAND);
        label("Size");
        grid->Add(size_, 0);
        label("Color");
        auto* colour_row = new wxBoxSizer(wxHORIZONTAL);
        colour_row->Add(swatch_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        colour_row->Add(color_, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(colour_row, 0);
        label("Position");
        grid->Add(position_, 1, wxEXPAND);
        label("Rotate");
        grid->Add(rotate_, 0);
        label("Off X");
        grid->Add(offx_, 0);
        label("Off Y");
        grid->Add(offy_, 0);
        // An empty cell keeps the Background checkbox in the control column.
        grid->AddSpacer(0);
        grid->Add(background_, 0);
        frame->Add(grid, 0, wxEXPAND | wxALL, 8);

        auto* top = new wxBoxSizer(wxVERTICAL);
        top->Add(frame, 1, wxEXPAND | wxALL, 8);
        SetSizer(top);

        text_->SetValue(FromUtf8(model_->text));
        size_->SetValue(FromUtf8(model_->size_text));
        position_->SetSelection(model_->position_index);
        background_->SetValue(model_->background);
        rotate_->SetValue(FromUtf8(model_->rotate_text));
        offx_->SetValue(FromUtf8(model_->offx_text));
        offy_->SetValue(FromUtf8(model_->offy_text));
        use_->SetValue(model_->use);
        use_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnWatermarkClicked(); });
        color_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnColor(); });
        // Applied once so the controls and the swatch start in the state the loaded use flag
        // gives.
        OnWatermarkClicked();
    }

    void Store() override
    {
        model_->use = use_->GetValue();
        model_->text = Utf8(text_);
        model_->size_text = Utf8(size_);
        model_->position_index = position_->GetSelection();
        model_->rotate_text = Utf8(rotate_);
        model_->offx_text = Utf8(offx_);
        model_->offy_text = Utf8(offy_);
        model_->background = background_->GetValue();
    }

private:
    void OnWatermarkClicked()
    {
        // Store first so ControlsEnabled sees the checkbox's new state; the swatch repaints
        // because its fill follows the same rule.
        Store();
        const bool on = model_->ControlsEnabled();
        for (wxWindow* w : std::initializer_list<wxWindow*>{text_, size_, color_, position_,
                                                            rotate_, offx_, offy_, background_})
            w->Enable(on);
        swatch_->Refresh();
    }

    // The full colour dialog with its custom part, nothing preset.
    void OnColor()
    {
        // Store first so CanChooseColor judges the current controls; when it refuses, no dialog
        // opens.
        Store();
        if (!model_->CanChooseColor())
            return;
        wxColourData data;
        data.SetChooseFull(true);
        wxColourDialog dialog(this, &data);
        // Cancel leaves the model's colour unchanged; the swatch is repainted either way.
        if (dialog.ShowModal() == wxID_OK)
            model_->ChooseColor(static_cast<int32_t>(dialog.GetColourData().GetColour().GetRGB()));
        swatch_->Refresh();
    }

    WatermarkPageModel* model_;
    wxCheckBox* use_;
    wxTextCtrl* text_;
    wxTextCtrl* size_;
    Swatch* swatch_;
    wxButton* color_;
    wxChoice* position_;
    wxTextCtrl* rotate_;
    wxTextCtrl* offx_;
    wxTextCtrl* offy_;
    wxCheckBox* background_;
};

class SettingsSheet : public wxPropertySheetDialog {
public:
    // owned_ is declared before model_, so it is initialised first and model_ can take its
    // pointer; each page keeps a pointer into this model.
    SettingsSheet(wxWindow* parent, std::unique_ptr<SettingsSheetModel> model, int first_page)
        : owned_(std::move(model)), model_(owned_.get())
    {
        // Create makes the window, which must happen before GetBookCtrl gives a book to parent the
        // pages.
        Create(parent, wxID_ANY, "Settings");
        wxBookCtrlBase* book = GetBookCtrl();
        pages_[kPageSecurity] = new SecurityPage(book, &model_->security);
        pages_[kPageInfo] = new InfoPage(book, &model_->info);
        pages_[kPagePaper] = new PaperPage(book, &model_->paper);
        pages_[kPageWatermark] = new WatermarkPage(book, &model_->watermark);
        for (int i = 0; i < kPageCount; ++i)
            book->AddPage(pages_[i], kPageCaptions[i]);
        // Adding the first page already makes it current, so only indices 1 to kPageCount-1 change
        // the selection; any other value leaves page 0 showing.
        if (first_page > 0 && first_page < kPageCount)
            book->SetSelection(first_page);

        // No Apply or Help button: OK and Cancel at the right end of the row.
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        auto* ok = new wxButton(this, wxID_OK, "OK");
        buttons->Add(ok, 0, wxRIGHT, 6);
        buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
        GetInnerSizer()->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
        // Bound on the button itself and never skipped, so this handler takes the place of the
        // dialog's default OK processing and ends the dialog itself.
        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
        LayoutDialog();

        // The pages exist from the start; what counts is which the user has seen.
        model_->MarkShown(book->GetSelection());
        // Skip lets the book carry on with its own handling of the page change.
        book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
            model_->MarkShown(event.GetSelection());
            event.Skip();
        });
    }

private:
    void OnOk()
    {
        // Pages the user never opened are not stored, so their part of the model keeps the values
        // it was built with.
        for (int i = 0; i < kPageCount; ++i)
            if (model_->WasShown(i))
                pages_[i]->Store();
        // A failed Confirm only warns; the sheet still closes with wxID_OK.
        if (!model_->Confirm())
            wxMessageBox("Some settings could not be saved to Profile.ini.", "Settings",
                         wxOK | wxICON_WARNING, this);
        EndModal(wxID_OK);
    }

    std::unique_ptr<SettingsSheetModel> owned_;
    SettingsSheetModel* model_;
    SheetPage* pages_[kPageCount] = {};
};

}  // namespace

bool ShowSettingsSheet(wxWindow* parent, const std::string& profile_path,
                       const OutputSettings& output, const WatermarkSettings& watermark)
{
    // Runs modally, opening on the security page; true only when the sheet was closed by OK.
    SettingsSheet sheet(parent,
                        std::make_unique<SettingsSheetModel>(profile_path, output, watermark),
                        kPageSecurity);
    return sheet.ShowModal() == wxID_OK;
}

bool ShowSettingsSheet(wxWindow* parent, const std::string& profile_path)
{
    // Reads the current watermark and output settings from the profile, then shows the sheet with
    // them.
    OutputSettings output;
    WatermarkSettings watermark;
    ReadWatermarkSettings(profile_path, &watermark);
    ReadOutputSettings(profile_path, &output);
    return ShowSettingsSheet(parent, profile_path, output, watermark);
}

// Builds the sheet from the profile like the overload above but returns it unshown, opening at
// first_page; the caller holds the returned dialog and decides how to show and destroy it.
wxDialog* CreateSettingsSheet(wxWindow* parent, const std::string& profile_path, int first_page)
{
    OutputSettings output;
    WatermarkSettings watermark;
    ReadWatermarkSettings(profile_path, &watermark);
    ReadOutputSettings(profile_path, &output);
    return new SettingsSheet(
        parent, std::make_unique<SettingsSheetModel>(profile_path, output, watermark), first_page);
}
