// The system's installed-font host: fontconfig lists the installed fonts and
// this host picks one by face name the way GDI does, then reads its file.
//
// A face is found only under its own name: the family names and full names
// fontconfig lists for a font are compared with the requested name ignoring
// ASCII case and nothing else. fontconfig's matching (FcFontMatch) always
// answers some font, and its listing compares names without blanks, so its
// answers are checked here again; pattern syntax (FcNameParse) is never used,
// since face names hold ':', '-' and '='. Among the faces of the name, slant,
// width and weight choose. Only fonts with TrueType or CFF outlines in an
// sfnt file can be read like GDI fonts; Type 1 faces of the same family are
// passed over.
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/font_host.h"

namespace plat {

namespace {

// Installed font files are read whole; a larger one is not a font.
constexpr std::size_t kLargestFontFile = 0x7FFFFFFE;

// True when one of the font's values of `object` is `face`.
bool HasName(FcPattern* font, const char* object, const std::string& face)
{
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(font, object, i, &value) == FcResultMatch; ++i) {
        if (EqualIgnoringAsciiCase(reinterpret_cast<const char*>(value), face))
            return true;
    }
    return false;
}

int IntOf(FcPattern* font, const char* object, int fallback)
{
    int value = fallback;
    return FcPatternGetInteger(font, object, 0, &value) == FcResultMatch ? value : fallback;
}

struct Candidate {
    std::string file;
    long score;
};

// The readable faces listed under `face` as a value of `object` (family or
// full name), scored: a slant that does not fit weighs most, then a width
// other than normal, then the distance of the weight.
std::vector<Candidate> ListFaces(FcConfig* config, const char* object, const std::string& face,
                                 int weight, bool italic)
{
    std::vector<Candidate> found;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_FILE, FC_INDEX, FC_WEIGHT,
                                            FC_SLANT, FC_WIDTH, FC_FONTFORMAT, nullptr);
    FcFontSet* set = nullptr;
    if (pattern && objects &&
        FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(face.c_str())))
        set = FcFontList(config, pattern, objects);
    const int wanted = weight > 0 ? weight : 400;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        if (!HasName(font, object, face) ||
            FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch)
            continue;
        const std::string kind = reinterpret_cast<const char*>(format);
        if (kind != "TrueType" && kind != "CFF")
            continue;
        const bool slanted = IntOf(font, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
        const int width = IntOf(font, FC_WIDTH, FC_WIDTH_NORMAL);
        const int open_type_weight = FcWeightToOpenType(IntOf(font, FC_WEIGHT, FC_WEIGHT_REGULAR));
        long score = (slanted != italic ? 1000000L : 0L) +
                     1000L * std::labs(static_cast<long>(width) - FC_WIDTH_NORMAL) +
                     std::labs(static_cast<long>(open_type_weight) - wanted);
        // A named instance of a variable font or a face of a collection
        // after the font that stands for the file itself.
        if (IntOf(font, FC_INDEX, 0) != 0)
            score += 1;
        found.push_back({reinterpret_cast<const char*>(file), score});
    }
    if (set)
        FcFontSetDestroy(set);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return found;
}

class FontconfigHost final : public FontHost {
public:
    std::unique_ptr<HostFont> Open(const std::string& face, int weight, bool italic) override
    {
        FcConfig* config = Config();
        if (face.empty() || !config)
            return nullptr;
        std::vector<Candidate> faces = ListFaces(config, FC_FAMILY, face, weight, italic);
        if (faces.empty())
            faces = ListFaces(config, FC_FULLNAME, face, weight, italic);
        const Candidate* best = nullptr;
        for (const Candidate& c : faces) {
            if (!best || c.score < best->score || (c.score == best->score && c.file < best->file))
                best = &c;
        }
        if (!best)
            return nullptr;
        std::optional<std::string> data = ReadSmallFile(best->file, kLargestFontFile);
        if (!data)
            return nullptr;
        return std::make_unique<MemoryHostFont>(std::move(*data));
    }

private:
    // fontconfig's configuration and font list, read once for the process
    // and kept (fontconfig owns it).
    static FcConfig* Config()
    {
        static FcConfig* config = FcInit() ? FcConfigGetCurrent() : nullptr;
        return config;
    }
};

}  // namespace

FontHost& SystemFontHost()
{
    static FontconfigHost host;
    return host;
}

}  // namespace plat

// Leak checking: fontconfig loses a few blocks while it parses its
// configuration files, once per process; they are none of ours to free. Its
// frames carry no frame pointers, so only its module name can be matched:
// every block this file asks fontconfig for is destroyed in ListFaces.
#if defined(__SANITIZE_ADDRESS__)
#define QC_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QC_LEAK_CHECKED 1
#endif
#endif
#ifdef QC_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif
