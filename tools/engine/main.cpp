// proc.dll, the stand-in engine: takes the engine's command line, keeps the
// text of each PCL input, has Ghostscript write it as a PDF and gives that the
// producer asked for. Exit status 0 when the output was written; otherwise a
// message on standard error, a non-zero status and no output file.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "platform/linger.h"
#include "platform/process.h"
#include "tools/engine/engine.h"

namespace {

using engine::EngineError;
using engine::Options;

// Exit statuses: 0 written, 2 command line, 3 input, 4 rendering.
int ExitStatus(EngineError err)
{
    switch (err) {
    case EngineError::None: return 0;
    case EngineError::UnreadableInput: return 3;
    case EngineError::TempFile:
    case EngineError::RendererFailed:
    case EngineError::ProducerFailed: return 4;
    default: return 2;
    }
}

void Report(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
}

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// Ghostscript reads '%' in an output name as a page-number template; doubled,
// it stands for itself.
std::string DoublePercent(const std::string& path)
{
    std::string s;
    for (char c : path) {
        s += c;
        if (c == '%')
            s += '%';
    }
    return s;
}

// Replaces every occurrence of the passwords, so nothing Ghostscript says can
// leak them through our standard error.
std::string Scrub(std::string text, const Options& opts)
{
    for (const auto* pw : {&opts.owner_password, &opts.user_password}) {
        if (!*pw || (*pw)->empty())
            continue;
        for (size_t at = text.find(**pw); at != std::string::npos;
             at = text.find(**pw, at + 3))
            text.replace(at, (*pw)->size(), "***");
    }
    return text;
}

bool ReadWholeFile(const std::string& path, std::string* data)
{
    if (!plat::IsRegularFile(path))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        return false;
    *data = buf.str();
    return true;
}

// The PostScript goes to a private temporary file (mkstemp) that Ghostscript
// reads by name; the caller removes it.
bool WriteTempFile(const std::string& text, std::string* path)
{
    std::string dir = EnvOr("TMPDIR", "/tmp");
    if (dir.front() != '/')
        dir = "/tmp";  // a relative name could read as a Ghostscript option
    if (dir.back() != '/')
        dir += '/';
    std::string name = dir + "qc-engine-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            close(fd);
            unlink(name.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        unlink(name.c_str());
        return false;
    }
    *path = name;
    return true;
}

// Ghostscript's argument vector for one run.
std::vector<std::string> GhostscriptArgs(const Options& opts, const engine::PageGeometry& geo,
                                         const std::string& ps_path)
{
    std::vector<std::string> a = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=pdfwrite",
                                  // Pages keep the rotation asked for, not a guessed one.
                                  "-dAutoRotatePages=/None",
                                  // A cross-reference table and no object streams,
                                  // which the producer's update reads.
                                  "-dWriteObjStms=false", "-dWriteXRefStm=false",
                                  "-sOutputFile=" + DoublePercent(opts.output)};
    if (opts.owner_password)
        a.push_back("-sOwnerPassword=" + *opts.owner_password);
    if (opts.user_password)
        a.push_back("-sUserPassword=" + *opts.user_password);
    if (opts.encryption_r)
        a.push_back("-dEncryptionR=" + std::to_string(*opts.encryption_r));
    if (opts.key_length)
        a.push_back("-dKeyLength=" + std::to_string(*opts.key_length));
    if (opts.permissions)
        a.push_back("-dPermissions=" + std::to_string(*opts.permissions));
    if (opts.res_x)
        a.push_back("-r" + std::to_string(*opts.res_x) + "x" + std::to_string(*opts.res_y));
    a.push_back("-dDEVICEWIDTHPOINTS=" + engine::PsNumber(geo.width));
    a.push_back("-dDEVICEHEIGHTPOINTS=" + engine::PsNumber(geo.height));
    a.push_back("-dFIXEDMEDIA");
    a.push_back(ps_path);
    return a;
}

