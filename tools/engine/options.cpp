// Command line of the engine: the Ghostscript-style options the application
// passes, plus the -w extensions that carry page offsets, document
// information and rotation.
#include "tools/engine/engine.h"

#include <charconv>
#include <string_view>

namespace engine {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Removes one pair of surrounding double quotes (the Windows form quotes paths).
std::string StripQuotes(std::string_view s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return std::string(s);
}

// "(text)" or (text): outer quotes, then outer parentheses removed.
std::string StripInfoValue(std::string_view s)
{
    std::string v = StripQuotes(s);
    if (v.size() >= 2 && v.front() == '(' && v.back() == ')')
        v = v.substr(1, v.size() - 2);
    return v;
}

// Whole-text integer with an optional sign.
std::optional<int> ParseInt(std::string_view s)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// "WxH" (or a single "N" when `allow_single`) of positive integers.
bool ParsePair(std::string_view s, bool allow_single, int* w, int* h)
{
    size_t x = s.find('x');
    std::optional<int> a, b;
    if (x == std::string_view::npos) {
        if (!allow_single)
            return false;
        a = b = ParseInt(s);
    } else {
        a = ParseInt(s.substr(0, x));
        b = ParseInt(s.substr(x + 1));
    }
    if (!a || !b || *a <= 0 || *b <= 0)
        return false;
    *w = *a;
    *h = *b;
    return true;
}

}  // namespace

EngineError ParseCommandLine(const std::vector<std::string>& args, Options* opts,
                             std::string* message)
{
    Options o;
    bool have_output = false;
    auto bad = [&](const std::string& name) {
        *message = "proc.dll: bad value for option " + name;
        return EngineError::BadValue;
    };

    for (const std::string& arg : args) {
        std::string_view a = arg;
        if (a.empty())
            continue;
        if (a.front() != '-') {
            o.inputs.push_back(StripQuotes(a));
            continue;
        }
        if (StartsWith(a, "-sDEVICE=")) {
            o.device = std::string(a.substr(9));
            if (o.device != "pdfwrite")
                return bad("-sDEVICE");
        } else if (a == "-dNOPAUSE" || a == "-dBATCH" || a == "-dSAFER") {
            // Always in effect.
        } else if (StartsWith(a, "-sOutputFile=")) {
            o.output = StripQuotes(a.substr(13));
            have_output = true;
        } else if (StartsWith(a, "-sOwnerPassword=")) {
            o.owner_password = std::string(a.substr(16));
        } else if (StartsWith(a, "-sUserPassword=")) {
            o.user_password = std::string(a.substr(15));
        } else if (StartsWith(a, "-dEncryptionR=")) {
            o.encryption_r = ParseInt(a.substr(14));
            if (!o.encryption_r || (*o.encryption_r != 2 && *o.encryption_r != 3))
                return bad("-dEncryptionR");
        } else if (StartsWith(a, "-dKeyLength=")) {
            o.key_length = ParseInt(a.substr(12));
            if (!o.key_length || *o.key_length < 40 || *o.key_length > 128 ||
                *o.key_length % 8 != 0)
                return bad("-dKeyLength");
        } else if (StartsWith(a, "-dPermissions=")) {
            o.permissions = ParseInt(a.substr(14));
            if (!o.permissions)
                return bad("-dPermissions");
        } else if (StartsWith(a, "-g")) {
            int w = 0, h = 0;
            // One point to the largest page a PDF viewer must show (14400 points).
            if (!ParsePair(a.substr(2), false, &w, &h) || w < 10 || h < 10 || w > 144000 ||
                h > 144000)
                return bad("-g");
            o.page_w_tenths = w;
            o.page_h_tenths = h;
        } else if (StartsWith(a, "-r")) {
            int x = 0, y = 0;
            if (!ParsePair(a.substr(2), true, &x, &y) || x > 100000 || y > 100000)
                return bad("-r");
            o.res_x = x;
            o.res_y = y;
        } else if (StartsWith(a, "-wxoff=") || StartsWith(a, "-wyoff=")) {
            std::optional<int> v = ParseInt(a.substr(7));
            if (!v || *v < -14400 || *v > 14400)
                return bad(std::string(a.substr(0, 6)));
            (a[2] == 'x' ? o.x_offset : o.y_offset) = *v;
        } else if (StartsWith(a, "-wTitle=")) {
            o.title = StripInfoValue(a.substr(8));
        } else if (StartsWith(a, "-wCreator=")) {
            o.creator = StripInfoValue(a.substr(10));
        } else if (StartsWith(a, "-wAuthor=")) {
            o.author = StripInfoValue(a.substr(9));
        } else if (StartsWith(a, "-wSubject=")) {
            o.subject = StripInfoValue(a.substr(10));
        } else if (StartsWith(a, "-wKeywords=")) {
            o.keywords = StripInfoValue(a.substr(11));
        } else if (StartsWith(a, "-wProducer=")) {
            o.producer = StripInfoValue(a.substr(11));
        } else if (StartsWith(a, "-wRotate=")) {
            std::optional<int> v = ParseInt(a.substr(9));
            if (!v || (*v != 0 && *v != 90 && *v != 180 && *v != 270))
                return bad("-wRotate");
            o.rotate = *v;
        } else {
            // Only the option's name: its value may be a password.
            std::string_view name = a.substr(0, a.find('='));
            *message = "proc.dll: unknown option " + std::string(name);
            return EngineError::UnknownOption;
        }
    }

    if (!have_output || o.output.empty()) {
        *message = "proc.dll: no output file (-sOutputFile=PATH)";
        return EngineError::NoOutput;
    }
    // Ghostscript would run "|cmd" as a command, take "%..." as a device and
    // "-" as its own standard output.
    if (o.output.front() == '|' || o.output.front() == '%' || o.output == "-") {
        *message = "proc.dll: refused output file name: " + o.output;
        return EngineError::RefusedOutput;
    }
    // As for Ghostscript, "%%" in the output name stands for one '%'; a single
    // '%' would be a page-number template, which this engine does not write.
    std::string literal;
    for (size_t i = 0; i < o.output.size(); ++i) {
        if (o.output[i] == '%') {
            if (i + 1 >= o.output.size() || o.output[i + 1] != '%') {
                *message = "proc.dll: page-number templates are not supported: " + o.output;
                return EngineError::RefusedOutput;
            }
            ++i;
        }
        literal += o.output[i];
    }
    o.output = std::move(literal);
    if (o.inputs.empty()) {
        *message = "proc.dll: no input file";
        return EngineError::NoInput;
    }
    *opts = std::move(o);
    return EngineError::None;
}

}  // namespace engine
