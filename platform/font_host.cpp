// The installed-font host of this build: it knows no installed font yet, so
// every face name goes unanswered and the font lookups go on to the font
// files of the resource configuration.
#include "platform/font_host.h"

namespace plat {

namespace {

class NoFontHost final : public FontHost {
public:
    std::unique_ptr<HostFont> Open(const std::string&, int, bool) override { return nullptr; }
};

FontHost* g_replacement = nullptr;

}  // namespace

FontHost& CurrentFontHost()
{
    static NoFontHost system_host;
    return g_replacement ? *g_replacement : system_host;
}

void SetFontHost(FontHost* host)
{
    g_replacement = host;
}

}  // namespace plat
