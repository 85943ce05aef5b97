// The object-text reader and its edits: keys found only at the top level of
// a dictionary (never inside a nested value, a string or a comment, never as
// the prefix of a longer name or in another case), values read whole, and the
// edits that every merge and patch of the update road makes. Then what a
// page's content leaves on the graphics-state stack.
#include <gtest/gtest.h>

#include <string>

#include "writer/pdf_syntax.h"

namespace {

// ---------------------------------------------------------------------------
// Finding a key of the first dictionary and reading its value

TEST(PdfSyntax, KeysAndValuesTable)
{
    struct Case {
        const char* name;
        std::string text;
        const char* key;
        PdfValueKind kind;     // PDF_VALUE_NONE with `value` null: the key is absent
        const char* value;     // the value's text
    } cases[] = {
        {"reference", "<< /Type /Page /Font 5 0 R >>", "/Font", PDF_VALUE_REF, "5 0 R"},
        {"prefix of a longer name", "<< /FontDescriptor 7 0 R >>", "/Font", PDF_VALUE_NONE, nullptr},
        {"another case", "<< /font 5 0 R >>", "/Font", PDF_VALUE_NONE, nullptr},
        {"pattern type is no pattern", "<< /PatternType 1 /Pattern << /P0 9 0 R >> >>", "/Pattern",
         PDF_VALUE_DICT, "<< /P0 9 0 R >>"},
        {"only inside a nested dictionary", "<< /Resources << /Font << /F1 4 0 R >> >> >>", "/Font",
         PDF_VALUE_NONE, nullptr},
        {"nested key before the own one",
         "<< /ExtGState << /GS0 << /Font [5 0 R 12] >> >> /Font << /F1 4 0 R >> >>", "/Font",
         PDF_VALUE_DICT, "<< /F1 4 0 R >>"},
        {"string holding >> and the key", "<< /A (/Font 1 0 R >>) /Font 2 0 R >>", "/Font",
         PDF_VALUE_REF, "2 0 R"},
        {"escaped parenthesis", "<< /A (a \\) /Font 1 0 R) /Font 2 0 R >>", "/Font", PDF_VALUE_REF,
         "2 0 R"},
        {"nested parentheses", "<< /A (x (/Font 1 0 R) y) /Font 3 0 R >>", "/Font", PDF_VALUE_REF,
         "3 0 R"},
        {"comment", "<< % /Font 1 0 R >>\n/Font 3 0 R >>", "/Font", PDF_VALUE_REF, "3 0 R"},
        {"escaped name", "<< /F#6fnt 4 0 R >>", "/Font", PDF_VALUE_REF, "4 0 R"},
        {"#20 in a name", "<< /A#20B 1 >>", "/A B", PDF_VALUE_NUMBER, "1"},
        {"hex string right before the close", "<</ID <ab>>> /X 1", "/ID", PDF_VALUE_STRING, "<ab>"},
        {"key after the dictionary", "<</ID <ab>>> /X 1", "/X", PDF_VALUE_NONE, nullptr},
        {"empty dictionary", "<< >>", "/Font", PDF_VALUE_NONE, nullptr},
        {"array", "<< /Font [ 1 [2] 3 ] >>", "/Font", PDF_VALUE_ARRAY, "[ 1 [2] 3 ]"},
        {"after endobj", "1 0 obj << /A 1 >> endobj /Font 2 0 R", "/Font", PDF_VALUE_NONE, nullptr},
        {"inside an array value", "<< /Kids [ << /Rotate 90 >> ] /A <4142> >>", "/Rotate",
         PDF_VALUE_NONE, nullptr},
        {"reference without a blank after", "<< /Contents 12 0 R/Next 1 >>", "/Contents",
         PDF_VALUE_REF, "12 0 R"},
        {"no reference without R", "<< /A 12 0 Rx >>", "/A", PDF_VALUE_NUMBER, "12"},
        {"object text", "5 0 obj << /Parent 2 0 R >> endobj", "/Parent", PDF_VALUE_REF, "2 0 R"},
        {"value of a key", "/Resources << /ProcSet [/PDF] >> /Contents 9 0 R", "/ProcSet",
         PDF_VALUE_ARRAY, "[/PDF]"},
        {"the text ends after the key", "<< /Font", "/Font", PDF_VALUE_NONE, ""},
    };
    for (const Case& c : cases) {
        const std::size_t open = pw_pdf_first_dict(c.text);
        ASSERT_NE(open, PW_PDF_NPOS) << c.name;
        PdfEntry entry;
        const bool found = pw_pdf_dict_find(c.text, open, c.key, &entry);
        EXPECT_EQ(found, c.value != nullptr) << c.name;
        if (!found || !c.value)
            continue;
        EXPECT_EQ(entry.value.kind, c.kind) << c.name;
        if (entry.value.kind != PDF_VALUE_NONE) {
            EXPECT_EQ(c.text.substr(entry.value.start, entry.value.end - entry.value.start), c.value)
                << c.name;
        }
    }
}

TEST(PdfSyntax, ObjectTexts)
{
    std::int32_t number = 0;
    std::int32_t generation = 0;
    std::size_t body = 0;
    EXPECT_TRUE(pw_pdf_object_header("12 3 obj<</A 1>>endobj", &number, &generation, &body));
    EXPECT_EQ(number, 12);
    EXPECT_EQ(generation, 3);
    EXPECT_EQ(body, 8u);
    EXPECT_FALSE(pw_pdf_object_header("12 obj << >> endobj", nullptr, nullptr, nullptr));

    EXPECT_EQ(pw_pdf_object_value("5 0 obj << /A 1 >> endobj").kind, PDF_VALUE_DICT);
    EXPECT_EQ(pw_pdf_object_value("5 0 obj [/PDF /Text] endobj").kind, PDF_VALUE_ARRAY);
    // A stream's data cannot travel in an object text; neither can a cut one.
    EXPECT_EQ(pw_pdf_object_value("5 0 obj << /Length 3 >> stream\nabc\nendstream endobj").kind,
              PDF_VALUE_NONE);
    EXPECT_EQ(pw_pdf_object_value("5 0 obj << /A (endobj) >>").kind, PDF_VALUE_NONE);
    EXPECT_EQ(pw_pdf_object_value("5 0 obj << /A [1 2 >> endobj").kind, PDF_VALUE_NONE);
}

// ---------------------------------------------------------------------------
// Edits

enum Edit { InsertFirst, InsertLast, InsertIntoValue, Set, Remove, AppendToArray };

TEST(PdfSyntax, EditsTable)
{
    struct Case {
        const char* name;
        const char* text;
        Edit edit;
        const char* key;     // the key edited (or whose value is)
        const char* bytes;   // inserted or set
        bool done;
        const char* after;
    } cases[] = {
        {"first entry", "<< /A 1 >>", InsertFirst, nullptr, "/F << >> ", true, "<</F << >>  /A 1 >>"},
        {"last entry", "<</A 1>>", InsertLast, nullptr, "/B 2 ", true, "<</A 1/B 2 >>"},
        {"into the nested dictionary", "<< /Font << /F1 4 0 R >> >>", InsertIntoValue, "/Font",
         "/F2 5 0 R ", true, "<< /Font << /F1 4 0 R /F2 5 0 R >> >>"},
        {"into a dictionary closed by a hex string", "<< /Font <</ID <ab>>> >>", InsertIntoValue,
         "/Font", "/F2 5 0 R ", true, "<< /Font <</ID <ab>/F2 5 0 R >> >>"},
        {"catalog string holding the key", "1 0 obj << /X (/Pages ) /Pages 2 0 R >> endobj ", Set,
         "/Pages", "11 0 R", true, "1 0 obj << /X (/Pages ) /Pages 11 0 R >> endobj "},
        {"set adds a missing key", "<< /Type /Catalog >>", Set, "/Pages", "11 0 R", true,
         "<</Pages 11 0 R  /Type /Catalog >>"},
        {"a blank where tokens would join", "<</Font/Helv>>", Set, "/Font", "5 0 R", true,
         "<</Font 5 0 R>>"},
        {"remove the key, not the string", "<< /X (/Resources 5 0 R) /Resources 5 0 R >>", Remove,
         "/Resources", nullptr, true, "<< /X (/Resources 5 0 R)  >>"},
        {"remove every copy of a key", "<</A 1 /B 2 /A [3]>>", Remove, "/A", nullptr, true,
         "<< /B 2 >>"},
        {"remove an absent key", "<< /AB 1 >>", Remove, "/A", nullptr, false, "<< /AB 1 >>"},
        {"array", "<< /ProcSet [ /PDF ] >>", AppendToArray, "/ProcSet", "/Text", true,
         "<< /ProcSet [ /PDF /Text] >>"},
        {"array holding a bracket in a string", "<< /A [ (]) ] >>", AppendToArray, "/A", "1", true,
         "<< /A [ (]) 1] >>"},
        {"a cut dictionary is left alone", "<< /A << /B 1 >>", InsertLast, nullptr, "/C 3 ", false,
         "<< /A << /B 1 >>"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        const std::size_t open = pw_pdf_first_dict(text);
        ASSERT_NE(open, PW_PDF_NPOS) << c.name;
        PdfEntry entry;
        if (c.key && (c.edit == InsertIntoValue || c.edit == AppendToArray)) {
            ASSERT_TRUE(pw_pdf_dict_find(text, open, c.key, &entry)) << c.name;
        }
        bool done = false;
        switch (c.edit) {
        case InsertFirst: done = pw_pdf_dict_insert_first(&text, open, c.bytes); break;
        case InsertLast: done = pw_pdf_dict_insert_last(&text, open, c.bytes); break;
        case InsertIntoValue: done = pw_pdf_dict_insert_last(&text, entry.value.start, c.bytes); break;
        case Set: done = pw_pdf_dict_set(&text, open, c.key, c.bytes); break;
        case Remove: done = pw_pdf_dict_remove(&text, open, c.key); break;
        case AppendToArray: done = pw_pdf_array_insert(&text, entry.value.start, c.bytes); break;
        }
        EXPECT_EQ(done, c.done) << c.name;
        EXPECT_EQ(text, c.after) << c.name;
    }
}

TEST(PdfSyntax, ArrayNames)
{
    const std::string text = "[/PDF /Te#78t (/ImageB) /ImageCx]";
    EXPECT_TRUE(pw_pdf_array_has_name(text, 0, "/Text"));
    EXPECT_FALSE(pw_pdf_array_has_name(text, 0, "/ImageB"));   // a string
    EXPECT_FALSE(pw_pdf_array_has_name(text, 0, "/ImageC"));   // a longer name
}

// ---------------------------------------------------------------------------
// What a page's content leaves behind

TEST(PdfSyntax, ContentBalanceTable)
{
    struct Case {
        const char* name;
        std::string content;
        std::int64_t unmatched, open;
        bool in_text;
        std::int64_t marked = 0;
    } cases[] = {
        {"balanced", "q 1 0 0 1 5 5 cm Q", 0, 0, false},
        {"one restore too many", "q Q Q 1 0 0 1 5000 5000 cm", 1, 0, false},
        {"a save left open", "q q Q", 0, 1, false},
        {"operators in strings and comments", "BT (Q q) Tj % Q\n[(Q)] TJ", 0, 0, true},
        {"text object closed", "BT ET", 0, 0, false},
        {"inline image data", std::string("BI /W 1 /H 1 ID \x01Q\x02 EI Q", 24), 1, 0, false},
        {"ends in a comment", "q Q Q % the end", 1, 0, false},
        {"marked content left open", "/OC /L1 BDC BT /P <</MCID 0>> BDC ET /Span BMC EMC", 0, 0, false, 2},
        {"an end of marked content too many", "/X BMC EMC EMC /OC /L1 BDC", 0, 0, false, 1},
        {"marked-content operators as operands", "[/BDC (BMC)] << /EMC /BMC >>", 0, 0, false},
    };
    for (const Case& c : cases) {
        PdfContentBalance b;
        pw_pdf_content_balance(c.content, &b);
        EXPECT_EQ(b.unmatched_restores, c.unmatched) << c.name;
        EXPECT_EQ(b.open_saves, c.open) << c.name;
        EXPECT_EQ(b.in_text, c.in_text) << c.name;
        EXPECT_EQ(b.open_marked, c.marked) << c.name;
    }
}

// What is left open where a page's content is cut off, and the text that
// closes it, innermost first.
TEST(PdfSyntax, ContentClosersTable)
{
    struct Case {
        const char* name;
        std::string content;
        std::string closers;
        bool known = true;
    } cases[] = {
        {"nothing open", "q Q BT ET", ""},
        {"nested string", "(left (open", "\n)) "},
        {"escape at the end", "(left \\", "\n) "},
        {"string in an array in a dictionary", "<< /A [ 1 (a", "\n) ] >> "},
        {"key waiting for its value", "<< /A 1 /B", "\n null >> "},
        {"hex string", "<4142", "\n> "},
        {"inline image data", "BI /W 1 /H 1 ID \x01\x02", "\n EI  "},
        {"inline image dictionary", "BI /W 1 /H", "", false},
        {"operators inside containers are values", "[ q BT ] << /K Q >>", ""},
        {"stray closers are skipped", ") ] >> }", ""},
        {"too deep to close", std::string(5000, '('), "", false},
        {"too many containers", std::string(5000, '['), "", false},
    };
    for (const Case& c : cases) {
        PdfContentBalance b;
        pw_pdf_content_balance(c.content, &b);
        EXPECT_EQ(b.known, c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(pw_pdf_content_closers(b), c.closers) << c.name;
            EXPECT_EQ(b.open_saves, 0) << c.name;
            EXPECT_FALSE(b.in_text) << c.name;
        }
    }
}

// Readers take the end of each content stream as white space: streams whose
// data end in an operator are not glued to the next one.
TEST(PdfSyntax, ContentStreamEndsAreWhiteSpace)
{
    PdfContentScanner scanner;
    for (const char* stream : {"q 1 0 0 1 0 0 cm", "BT /F1 24 Tf 72 700 Td (Page one) Tj ET", "Q"}) {
        scanner.feed(stream);
        scanner.end_stream();
    }
    PdfContentBalance b = scanner.balance();
    EXPECT_EQ(b.open_saves, 0);
    EXPECT_EQ(b.unmatched_restores, 0);
    EXPECT_FALSE(b.in_text);

    // A string runs on into the next stream; a word does not.
    PdfContentScanner split;
    for (const char* stream : {"BT (a", "b) Tj E", "T q"}) {
        split.feed(stream);
        split.end_stream();
    }
    b = split.balance();
    EXPECT_TRUE(b.in_text);   // "E" and "T" are two words
    EXPECT_EQ(b.open_saves, 1);
    EXPECT_EQ(b.string_depth, 0);
}

// Inline image data end where readers end them: unfiltered samples by their
// size, ASCII85 at "~", ASCIIHex at ">", each then at the next "EI" that a
// delimiter follows; other data at an "EI" between white space and a
// delimiter. Each content ends with the page's own "Q" and one more.
// `content` read as one stream of a page whose resources name the colour
// spaces /R8 (one component) and /CS3 (three).
PdfContentBalance ReadWithSpaces(const std::string& content)
{
    static const PdfColourSpaces spaces{{"R8", 1}, {"CS3", 3}};
    PdfContentScanner scanner;
    scanner.set_colour_spaces(&spaces);
    scanner.feed(content);
    scanner.end_stream();
    return scanner.balance();
}

TEST(PdfSyntax, InlineImageDataEndWhereReadersEndThem)
{
    struct Case {
        const char* name;
        std::string content;
        std::int64_t open, unmatched;
        bool known = true;
    } cases[] = {
        {"ASCII85 data and EI without white space", "q BI /W 4 /H 1 /BPC 8 /CS /G /F /A85 ID +<VdL~>EI Q Q", 0, 1},
        {"ASCIIHex in a filter array", "q BI /W 4 /H 1 /BPC 8 /CS /G /F [/AHx] ID 20454928>EI Q Q", 0, 1},
        {"samples holding an EI and a string", "q BI /W 4 /H 1 /BPC 8 /CS /G ID  EI(\nEI Q Q", 0, 1},
        {"samples holding EI and BI", "q BI /W 7 /H 1 /BPC 8 /CS /G ID \nEI\nBI\n\nEI Q Q", 0, 1},
        {"long keys and names", "q BI /Width 2 /Height 2 /BitsPerComponent 4 /ColorSpace /DeviceRGB ID "
                                "(((((( EI Q Q", 0, 1},
        {"a mask is one bit a sample", "q BI /IM true /W 9 /H 2 ID Q)(Q EI Q Q", 0, 1},
        {"indexed colour space array", "q BI /W 2 /H 1 /CS [/I /RGB 1 <000000FFFFFF>] /BPC 8 ID (( EI Q Q", 0,
         1},
        {"escaped key", "q BI /W#69dth 3 /H 1 /BPC 8 /CS /G ID q( EI Q Q", 0, 1},
        {"no filter in an empty array", "q BI /W 3 /H 1 /BPC 8 /CS /G /F [] ID q( EI Q Q", 0, 1},
        // Samples of the given size, then anything up to the "EI".
        {"bytes between the samples and EI", "q BI /W 1 /H 1 /BPC 8 /CS /G ID x q Q EI Q Q", 0, 1},
        // No size the dictionary tells: the first "EI" between white space
        // and a delimiter.
        {"colour space not in the resources", "q BI /W 4 /H 1 /BPC 8 /CS /CS9 ID q q EI Q Q", 0, 1},
        {"a filter that is not decoded", "q BI /W 4 /H 1 /BPC 8 /CS /G /F /DCT ID x\x01 EI Q Q", 0, 1},
        {"a bit depth readers refuse", "q BI /W 4 /H 1 /BPC 3 /CS /G ID EIEI EI Q Q", 0, 1},
        // Content that ends before the data do is not closed from here.
        {"samples cut short", "q BI /W 100 /H 100 /BPC 8 /CS /G ID abc", 1, 0, false},
        {"ASCII85 cut short", "q BI /W 4 /H 1 /F /A85 ID +<Vd", 1, 0, false},
    };
    for (const Case& c : cases) {
        const PdfContentBalance b = ReadWithSpaces(c.content);
        EXPECT_EQ(b.known, c.known) << c.name;
        if (!c.known)
            continue;
        EXPECT_EQ(b.open_saves, c.open) << c.name;
        EXPECT_EQ(b.unmatched_restores, c.unmatched) << c.name;
        EXPECT_FALSE(b.in_inline_data) << c.name;
        EXPECT_EQ(pw_pdf_content_closers(b), "") << c.name;
    }
}

// Flate data in one stored block, as small images are written: the samples
// stand in the content as they are.
std::string StoredFlate(const std::string& samples)
{
    const auto n = static_cast<unsigned>(samples.size());
    std::string data = "x\x01\x01";
    for (unsigned v : {n, ~n & 0xffffu}) {
        data += static_cast<char>(v & 0xff);
        data += static_cast<char>((v >> 8) & 0xff);
    }
    return data + samples + "ADLR";   // the checksum, which readers do not read
}

// LZW data putting out each sample as its own code, then the end code.
std::string LzwCodes(const std::string& samples)
{
    std::vector<int> codes{256};
    for (char c : samples)
        codes.push_back(static_cast<unsigned char>(c));
    codes.push_back(257);
    std::string data;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (int code : codes) {
        buffer = (buffer << 9) | static_cast<std::uint32_t>(code);
        for (bits += 9; bits >= 8; bits -= 8)
            data += static_cast<char>((buffer >> (bits - 8)) & 0xff);
    }
    if (bits > 0)
        data += static_cast<char>((buffer << (8 - bits)) & 0xff);
    return data;
}

// Inline image data of the filters that are decoded end where their decoder
// has put out the samples or reached the data's own end; only then is "EI"
// looked for. Samples holding "EI" end nothing.
TEST(PdfSyntax, InlineImageDataEndWhereTheirDecoderStops)
{
    const std::string samples("\0EI\nq q\n", 8);
    struct Case {
        const char* name;
        std::string content;
        bool known = true;
    } cases[] = {
        {"stored Flate samples", "q BI /W 8 /H 1 /BPC 8 /CS /G /F /Fl ID " + StoredFlate(samples) + "\nEI Q Q"},
        {"resource colour space", "q BI /CS /R8 /W 8 /H 1 /BPC 8 /F /Fl ID " + StoredFlate(samples) + "\nEI Q Q"},
        {"resource RGB", "q BI /CS /CS3 /W 2 /H 1 /BPC 8 /F /FlateDecode ID " + StoredFlate(samples.substr(0, 6)) +
                             "EI Q Q"},
        // Behind a predictor or a second filter the samples are not what the
        // decoder puts out: its own end counts.
        {"predictor", "q BI /W 2 /H 1 /BPC 8 /CS /G /F /Fl /DP << /Predictor 12 /Columns 2 >> ID " +
                          StoredFlate(samples) + "\nEI Q Q"},
        {"second filter", "q BI /W 2 /H 1 /BPC 8 /CS /G /F [/Fl /DCT] ID " + StoredFlate(samples) + "\nEI Q Q"},
        {"no size", "q BI /F /Fl ID " + StoredFlate(samples) + "EI Q Q"},
        {"LZW up to its end code", "q BI /F /LZW /W 100 /H 1 /CS /G /BPC 8 ID " + LzwCodes(samples) + "EI Q Q"},
        {"LZW samples", "q BI /F /LZW /W 8 /H 1 /CS /G /BPC 8 ID " + LzwCodes(samples) + "EI Q Q"},
        {"RunLength literal run", "q BI /F /RL /W 8 /H 1 /CS /G /BPC 8 ID \x07" + samples + "\x80" "EI Q Q"},
        {"RunLength repeat", "q BI /F /RL /W 9 /H 1 /CS /G /BPC 8 ID \xf8" "E\x80" "EI Q Q"},
        // Damaged data: "EI" is looked for from where the decoder stopped.
        {"bad zlib header", "q BI /W 8 /H 1 /BPC 8 /CS /G /F /Fl ID ab EI Q Q"},
        {"data cut short", "q BI /W 8 /H 1 /BPC 8 /CS /G /F /Fl ID " + StoredFlate(samples).substr(0, 9), false},
    };
    for (const Case& c : cases) {
        const PdfContentBalance b = ReadWithSpaces(c.content);
        EXPECT_EQ(b.known, c.known) << c.name;
        if (!c.known)
            continue;
        EXPECT_EQ(b.open_saves, 0) << c.name;
        EXPECT_EQ(b.unmatched_restores, 1) << c.name;
        EXPECT_FALSE(b.in_inline_data) << c.name;
    }

    // Samples of a colour space named from the resources are counted only
    // where the resources name it.
    const std::string named = "q BI /W 7 /H 1 /BPC 8 /CS /R8 ID \nEI\nBI\n\nEI Q Q";
    const PdfContentBalance with = ReadWithSpaces(named);
    EXPECT_TRUE(with.known);
    EXPECT_EQ(with.unmatched_restores, 1);
    PdfContentBalance without;
    pw_pdf_content_balance(named, &without);
    EXPECT_FALSE(without.known);

    // What is decoded counts: past the limit the end is not known.
    const std::string big = "q BI /W 2000 /H 1 /BPC 8 /CS /G /F /Fl ID " + StoredFlate(std::string(2000, 'x')) +
                            "\nEI Q Q";
    PdfContentScanner limited;
    limited.set_decode_limit(1000);
    limited.feed(big);
    limited.end_stream();
    EXPECT_FALSE(limited.balance().known);
    EXPECT_GT(limited.take_decoded(), 1000u);
    PdfContentScanner unlimited;
    unlimited.feed(big);
    unlimited.end_stream();
    EXPECT_TRUE(unlimited.balance().known);
    EXPECT_EQ(unlimited.take_decoded(), 2000u);
    EXPECT_EQ(unlimited.take_decoded(), 0u);
}

// Image data that meet the end of a stream end there for one reader and run
// on for another: unless the next stream begins with their "EI", the content
// cannot be closed from here.
TEST(PdfSyntax, InlineDataAcrossStreamsAgreeOnlyAtTheirEnd)
{
    struct Case {
        const char* name;
        std::vector<std::string> streams;
        bool known;
    } cases[] = {
        {"samples run on", {"q BI /W 8 /H 1 /BPC 8 /CS /G ID abcd", "efgh EI Q"}, false},
        {"samples over, EI in the next stream", {"q BI /W 4 /H 1 /BPC 8 /CS /G ID abcd", " EI Q"}, true},
        {"searched data, EI in the next stream", {"q BI /W 4 /H 1 /F /DCT ID abcd", "EI Q"}, true},
        {"searched data run on", {"q BI /W 4 /H 1 /F /DCT ID abcd", "x EI Q"}, false},
        {"EI at the end of a stream", {"q BI /W 4 /H 1 /F /DCT ID abcd EI", "Q"}, true},
        {"decoded data run on", {"q BI /W 4 /H 1 /BPC 8 /CS /G /F /Fl ID x\x01", std::string("\x01\x04\x00\xfb\xff" "abcd EI Q", 14)},
         false},
    };
    for (const Case& c : cases) {
        PdfContentScanner scanner;
        for (const std::string& stream : c.streams) {
            scanner.feed(stream);
            scanner.end_stream();
        }
        const PdfContentBalance b = scanner.balance();
        EXPECT_EQ(b.known, c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(b.open_saves, 0) << c.name;
            EXPECT_FALSE(b.in_inline_data) << c.name;
        }
    }
}

// A stream read once from a state of the syntax and added to a reading in
// that state counts as if it had been read there: saves and restores carry
// across, a text object stays open, and the state goes on.
TEST(PdfSyntax, StreamReadOnceAddsUpAsReadInPlace)
{
    const std::vector<std::vector<std::string>> contents = {
        {"q q", "Q Q Q BT", "q ET"},
        {"q (open", "still) Q Q", "[ 1 <</A"},
        {"BT", "1 0 0 1 0 0 cm", "ET q"},
        {"q BI /W 2 /H 1 /BPC 8 /CS /G ID ", "ab EI Q", "Q"},
        {"/A BDC /B BMC", "EMC EMC EMC q", "/C BDC"},
    };
    for (const auto& streams : contents) {
        PdfContentScanner direct;
        PdfContentScanner added;
        for (const std::string& stream : streams) {
            direct.feed(stream);
            direct.end_stream();
            PdfContentScanner part = added.fresh();
            EXPECT_EQ(part.syntax_key(), added.syntax_key());
            part.feed(stream);
            part.end_stream();
            added.append(part);
            EXPECT_EQ(added.syntax_key(), direct.syntax_key()) << stream;
        }
        const PdfContentBalance a = direct.balance();
        const PdfContentBalance b = added.balance();
        EXPECT_EQ(b.open_saves, a.open_saves) << streams[0];
        EXPECT_EQ(b.unmatched_restores, a.unmatched_restores) << streams[0];
        EXPECT_EQ(b.in_text, a.in_text) << streams[0];
        EXPECT_EQ(b.open_marked, a.open_marked) << streams[0];
        EXPECT_EQ(b.known, a.known) << streams[0];
        EXPECT_EQ(pw_pdf_content_closers(b), pw_pdf_content_closers(a)) << streams[0];
    }
    // States of the syntax apart read apart.
    PdfContentScanner plain;
    PdfContentScanner in_string;
    in_string.feed("(");
    in_string.end_stream();
    EXPECT_NE(plain.syntax_key(), in_string.syntax_key());
}

// Content fed in pieces of any size reads as it does whole.
TEST(PdfSyntax, ContentReadInPiecesAsWhole)
{
    const std::string contents[] = {
        "q q BT /F1 12 Tf (a\\)b (c) d) Tj ET Q % Q q\n<< /A [ 1 <414> ] >> <<",
        "q BI /W 1 ID \x01 EIx E\x02 EI Q Q [ (x\\",
        "BT ET BT /Name#20x 1 2 3 [ (open",
        "q BI /W 4 /H 1 /BPC 8 /CS /G ID  EI( EI Q BI /IM true /W 9 /H 1 /F /A85 ID EI~>EI Q",
        "q BI /W 8 /H 1 /BPC 8 /CS /G /F /Fl ID " + StoredFlate(std::string("\0EI\nq q\n", 8)) + "\nEI Q Q " +
            "BI /F /LZW ID " + LzwCodes("EI q") + "EI Q /A BDC",
    };
    for (const std::string& content : contents) {
        PdfContentBalance whole;
        pw_pdf_content_balance(content, &whole);
        for (std::size_t piece : {1u, 2u, 3u, 7u}) {
            PdfContentScanner scanner;
            for (std::size_t at = 0; at < content.size(); at += piece)
                scanner.feed(std::string_view(content).substr(at, piece));
            scanner.end_stream();
            const PdfContentBalance b = scanner.balance();
            EXPECT_EQ(b.open_saves, whole.open_saves) << piece << ": " << content;
            EXPECT_EQ(b.unmatched_restores, whole.unmatched_restores) << piece;
            EXPECT_EQ(b.in_text, whole.in_text) << piece;
            EXPECT_EQ(b.open_marked, whole.open_marked) << piece;
            EXPECT_EQ(pw_pdf_content_closers(b), pw_pdf_content_closers(whole)) << piece << ": " << content;
        }
    }
}

}  // namespace
