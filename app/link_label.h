#pragma once
// The link label's behaviour without a window: colours, hover, visited state,
// the text/target exchange when it is attached and what a click does. The
// window control (app/gui) draws what this says and feeds it mouse and timer events.
#include <cstdint>
#include <functional>
#include <string>

struct LinkRgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    bool operator==(const LinkRgb&) const = default;
};

// Results of opening a target, in the shell's convention: above 32 is success.
inline constexpr int kOpenEmptyTarget = 36;  // no target: nothing was tried
inline constexpr int kOpenNotTried = 33;     // opening on click is switched off: counts as success
inline constexpr int kOpenStarted = 42;      // a program was started for the target
inline constexpr int kOpenFailed = 2;        // neither the shell nor the HTML handler could open it

// What opens a target: the shell first, then the desktop's HTML handler. Tests
// replace both.
struct LinkOpeners {
    std::function<bool(const std::string&)> shell;         // the shell's open action
    std::function<bool(const std::string&)> html_handler;  // the default HTML program
};

/* The openers of the system (plat::ShellOpen, plat::OpenWithHtmlHandler). */
LinkOpeners SystemLinkOpeners();

/* Opens `target`: kOpenEmptyTarget for an empty target; else the shell, and when
   the shell cannot, the HTML handler; kOpenStarted when either started,
   otherwise kOpenFailed. There is no "new window" verb on this platform: both
   openers take the target alone. */
int OpenUrl(const std::string& target, const LinkOpeners& openers);

// What the window must do after a click.
struct LinkClick {
    int result = 0;       // OpenUrl's result (kOpenNotTried when not opening on click)
    bool beep = false;    // failed: warning beep, the link stays unvisited
    bool notify = false;  // send the click notification to the parent
};

class LinkLabelState {
public:
    LinkRgb link_color{0, 0, 238};       // unvisited
    LinkRgb visited_color{85, 26, 139};  // after a successful open
    LinkRgb hover_color{255, 0, 0};      // while the pointer is over it
    int32_t background_color = -1;       // Windows colour value; -1 the system's button face
    int is_over = 0;
    int is_visited = 0;
    int underline_mode = -1;  // -1 underline while over, 0 never, 1 always
    int adjust_to_fit = 1;    // size the control to its text
    std::string url;
    int timer_id = 100;       // the hover timer
    int open_on_click = 1;
    int notify_parent = 0;
    int show_tooltip = 1;
    int open_in_new_window = 0;

    static constexpr int kHoverTimerMs = 100;

    /* Attaching to a label with `window_text`: an empty target takes the text; an
       empty text takes the target. Returns the text the label shows. */
    std::string Attach(const std::string& window_text);
    /* The colour the text is drawn in now. */
    LinkRgb TextColor() const;
    /* True when the underlined font is selected now. */
    bool Underlined() const;
    /* A mouse move over the label: true when it starts the hover (repaint and
       start the hover timer); later moves change nothing. */
    bool MouseMove();
    /* A hover timer tick with whether the pointer is still inside the client
       area: true when the hover ends (stop the timer, repaint). */
    bool TimerTick(bool pointer_inside);
    /* A click: ends the hover, opens the target (when opening on click), marks
       the link visited on success. `has_parent`: a live parent window exists. */
    LinkClick Click(const LinkOpeners& openers, bool has_parent);
};
