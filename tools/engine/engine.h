#pragma once
// The stand-in engine: reads PCL jobs, keeps only their text, lays it out as
// PostScript and has Ghostscript's pdfwrite turn that into the PDF, then gives
// the PDF the producer asked for. It takes the real engine's command line, so a
// real interpreter can replace it unchanged.
#include <optional>
#include <string>
#include <vector>

namespace engine {

// One failure reason of the engine; each ends the run with a message on
// standard error and a non-zero exit status.
enum class EngineError {
    None = 0,           // no error
    UnknownOption,      // an argument starting with '-' that the engine does not know
    BadValue,           // a known option with a value it cannot use
    NoOutput,           // no -sOutputFile option
    RefusedOutput,      // output path that Ghostscript would take as a pipe or device
    NoInput,            // no input file named
    UnreadableInput,    // an input file that cannot be read
    TempFile,           // the PostScript work file could not be written
    RendererFailed,     // Ghostscript could not be started, failed, or wrote nothing
    ProducerFailed,     // the producer could not be written into Ghostscript's PDF
};

// Everything the command line asks for. Texts are kept as given (bytes).
struct Options {
    std::string device = "pdfwrite";
    std::string output;                        // the output path, quotes removed
    std::optional<std::string> owner_password;
    std::optional<std::string> user_password;
    std::optional<int> encryption_r;
    std::optional<int> key_length;
    std::optional<int> permissions;
    std::optional<int> page_w_tenths;          // -g: page size in tenths of points
    std::optional<int> page_h_tenths;
    int x_offset = 0;                          // -wxoff / -wyoff, points
    int y_offset = 0;
    std::optional<int> res_x;                  // -r, dots per inch
    std::optional<int> res_y;
    std::optional<std::string> title, creator, author, subject, keywords, producer;
    int rotate = 0;                            // 0, 90, 180 or 270
    std::vector<std::string> inputs;
};

/* Parses argv[1..] into `opts`; on failure returns the reason and writes a
   message (never a password) into `message`. */
EngineError ParseCommandLine(const std::vector<std::string>& args, Options* opts,
                             std::string* message);

// One page of text: lines of Latin-1 bytes, control characters removed.
using TextPage = std::vector<std::string>;

/* Extracts the text pages of a PCL 5 or PCL XL job held in `data`. `name` is
   the file name written on each PCL XL page. Never returns an empty list. */
std::vector<TextPage> ExtractPclText(const std::string& data, const std::string& name);

/* Extracts the text of a PCL 5 stream (PJL lines skipped); may return no page
   when the job marks none. */
std::vector<TextPage> ExtractPcl5Text(const std::string& data);

/* Extracts one page per PCL XL BeginPage with the text found in its Text
   operators; `data` starts right after the stream header line. */
std::vector<TextPage> ExtractPclXlText(const std::string& data, char binding,
                                       const std::string& name);

// Page geometry of the PostScript, in points.
struct PageGeometry {
    double width = 612;
    double height = 792;
    int x_offset = 0;
    int y_offset = 0;
    int rotate = 0;
};

/* Page geometry the options ask for: -g (tenths of points), else Letter. */
PageGeometry GeometryFromOptions(const Options& opts);

/* Writes the PostScript program for `pages` (one PostScript page per text page;
   a page that runs past the bottom continues on the next one), with the
   document information of `opts` as a DOCINFO pdfmark. */
std::string BuildPostScript(const std::vector<TextPage>& pages, const PageGeometry& geo,
                            const Options& opts);

/* A number in PostScript syntax (at most two decimals), independent of the C locale. */
std::string PsNumber(double v);

/* A PostScript string literal of Latin-1 bytes: parentheses and backslash
   escaped, everything outside printable ASCII as an octal escape. */
std::string PsLiteral(const std::string& latin1);

/* A PostScript string for document information: a literal for plain ASCII,
   else UTF-16BE hex with a byte-order mark (UTF-8 input, or Latin-1 when the
   bytes are not valid UTF-8). The same text is a PDF string. */
std::string PsInfoString(const std::string& text);

/* The bytes of the document-information string PsInfoString writes: the text
   itself when it is plain ASCII, else FE FF and UTF-16BE. */
std::string InfoStringBytes(const std::string& text);

/* `text` as UTF-8 (read as Latin-1 when it is not valid UTF-8). */
std::string InfoTextUtf8(const std::string& text);

/* `bytes` as a hex string "<...>" (PostScript and PDF). */
std::string HexString(const std::string& bytes);

/* Gives the PDF file at `path`, as pdfwrite wrote it, the producer `producer`
   by appending an incremental update: its information dictionary and, when it
   is plain text, its XMP packet written again with the new producer (pdfwrite
   puts its own name there whatever the job asks). `user_password` opens an
   RC4-encrypted file. False, with a message, when the file is not of the form
   pdfwrite writes (the file may then be incomplete). */
bool SetProducer(const std::string& path, const std::string& producer,
                 const std::string& user_password, std::string* message);

}  // namespace engine
