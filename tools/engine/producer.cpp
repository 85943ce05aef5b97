// The producer of the engine's PDF. Ghostscript's pdfwrite writes its own name
// as /Producer whatever the job's DOCINFO asks, so the engine sets the one of
// its command line afterwards: an incremental update writes the information
// dictionary and the XMP packet again under their own numbers. The file is read
// with the writer's PDF-syntax reader; in an RC4-encrypted file what is new is
// encrypted with the key of the user password the engine was given, checked
// against the file's /U.
#include "tools/engine/engine.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "writer/md5.h"
#include "writer/pdf_syntax.h"
#include "writer/rc4.h"

namespace engine {
namespace {

// The 32 bytes that pad a password (the standard security handler's).
constexpr unsigned char kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string_view Slice(std::string_view text, const PdfValue& v)
{
    return text.substr(v.start, v.end - v.start);
}

std::optional<int64_t> Integer(std::string_view text)
{
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

// The bytes of a literal "( ... )" or hex "< ... >" string value.
std::string StringBytes(std::string_view text, const PdfValue& v)
{
    const std::string_view s = Slice(text, v);
    std::string out;
    if (s.size() < 2)
        return out;
    if (s.front() == '<') {
        int high = -1;
        for (char c : s.substr(1, s.size() - 2)) {
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                continue;  // white space
            if (high < 0) {
                high = d;
            } else {
                out += static_cast<char>(high * 16 + d);
                high = -1;
            }
        }
        if (high >= 0)
            out += static_cast<char>(high * 16);
        return out;
    }
    const std::string_view body = s.substr(1, s.size() - 2);
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\r') {  // an end of line in a string stands for "\n"
            if (i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            out += '\n';
            continue;
        }
        if (c != '\\' || i + 1 >= body.size()) {
            out += c;
            continue;
        }
        c = body[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '\r':  // a backslash before an end of line continues the string
            if (i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            break;
        case '\n': break;
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++k)
                    value = value * 8 + (body[++i] - '0');
                out += static_cast<char>(value & 0xFF);
            } else {
                out += c;  // "\(", "\)", "\\" and any other escaped byte
            }
        }
    }
    return out;
}

std::string Md5(const std::string& bytes)
{
    Md5Context md5;
    md5_init(&md5);
    md5_update(&md5, bytes.data(), bytes.size());
    unsigned char digest[16];
    md5_final(digest, &md5);
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

std::string Rc4(const std::string& key, const std::string& bytes)
{
    Rc4Key state;
    rc4_set_key(&state, key.size(), key.data());
    std::string out(bytes.size(), '\0');
    rc4_crypt(&state, bytes.size(), bytes.data(), out.data());
    return out;
}

// The engine's PDF file as far as the update needs it: the cross-reference
// tables, the newest trailer and the objects they point to. Reading stops at
// the first thing that is not as pdfwrite writes it; `error` says what.
class PdfFile {
public:
    explicit PdfFile(std::string bytes) : file_(std::move(bytes)) {}

    std::string_view text() const { return file_; }
    const std::string& error() const { return error_; }

    /* Keeps `reason` unless an earlier one is kept; false. */
    bool Fail(const std::string& reason)
    {
        if (error_.empty())
            error_ = reason;
        return false;
    }

    // Reads the cross-reference sections from the last one back.
    bool ReadCrossReference()
    {
        const size_t at = file_.rfind("startxref");
        if (at == std::string::npos)
            return Fail("no startxref");
        const PdfToken number = pw_pdf_token(file_, at + 9);
        std::optional<int64_t> offset =
            number.kind == PDF_TOKEN_NUMBER ? Integer(Word(number)) : std::nullopt;
        if (!offset)
            return Fail("no cross-reference offset");
        last_section_ = *offset;
        std::set<int64_t> seen;
        while (offset) {
            if (*offset < 0 || static_cast<uint64_t>(*offset) >= file_.size() ||
                !seen.insert(*offset).second)
                return Fail("bad cross-reference offset");
            if (!ReadSection(static_cast<size_t>(*offset), seen.size() == 1, &offset))
                return false;
        }
        return true;
    }

    // The value of key `key` of the newest trailer; kind NONE when it is absent.
    PdfValue Trailer(std::string_view key) const
    {
        PdfEntry entry;
        return pw_pdf_dict_find(file_, trailer_open_, key, &entry) ? entry.value : PdfValue{};
    }

    std::string TrailerText() const
    {
        const size_t close = pw_pdf_dict_close(file_, trailer_open_);
        return file_.substr(trailer_open_, close + 2 - trailer_open_);
    }

    int64_t LastSection() const { return last_section_; }

    // The value of object `number`; kind NONE when it cannot be read.
    PdfValue Object(int32_t number, int32_t* generation)
    {
        const std::string name = "object " + std::to_string(number);
        const auto it = objects_.find(number);
        if (it == objects_.end() || it->second < 0) {
            Fail(name + " is not in use");
            return PdfValue{};
        }
        int32_t n = 0;
        size_t body = 0;
        const size_t at = static_cast<size_t>(it->second);
        if (at >= file_.size() || !pw_pdf_object_header(text().substr(at), &n, generation, &body) ||
            n != number) {
            Fail(name + " is not at its offset");
            return PdfValue{};
        }
        const PdfValue v = pw_pdf_value(file_, at + body);
        if (!v.complete || v.kind == PDF_VALUE_NONE) {
            Fail(name + " is cut short");
            return PdfValue{};
        }
        return v;
    }

    // The object number of a reference.
    std::optional<int32_t> RefNumber(const PdfValue& v)
    {
        int32_t number = 0, generation = 0;
        if (v.kind != PDF_VALUE_REF || !pw_pdf_read_ref(file_, v, &number, &generation)) {
            Fail("a reference was expected");
            return std::nullopt;
        }
        return number;
    }

    // `v`, or the object it refers to.
    PdfValue Resolve(const PdfValue& v)
    {
        if (v.kind != PDF_VALUE_REF)
            return v;
        const std::optional<int32_t> number = RefNumber(v);
        int32_t generation = 0;
        return number ? Object(*number, &generation) : PdfValue{};
    }

    // The value of `key` in the dictionary `dict`, a reference followed; kind
    // NONE when it is absent.
    PdfValue Get(const PdfValue& dict, std::string_view key)
    {
        PdfEntry entry;
        if (dict.kind != PDF_VALUE_DICT || !pw_pdf_dict_find(file_, dict.start, key, &entry))
            return PdfValue{};
        return Resolve(entry.value);
    }

    // A whole number; for anything else nullopt, failing with "bad `what`".
    std::optional<int64_t> Number(const PdfValue& v, const std::string& what)
    {
        const std::optional<int64_t> n =
            v.kind == PDF_VALUE_NUMBER ? Integer(Slice(file_, v)) : std::nullopt;
        if (!n)
            Fail("bad " + what);
        return n;
    }

private:
    std::string_view Word(const PdfToken& token) const
    {
        return text().substr(token.start, token.end - token.start);
    }

    // One classic section and its trailer; `prev` takes the offset of the
    // section before it (nullopt for the first).
    bool ReadSection(size_t at, bool newest, std::optional<int64_t>* prev)
    {
        PdfToken t = pw_pdf_token(file_, at);
        if (t.kind != PDF_TOKEN_KEYWORD || Word(t) != "xref")
            return Fail("the cross-reference is not a table");
        for (t = pw_pdf_token(file_, t.end); t.kind == PDF_TOKEN_NUMBER;) {
            const PdfToken count_token = pw_pdf_token(file_, t.end);
            const std::optional<int64_t> first = Integer(Word(t));
            const std::optional<int64_t> count = Integer(Word(count_token));
            if (!first || !count || *first < 0 || *count < 0 || *first + *count > INT32_MAX)
                return Fail("bad cross-reference subsection");
            size_t pos = count_token.end;
            for (int64_t i = 0; i < *count; ++i) {
                const PdfToken offset = pw_pdf_token(file_, pos);
                const PdfToken generation = pw_pdf_token(file_, offset.end);
                const PdfToken kind = pw_pdf_token(file_, generation.end);
                const std::optional<int64_t> o = Integer(Word(offset));
                if (!o || !Integer(Word(generation)) || kind.kind != PDF_TOKEN_KEYWORD)
                    return Fail("bad cross-reference entry");
                // A newer section's entry stands, a free one too; older ones
                // do not replace it.
                objects_.emplace(static_cast<int32_t>(*first + i), Word(kind) == "n" ? *o : -1);
                pos = kind.end;
            }
            t = pw_pdf_token(file_, pos);
        }
        if (t.kind != PDF_TOKEN_KEYWORD || Word(t) != "trailer")
            return Fail("no trailer");
        const size_t open = pw_pdf_first_dict(file_, t.end);
        if (open == PW_PDF_NPOS || pw_pdf_dict_close(file_, open) == PW_PDF_NPOS)
            return Fail("bad trailer");
        if (newest)
            trailer_open_ = open;
        PdfEntry entry;
        *prev = std::nullopt;
        if (!pw_pdf_dict_find(file_, open, "/Prev", &entry))
            return true;
        *prev = Number(entry.value, "/Prev");
        return prev->has_value();
    }

    std::string file_;
    std::map<int32_t, int64_t> objects_;  // number -> offset; -1 for a free entry
    size_t trailer_open_ = 0;
    int64_t last_section_ = 0;
    std::string error_;
};

// The RC4 key of an encrypted file; empty for a file without encryption.
struct Encryption {
    std::string key;

    std::string ObjectKey(int32_t number, int32_t generation) const
    {
        std::string seed = key;
        for (int shift : {0, 8, 16})
            seed += static_cast<char>((number >> shift) & 0xFF);
        for (int shift : {0, 8})
            seed += static_cast<char>((generation >> shift) & 0xFF);
        return Md5(seed).substr(0, std::min<size_t>(key.size() + 5, 16));
    }
};

// The file key of `user_password`, which must make the file's /U.
bool ReadEncryption(PdfFile& pdf, const std::string& user_password, Encryption* e)
{
    const PdfValue dict = pdf.Resolve(pdf.Trailer("/Encrypt"));
    if (dict.kind == PDF_VALUE_NONE)
        return pdf.error().empty();
    const std::string_view text = pdf.text();
    const PdfValue filter = pdf.Get(dict, "/Filter");
    if (filter.kind != PDF_VALUE_NAME || !pw_pdf_name_is(text, filter.start, filter.end, "/Standard"))
        return pdf.Fail("encryption other than the standard security handler");
    const PdfValue v_value = pdf.Get(dict, "/V");
    const std::optional<int64_t> v = v_value.kind == PDF_VALUE_NONE ? 0 : pdf.Number(v_value, "/V");
    const std::optional<int64_t> r = pdf.Number(pdf.Get(dict, "/R"), "/R");
    if (!v || !r)
        return false;
    if (*v > 2 || (*r != 2 && *r != 3))
        return pdf.Fail("encryption other than RC4");
    const PdfValue length = pdf.Get(dict, "/Length");
    const std::optional<int64_t> bits =
        *r == 2 || length.kind == PDF_VALUE_NONE ? 40 : pdf.Number(length, "/Length");
    const std::optional<int64_t> p = pdf.Number(pdf.Get(dict, "/P"), "/P");
    if (!bits || !p)
        return false;
    if (*bits < 40 || *bits > 128 || *bits % 8 != 0)
        return pdf.Fail("bad key length");
    const PdfValue o = pdf.Get(dict, "/O"), u = pdf.Get(dict, "/U");
    const PdfValue ids = pdf.Trailer("/ID");
    const PdfValue id = ids.kind == PDF_VALUE_ARRAY ? pw_pdf_value(text, ids.start + 1) : PdfValue{};
    if (o.kind != PDF_VALUE_STRING || u.kind != PDF_VALUE_STRING || id.kind != PDF_VALUE_STRING)
        return pdf.Fail("no /O, /U or /ID");
    const std::string owner_entry = StringBytes(text, o), user_entry = StringBytes(text, u);
    const std::string first_id = StringBytes(text, id);
    if (owner_entry.size() < 32 || user_entry.size() < 32)
        return pdf.Fail("bad /O or /U");

    const size_t n = static_cast<size_t>(*bits / 8);
    const std::string padding(reinterpret_cast<const char*>(kPadding), 32);
    std::string seed = user_password.substr(0, 32);
    seed += padding.substr(0, 32 - seed.size());
    seed += owner_entry.substr(0, 32);
    const uint32_t permissions = static_cast<uint32_t>(*p);  // written signed or unsigned
    for (int shift : {0, 8, 16, 24})
        seed += static_cast<char>((permissions >> shift) & 0xFF);
    seed += first_id;
    std::string digest = Md5(seed);
    if (*r >= 3)
        for (int i = 0; i < 50; ++i)
            digest = Md5(digest.substr(0, n));
    e->key = digest.substr(0, n);

    bool matches = false;
    if (*r == 2) {
        matches = Rc4(e->key, padding) == user_entry.substr(0, 32);
    } else {
        std::string check = Rc4(e->key, Md5(padding + first_id));
        for (int i = 1; i <= 19; ++i) {
            std::string step_key = e->key;
            for (char& c : step_key)
                c = static_cast<char>(c ^ i);
            check = Rc4(step_key, check);
        }
        matches = check == user_entry.substr(0, 16);
    }
    return matches || pdf.Fail("the user password does not open the file");
}

std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The XMP packet `xml` with its producer replaced; nullopt when it names none.
std::optional<std::string> XmpWithProducer(std::string xml, const std::string& producer)
{
    const std::string value = XmlEscape(InfoTextUtf8(producer));
    size_t at = xml.find("pdf:Producer=");
    if (at != std::string::npos && at + 13 < xml.size()) {
        const char quote = xml[at + 13];
        const size_t end = xml.find(quote, at + 14);
        if ((quote != '\'' && quote != '"') || end == std::string::npos)
            return std::nullopt;
        return xml.replace(at + 14, end - at - 14, value);
    }
    at = xml.find("<pdf:Producer>");
    const size_t end = at == std::string::npos ? at : xml.find("</pdf:Producer>", at);
    if (end == std::string::npos)
        return std::nullopt;
    return xml.replace(at + 14, end - at - 14, value);
}

// One object of the update: its number, generation and text.
struct NewObject {
    int32_t number = 0;
    int32_t generation = 0;
    std::string text;
};

// The catalog's metadata stream written again with the new producer (and
// encrypted as the file's strings and streams are); none (true, `object`
// untouched) when there is none, or it is filtered, not plain text or names no
// producer. False when the file cannot be read.
bool MetadataObject(PdfFile& pdf, const std::string& producer, const Encryption& encryption,
                    std::optional<NewObject>* object)
{
    const std::string_view text = pdf.text();
    const PdfValue root = pdf.Resolve(pdf.Trailer("/Root"));
    if (root.kind != PDF_VALUE_DICT)
        return pdf.Fail("no catalog");
    PdfEntry entry;
    if (!pw_pdf_dict_find(text, root.start, "/Metadata", &entry) || entry.value.kind != PDF_VALUE_REF)
        return true;
    const std::optional<int32_t> number = pdf.RefNumber(entry.value);
    int32_t generation = 0;
    const PdfValue dict = number ? pdf.Object(*number, &generation) : PdfValue{};
    if (dict.kind != PDF_VALUE_DICT)
        return pdf.Fail("bad metadata object");
    if (pdf.Get(dict, "/Filter").kind != PDF_VALUE_NONE)
        return true;
    const PdfToken stream = pw_pdf_token(text, dict.end);
    if (stream.kind != PDF_TOKEN_KEYWORD || text.substr(stream.start, stream.end - stream.start) != "stream")
        return pdf.Fail("the metadata is no stream");
    size_t data = stream.end;
    if (data < text.size() && text[data] == '\r')
        ++data;
    if (data < text.size() && text[data] == '\n')
        ++data;
    const std::optional<int64_t> length = pdf.Number(pdf.Get(dict, "/Length"), "metadata /Length");
    if (!length)
        return false;
    if (*length < 0 || static_cast<uint64_t>(*length) > text.size() - data)
        return pdf.Fail("metadata /Length past the end");
    // pdfwrite leaves the packet as plain text, also in an encrypted file
    // (where readers then decrypt it into noise).
    const std::string xml(text.substr(data, static_cast<size_t>(*length)));
    if (xml.find("<?xpacket") == std::string::npos)
        return true;
    const std::optional<std::string> changed = XmpWithProducer(xml, producer);
    if (!changed)
        return true;
    const std::string data_bytes =
        encryption.key.empty() ? *changed : Rc4(encryption.ObjectKey(*number, generation), *changed);
    std::string dict_text(Slice(text, dict));
    pw_pdf_dict_set(&dict_text, 0, "/Length", std::to_string(data_bytes.size()));
    *object = NewObject{*number, generation, dict_text + "stream\n" + data_bytes + "\nendstream"};
    return true;
}

// The incremental update that gives `pdf` the producer; empty when it fails.
std::string Update(PdfFile& pdf, const std::string& producer, const std::string& user_password)
{
    Encryption encryption;
    if (!pdf.ReadCrossReference() || !ReadEncryption(pdf, user_password, &encryption))
        return std::string();
    const std::string_view text = pdf.text();
    std::string trailer = pdf.TrailerText();
    const std::optional<int64_t> size = pdf.Number(pdf.Trailer("/Size"), "/Size");
    if (!size || *size <= 0 || *size >= INT32_MAX) {
        pdf.Fail("bad /Size");
        return std::string();
    }

    // The information dictionary under its own number, or a new one.
    NewObject info{static_cast<int32_t>(*size), 0, "<<>>"};
    const PdfValue info_ref = pdf.Trailer("/Info");
    if (info_ref.kind != PDF_VALUE_NONE) {
        const std::optional<int32_t> number = pdf.RefNumber(info_ref);
        const PdfValue dict = number ? pdf.Object(*number, &info.generation) : PdfValue{};
        if (dict.kind != PDF_VALUE_DICT) {
            pdf.Fail("bad information dictionary");
            return std::string();
        }
        info.number = *number;
        info.text = std::string(Slice(text, dict));
    } else {
        pw_pdf_dict_set(&trailer, 0, "/Size", std::to_string(*size + 1));
        pw_pdf_dict_set(&trailer, 0, "/Info", std::to_string(info.number) + " 0 R");
    }
    // Encrypted with the key of the object's number, which the update keeps.
    const std::string value =
        encryption.key.empty()
            ? PsInfoString(producer)
            : HexString(Rc4(encryption.ObjectKey(info.number, info.generation),
                            InfoStringBytes(producer)));
    pw_pdf_dict_set(&info.text, 0, "/Producer", value);

    std::map<int32_t, NewObject> objects;  // by number, the order of the section
    objects[info.number] = info;
    std::optional<NewObject> metadata;
    if (!MetadataObject(pdf, producer, encryption, &metadata))
        return std::string();
    if (metadata)
        objects[metadata->number] = *metadata;

    // The objects, one cross-reference section and a trailer that points back
    // to the section before it.
    std::string update;
    if (text.back() != '\n' && text.back() != '\r')
        update += '\n';
    std::string xref = "xref\n";
    for (const auto& [number, object] : objects) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "%d 1\n%010llu %05d n\r\n", number,
                      static_cast<unsigned long long>(text.size() + update.size()),
                      object.generation);
        xref += entry;
        update += std::to_string(number) + " " + std::to_string(object.generation) + " obj\n" +
                  object.text + "\nendobj\n";
    }
    const size_t section = text.size() + update.size();
    pw_pdf_dict_set(&trailer, 0, "/Prev", std::to_string(pdf.LastSection()));
    return update + xref + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(section) +
           "\n%%EOF\n";
}

}  // namespace

bool SetProducer(const std::string& path, const std::string& producer,
                 const std::string& user_password, std::string* message)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    PdfFile pdf(read.str());
    if (!in || pdf.text().empty())
        pdf.Fail("cannot read the file");
    const std::string update = pdf.error().empty() ? Update(pdf, producer, user_password) : "";
    if (pdf.error().empty()) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(update.data(), static_cast<std::streamsize>(update.size()));
        out.close();
        if (!out)
            pdf.Fail("cannot write the update");
    }
    if (pdf.error().empty())
        return true;
    *message = "proc.dll: cannot set the producer of " + path + ": " + pdf.error();
    return false;
}

}  // namespace engine