EngineError Render(const std::vector<engine::TextPage>& pages, const Options& opts)
{
    const engine::PageGeometry geo = engine::GeometryFromOptions(opts);
    std::string ps_path;
    if (!WriteTempFile(engine::BuildPostScript(pages, geo, opts), &ps_path)) {
        Report("proc.dll: cannot write a temporary file");
        return EngineError::TempFile;
    }

    const std::optional<plat::FileStamp> before = plat::GetFileStamp(opts.output);
    std::string said;
    plat::RunOptions run;
    // Ghostscript stays in our process group, so whoever ends our group ends it too.
    run.own_group = false;
    run.on_output = [&said](const char* data, size_t len) {
        if (said.size() < 65536)
            said.append(data, len);
    };
    const std::string gs = EnvOr("QC_ENGINE_GS", "/usr/bin/gs");
    const plat::RunResult res = plat::RunProcess(gs, GhostscriptArgs(opts, geo, ps_path), run);
    unlink(ps_path.c_str());

    const std::optional<uint64_t> size = plat::FileSize(opts.output);
    if (res.result == 1 && res.exited && res.exit_code == 0 && size && *size > 0)
        return EngineError::None;

    if (res.result != 1)
        Report("proc.dll: cannot start " + gs);
    else if (res.signaled)
        Report("proc.dll: " + gs + " ended by signal " + std::to_string(res.signal));
    else
        Report("proc.dll: " + gs + " failed with status " + std::to_string(res.exit_code));
    if (!said.empty())
        Report(Scrub(said, opts));
    // Leave no partial output, but never remove a file this run did not touch.
    const std::optional<plat::FileStamp> after = plat::GetFileStamp(opts.output);
    if (after && (!before || !(*after == *before)))
        unlink(opts.output.c_str());
    return EngineError::RendererFailed;
}

// Misbehaviour for the application's tests (QC_ENGINE_MISBEHAVE); runs before
// any output is written. Returns true when the run ends here with `*status`
// ("slow" only delays the normal run).
bool MisbehaveBefore(const std::string& mode, const Options& opts, int* status)
{
    if (mode == "crash") {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    } else if (mode == "hang") {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (mode == "slow") {
        // Takes its time (QC_ENGINE_DELAY_MS, default 2000), then works normally.
        const long delay = std::strtol(EnvOr("QC_ENGINE_DELAY_MS", "2000").c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay > 0 ? delay : 0));
    } else if (mode == "tiny") {
        // One byte short of what the application accepts as a produced file.
        std::string bytes = "%PDF-1.4\n%stand-in engine: tiny output\n";
        bytes.resize(102, '%');
        std::ofstream out(opts.output, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        *status = out ? 0 : 4;
        return true;
    } else if (mode == "nothing") {
        *status = 0;
        return true;
    }
    return false;
}

// Misbehaviour after the output was written normally.
void MisbehaveAfter(const std::string& mode)
{
    if (mode == "late-exit") {
        std::fclose(stdout);  // the reader sees the end of the output ...
        std::this_thread::sleep_for(std::chrono::seconds(5));  // ... long before the exit
    } else if (mode == "flood") {
        std::signal(SIGPIPE, SIG_IGN);
        const std::string line(1023, 'x');
        for (int i = 0; i < 8192; ++i)
            std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    } else if (mode == "grandchild") {
        // A sleeper that holds our standard output after we have exited.
        if (!plat::StartLingering("/bin/sleep", {"sleep", "30"}))
            Report("proc.dll: cannot start the lingering child");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Options opts;
    std::string message;
    EngineError err = engine::ParseCommandLine(args, &opts, &message);
    if (err != EngineError::None) {
        Report(message);
        return ExitStatus(err);
    }

    const std::string mode = EnvOr("QC_ENGINE_MISBEHAVE", "");
    int status = 0;
    if (MisbehaveBefore(mode, opts, &status))
        return status;

    std::vector<engine::TextPage> pages;
    for (const std::string& input : opts.inputs) {
        std::string data;
        if (!ReadWholeFile(input, &data)) {
            Report("proc.dll: cannot read input file " + input);
            return ExitStatus(EngineError::UnreadableInput);
        }
        std::vector<engine::TextPage> more =
            engine::ExtractPclText(data, plat::SplitPath(input).name + plat::SplitPath(input).ext);
        pages.insert(pages.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }

    err = Render(pages, opts);
    if (err != EngineError::None)
        return ExitStatus(err);
    // pdfwrite writes its own name as the producer; the one asked for is set after it.
    if (opts.producer &&
        !engine::SetProducer(opts.output, *opts.producer, opts.user_password.value_or(""), &message)) {
        Report(Scrub(message, opts));
        unlink(opts.output.c_str());
        return ExitStatus(EngineError::ProducerFailed);
    }
    MisbehaveAfter(mode);
    return 0;
}
