// The link label's state: attaching, hover, visited and clicks.
#include <gtest/gtest.h>

#include <vector>

#include "app/link_label.h"

namespace {

// Stands in for the two ways of opening a link. Each opener records "shell <target>" or "handler
// <target>" in call order and returns its own flag, so a case can make either opener fail.
struct Recorder {
    bool shell_ok = true;
    bool handler_ok = true;
    std::vector<std::string> calls;

    // The first lambda becomes the shell opener and the second becomes the handler. Both capture
    // this, so the Recorder must outlive the openers it returns.
    LinkOpeners Openers()
    {
        return {[this](const std::string& t) {
                    calls.push_back("shell " + t);
                    return shell_ok;
                },
                [this](const std::string& t) {
                    calls.push_back("handler " + t);
                    return handler_ok;
                }};
    }
};

const LinkRgb kBlue{0, 0, 238};
const LinkRgb kPurple{85, 26, 139};
const LinkRgb kRed{255, 0, 0};

// Attach fills whichever side is empty from the other. With no target, the text becomes the
// target; with no text, the target is shown; with both set, each keeps its own value.
TEST(LinkLabel, AttachExchangesTextAndTarget)
{
    LinkLabelState no_target;
    EXPECT_EQ(no_target.Attach("https://example.org/"), "https://example.org/");
    EXPECT_EQ(no_target.url, "https://example.org/");

    LinkLabelState no_text;
    no_text.url = "mailto:help@example.org";
    EXPECT_EQ(no_text.Attach(""), "mailto:help@example.org");

    LinkLabelState both;
    both.url = "mailto:help@example.org";
    EXPECT_EQ(both.Attach("help@example.org"), "help@example.org");
    EXPECT_EQ(both.url, "mailto:help@example.org");
}

TEST(LinkLabel, HoverTurnsRedAndUnderlinedUntilATickFindsThePointerOutside)
{
    LinkLabelState link;
    EXPECT_EQ(link.TextColor(), kBlue);
    EXPECT_FALSE(link.Underlined());
    // MouseMove returns true only on entering, so the caller starts a single polling timer for
    // each hover.
    EXPECT_TRUE(link.MouseMove());   // starts the timer
    EXPECT_FALSE(link.MouseMove());  // already over: no second timer
    EXPECT_EQ(link.TextColor(), kRed);
    EXPECT_TRUE(link.Underlined());
    // TimerTick(true) means the pointer is still inside and the hover stays. TimerTick(false) ends
    // the hover and returns true so the caller stops the timer.
    EXPECT_FALSE(link.TimerTick(true));
    EXPECT_TRUE(link.TimerTick(false));  // stops the timer
    EXPECT_EQ(link.TextColor(), kBlue);
    EXPECT_FALSE(link.Underlined());

    // underline_mode 1 underlines even without hover, and mode 0 stays plain even while hovered.
    link.underline_mode = 1;
    EXPECT_TRUE(link.Underlined());
    link.underline_mode = 0;
    link.MouseMove();
    EXPECT_FALSE(link.Underlined());
}

TEST(LinkLabel, ClickOpensFallsBackAndMarksVisitedOrBeeps)
{
    struct Case {
        const char* name;
        std::string url;
        bool shell_ok, handler_ok;
        int open_on_click, notify_parent;
        int result;
        bool visited, beep, notify;
        std::vector<std::string> calls;
    } cases[] = {
        {"shell opens", "https://a/", true, true, 1, 0, kOpenStarted, true, false, false,
         {"shell https://a/"}},
        {"handler after shell", "https://a/", false, true, 1, 1, kOpenStarted, true, false, true,
         {"shell https://a/", "handler https://a/"}},
        {"both fail", "https://a/", false, false, 1, 0, kOpenFailed, false, true, false,
         {"shell https://a/", "handler https://a/"}},
        {"empty target", "", true, true, 1, 0, kOpenEmptyTarget, true, false, false, {}},
        {"not opening", "https://a/", true, true, 0, 1, kOpenNotTried, true, false, true, {}},
    };
    // Each case hovers first, so the last two checks prove that Click clears is_over and restores
    // the normal or visited colour. The handler is tried only after the shell fails, and a beep
    // comes only when both fail.
    for (const Case& c : cases) {
        Recorder rec;
        rec.shell_ok = c.shell_ok;
        rec.handler_ok = c.handler_ok;
        LinkLabelState link;
        link.url = c.url;
        link.open_on_click = c.open_on_click;
        link.notify_parent = c.notify_parent;
        link.MouseMove();
        LinkClick click = link.Click(rec.Openers(), true);
        EXPECT_EQ(click.result, c.result) << c.name;
        EXPECT_EQ(link.is_visited != 0, c.visited) << c.name;
        EXPECT_EQ(click.beep, c.beep) << c.name;
        EXPECT_EQ(click.notify, c.notify) << c.name;
        EXPECT_EQ(rec.calls, c.calls) << c.name;
        EXPECT_EQ(link.is_over, 0) << c.name;
        EXPECT_EQ(link.TextColor(), c.visited ? kPurple : kBlue) << c.name;
    }
    // With the second argument false, notify stays false even though notify_parent is set.
    LinkLabelState orphan;
    orphan.notify_parent = 1;
    Recorder rec;
    EXPECT_FALSE(orphan.Click(rec.Openers(), false).notify);
}

}  // namespace
