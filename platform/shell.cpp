/*
 * Opens a file or URL with the desktop's tools. ShellOpen hands the target to xdg-open.
 * OpenWithHtmlHandler asks xdg-mime for the default text/html handler, finds that desktop entry
 * under the XDG data folders, expands its Exec line with the target and starts the program.
 * Programs are taken only from absolute PATH folders or absolute paths, and they start detached in
 * a new session, with standard input on /dev/null and a thread that reaps them. Both entry points
 * refuse an empty target or one beginning with '-'.
 */
#include "platform/shell.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace plat {
namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link to an executable regular file passes; access checks execute
    // permission for the real user id.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// `name` from the absolute folders of PATH (a relative entry would make the
// current folder decide what runs); empty when none is executable.
std::string FindInPath(const std::string& name)
{
    const char* env = std::getenv("PATH");
    // An unset or empty PATH falls back to a fixed list of system folders.
    std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos
                                                                         : colon - start);
        if (!dir.empty() && dir[0] == '/') {
            // A '/' is added only when the entry lacks one: "/usr/bin/" and "/usr/bin" both give
            // "/usr/bin/xdg-open".
            std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
            if (IsExecutableFile(candidate))
                return candidate;
        }
        // The last entry has no colon after it. Empty entries, from "::" or a trailing ':', were
        // skipped by the test above.
        if (colon == std::string::npos)
            return std::string();
        start = colon + 1;
    }
}

// Starts `program` with `args` in a session of its own with standard input on
// /dev/null and returns without waiting (a background thread reaps it).
bool SpawnDetached(const std::string& program, std::vector<std::string> args)
{
    // The pointers point into args, which this function holds by value, so they stay valid through
    // posix_spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child gets descriptor 0 reopened on /dev/null; descriptors 1 and 2 are inherited as they
    // are.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The mask is emptied and every catchable signal is set back to its default, so signals this
    // process blocks or ignores do not carry over. SIGKILL and SIGSTOP are taken out because their
    // dispositions cannot be changed.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without SETSIGMASK and SETSIGDEF, the attributes set above would be ignored. SETSID puts the
    // child in a new session, away from this process's terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int err = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn reports failure through its return value, not through errno.
    if (err != 0)
        return false;
    // The program may wait for what it opens; nobody here waits for either.
    std::thread([pid]() {
        int status;
        // waitpid is retried after EINTR; once it returns, the child is reaped and leaves no
        // zombie. The thread is detached, so nothing joins it.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// Absolute folders of an XDG path list, each with its trailing '/'.
void AppendDataDirs(const std::string& list, std::vector<std::string>* dirs)
{
    size_t start = 0;
    for (;;) {
        size_t colon = list.find(':', start);
        std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos
                                                                         : colon - start);
        // Relative entries are skipped. A missing trailing '/' is added so that "applications/"
        // can be appended directly.
        if (!dir.empty() && dir[0] == '/')
            dirs->push_back(dir.back() == '/' ? dir : dir + "/");
        if (colon == std::string::npos)
            return;
        start = colon + 1;
    }
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The default handler's desktop id, from the first line xdg-mime prints.
std::string QueryDefaultHtmlHandler()
{
    std::string program = FindInPath("xdg-mime");
    if (program.empty())
        return std::string();
    std::string out;
    RunOptions options;
    options.on_output = [&out](const char* data, size_t size) {
        // Appending stops once 4096 bytes are held, though the chunk that crosses the limit is
        // kept whole.
        if (out.size() < 4096)
            out.append(data, size);
    };
    RunResult result = RunProcess(program, {"xdg-mime", "query", "default", "text/html"}, options);
    // Any other outcome gives an empty id, which FindDesktopEntry rejects.
    if (result.result != 1 || !result.exited || result.exit_code != 0)
        return std::string();
    // Only the first line counts: "app.desktop\nmore" gives "app.desktop".
    return Trim(out.substr(0, out.find('\n')));
}

}  // namespace

bool ShellOpen(const std::string& target)
{
    // A target beginning with '-' would reach xdg-open as an option.
    if (target.empty() || target[0] == '-')
        return false;
    std::string program = FindInPath("xdg-open");
    if (program.empty())
        return false;
    // Success means only that the child started; what xdg-open then does is not observed.
    return SpawnDetached(program, {"xdg-open", target});
}

// Only double quotes group text: inside them a backslash takes the next character literally and
// blanks stay in the argument, while outside them a backslash is ordinary. For `app --new "x y"
// %u` and target t, the result is app, --new, "x y", t.
std::vector<std::string> ExecLineArgv(const std::string& exec, const std::string& target)
{
    // Split first, so that a blank inside the target never splits it.
    std::vector<std::string> raw;
    std::string arg;
    bool in_arg = false;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                arg += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                arg += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (in_arg)
                raw.push_back(arg);
            arg.clear();
            in_arg = false;
        } else if (c == '"') {
            // Marking the argument as started here lets "" produce an empty argument.
            quoted = true;
            in_arg = true;
        } else {
            arg += c;
            in_arg = true;
        }
    }
    // An unclosed quote makes the whole line invalid.
    if (quoted)
        return {};
    if (in_arg)
        raw.push_back(arg);

    std::vector<std::string> argv;
    bool placed = false;
    for (const std::string& a : raw) {
        // A field code standing alone becomes the target unchanged, even when the target holds
        // blanks.
        if (a == "%u" || a == "%U" || a == "%f" || a == "%F") {
            argv.push_back(target);
            placed = true;
            continue;
        }
        std::string out;
        bool dropped = false;
        for (size_t i = 0; i < a.size(); ++i) {
            // A lone '%' at the end of an argument is kept.
            if (a[i] != '%' || i + 1 == a.size()) {
                out += a[i];
                continue;
            }
            char code = a[++i];
            // A code inside a larger argument is replaced in place: "--url=%u" gives "--url=t".
            if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
                out += target;
                placed = true;
            } else if (code == '%') {
                out += '%';
            } else {
                dropped = true;  // %i %c %k and the deprecated codes
            }
        }
        // An argument made only of dropped codes, such as "%i", is left out, while "a%ib" becomes
        // "ab".
        if (out.empty() && dropped)
            continue;
        argv.push_back(out);
    }
    // An empty program name, from "" or from codes alone, makes the line unusable.
    if (argv.empty() || argv[0].empty())
        return {};
    // With no field code, the target is appended as the last argument, so it is still passed.
    if (!placed)
        argv.push_back(target);
    return argv;
}

