/*
 * Implements the link label's state and the two-step opening of a target. OpenUrl tries the shell
 * opener first, then the HTML handler. Click calls OpenUrl and turns its shell-style result into a
 * visited mark, a beep and a parent notification. MouseMove sets is_over and TimerTick clears it;
 * TextColor and Underlined read it.
 */
#include "app/link_label.h"

#include "platform/shell.h"

LinkOpeners SystemLinkOpeners()
{
    return {plat::ShellOpen, plat::OpenWithHtmlHandler};
}

int OpenUrl(const std::string& target, const LinkOpeners& openers)
{
    if (target.empty())
        return kOpenEmptyTarget;
    // An opener left empty in LinkOpeners is skipped rather than called, so a target with neither
    // opener set yields kOpenFailed.
    if (openers.shell && openers.shell(target))
        return kOpenStarted;
    if (openers.html_handler && openers.html_handler(target))
        return kOpenStarted;
    return kOpenFailed;
}

std::string LinkLabelState::Attach(const std::string& window_text)
{
    if (url.empty())
        url = window_text;
    return window_text.empty() ? url : window_text;
}

LinkRgb LinkLabelState::TextColor() const
{
    if (is_over)
        return hover_color;
    return is_visited ? visited_color : link_color;
}

bool LinkLabelState::Underlined() const
{
    if (underline_mode == 1)
        return true;
    return underline_mode == -1 && is_over;
}

bool LinkLabelState::MouseMove()
{
    if (is_over)
        return false;
    is_over = 1;
    return true;
}

bool LinkLabelState::TimerTick(bool pointer_inside)
{
    if (!is_over || pointer_inside)
        return false;
    is_over = 0;
    return true;
}

LinkClick LinkLabelState::Click(const LinkOpeners& openers, bool has_parent)
{
    LinkClick click;
    is_over = 0;
    click.result = open_on_click ? OpenUrl(url, openers) : kOpenNotTried;
    // Any result above 32 counts as success here. So kOpenNotTried (33) and kOpenEmptyTarget (36)
    // mark the link visited just as kOpenStarted (42) does; only kOpenFailed (2) beeps.
    if (click.result > 32)
        is_visited = 1;
    else
        click.beep = true;
    click.notify = notify_parent != 0 && has_parent;
    return click;
}
