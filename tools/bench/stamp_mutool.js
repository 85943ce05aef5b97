// mutool run stamp_mutool.js FILE TEXT
// The peer of the stamping benchmark: puts TEXT onto every page of FILE with
// MuPDF and saves the change as an incremental update of FILE itself.
var path = scriptArgs[0];
var text = scriptArgs[1] || "CONFIDENTIAL";
var doc = new PDFDocument(path);
var font = doc.addSimpleFont(new Font("Times-Roman"), "Latin");
var n = doc.countPages();
for (var i = 0; i < n; ++i) {
    var page = doc.findPage(i);
    var res = page.get("Resources");
    if (res.isNull()) {
        res = doc.newDictionary();
        page.put("Resources", res);
    }
    var fonts = res.get("Font");
    if (fonts.isNull()) {
        fonts = doc.newDictionary();
        res.put("Font", fonts);
    }
    fonts.put("FStamp", font);
    var stm = doc.addStream("q 1 0 0 rg BT /FStamp 48 Tf 1 0 0 1 150 400 Tm ("
                            + text + ") Tj ET Q", {});
    var contents = page.get("Contents");
    if (contents.isArray())
        contents.push(stm);
    else
        page.put("Contents", [contents, stm]);
}
doc.save(path, "incremental");