std::string DesktopEntryExec(const std::string& path)
{
    struct stat st;
    // Only regular files of at most 1 MiB are read.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20))
        return std::string();
    std::ifstream in(path);
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        if (t[0] == '[') {
            // Only the first [Desktop Entry] group is searched; its Exec key must come before the
            // next group header.
            if (in_group)
                return std::string();  // the group ended without an Exec key
            in_group = t == "[Desktop Entry]";
            continue;
        }
        if (!in_group)
            continue;
        size_t eq = t.find('=');
        // The trimmed key must equal "Exec" exactly; longer keys that begin with Exec do not
        // match.
        if (eq == std::string::npos || Trim(t.substr(0, eq)) != "Exec")
            continue;
        std::string value = Trim(t.substr(eq + 1));
        std::string out;
        // Decodes \s, \n, \t, \r and \\, so "a\sb" becomes "a b". Any other backslash pair, and a
        // trailing lone backslash, is kept whole for ExecLineArgv.
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] != '\\' || i + 1 == value.size()) {
                out += value[i];
                continue;
            }
            switch (char c = value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:
                out += '\\';
                out += c;
                break;
            }
        }
        return out;
    }
    return std::string();
}

std::string FindDesktopEntry(const std::string& desktop_id)
{
    const std::string suffix = ".desktop";
    // An id must end in ".desktop" with at least one character before it, must not begin with '.'
    // or '-', and must hold no '/'. An empty id from a failed query fails the length test.
    if (desktop_id.size() <= suffix.size() || desktop_id[0] == '.' || desktop_id[0] == '-' ||
        desktop_id.find('/') != std::string::npos ||
        desktop_id.compare(desktop_id.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();

    std::vector<std::string> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when it starts with '/'; otherwise the home folder's
    // .local/share/ is used.
    if (home && home[0] == '/')
        AppendDataDirs(home, &dirs);
    else
        dirs.push_back(HomeFolder() + ".local/share/");
    const char* data = std::getenv("XDG_DATA_DIRS");
    // An unset or empty XDG_DATA_DIRS falls back to the two standard system data folders.
    AppendDataDirs(data && *data ? data : "/usr/local/share/:/usr/share/", &dirs);

    // "vendor-app.desktop" may live in a subfolder: each '-' from the left may be a '/'.
    std::vector<std::string> names{desktop_id};
    std::string name = desktop_id;
    // The replacements accumulate from left to right: "a-b-c.desktop" also tries "a/b-c.desktop"
    // and then "a/b/c.desktop".
    for (size_t dash = name.find('-'); dash != std::string::npos; dash = name.find('-', dash + 1)) {
        name[dash] = '/';
        names.push_back(name);
    }
    // Each folder is searched in list order, user data first, with every name form tried before
    // the next folder, so the first regular file found wins.
    for (const std::string& dir : dirs) {
        for (const std::string& n : names) {
            std::string candidate = dir + "applications/" + n;
            if (IsRegularFile(candidate))
                return candidate;
        }
    }
    return std::string();
}

bool OpenWithHtmlHandler(const std::string& target)
{
    if (target.empty() || target[0] == '-')
        return false;
    std::string entry = FindDesktopEntry(QueryDefaultHtmlHandler());
    if (entry.empty())
        return false;
    // An entry without Exec gives an empty line, which ExecLineArgv turns into an empty argv.
    std::vector<std::string> argv = ExecLineArgv(DesktopEntryExec(entry), target);
    if (argv.empty())
        return false;
    std::string program = argv[0];
    // A bare name is resolved through absolute PATH folders only; a name holding '/' must be an
    // absolute path to an executable file.
    if (program.find('/') == std::string::npos)
        program = FindInPath(program);
    else if (program[0] != '/' || !IsExecutableFile(program))
        return false;  // a relative path would depend on the current folder
    if (program.empty())
        return false;
    // argv[0] stays as the Exec line wrote it, while program is the resolved path that is actually
    // run.
    return SpawnDetached(program, std::move(argv));
}

}  // namespace plat
