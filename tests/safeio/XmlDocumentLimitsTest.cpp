#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "Base/CZuXDocument.h"
#include "Base/CZuXParser.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/TrueUp/TrueUpStateManager.h"
#include "SafeioSupport.h"
#include "Scan/QdErrorControl.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "support/MemoryBound.h"

// XML documents whose few bytes would cost the readers without bound: internal entities that
// expand a thousandfold, and elements nested far deeper than any document of the agent. Every
// reader refuses them with a clear error, at about the cost of reading their text.
namespace
{
// 53 KB: one entity of 50,000 characters used 999 times (about 50 million characters once
// expanded), within the parser's limit of 1,000 entity expansions.
std::string EntityDocument()
{
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE TrueUpState [<!ENTITY a \"" + std::string(50000, 'x') +
                       "\">]>\n<TrueUpState><JobId>1</JobId><Pad>";
    for (int i = 0; i < 999; ++i)
        text += "&a;";
    return text + "</Pad></TrueUpState>\n";
}

std::string DeepDocument(size_t depth)
{
    std::string text;
    text.reserve(depth * 7);
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Sets the peak (VmHWM) to the present size, so that it tells the peak of what runs next.
void ResetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// One reader of XML: given the text and a file holding it, the error it reports (with the log
// lines it wrote), empty when it took the document.
struct Reader
{
    const char* name;
    bool readsFile; // its error names the file
    std::function<std::string(const std::string& text, const std::string& path)> read;
};

std::string Logged(const CLogCapture& log)
{
    std::string text;
    for (const CLogCapture::Line& line : log.Lines())
        if (line.level == -1)
            text += line.text + "\n";
    return text;
}

const Reader kReaders[] = {
    {"DocumentText", false,
     [](const std::string& text, const std::string&) {
         CZuXDocument document;
         CZuError e = document.LoadFromString(text);
         if (e.IsError())
             return e.AsString(eErrorOutputText);
         std::string saved;
         e = document.SaveAsString(saved, BZuXFormat(BZuXFormat::FORMAT_PRETTY));
         return std::string("loaded; saved: ") + (e.IsError() ? e.AsString(eErrorOutputText) : "ok");
     }},
    {"DocumentFile", true,
     [](const std::string&, const std::string& path) {
         CZuXDocument document;
         CZuError e = document.LoadFromFile(path);
         return e.IsError() ? e.AsString(eErrorOutputText) : std::string();
     }},
    {"Message", false,
     [](const std::string& text, const std::string&) {
         CNMessageBase message(CNMessageBase::eFamilyApp, CNMessageBase::eTypeJobErrorDecisionRuleList);
         return message.unserialize(text) == 0 ? std::string() : message.GetLastErrorText();
     }},
    {"RulesFile", true,
     [](const std::string&, const std::string& path) {
         CLogCapture log;
         QdErrorControl control(path, QdErrorControl::PATH_UNIX);
         return Logged(log);
     }},
    {"RulesFromServer", false,
     [](const std::string& text, const std::string&) {
         CLogCapture log;
         QdErrorControl control(text, nullptr, QdErrorControl::PATH_UNIX);
         return Logged(log);
     }},
    {"TrueUpState", true,
     [](const std::string&, const std::string& path) {
         TrueUpStateManager state;
         CZuError e = state.LoadStateFromDoc(path);
         return e.IsError() ? e.AsString(eErrorOutputText) : std::string();
     }},
};

// Runs every reader on the document in a child of its own; each must refuse it with `reason` (and
// the file's name where it read a file), end by itself, and grow by less than `maxGrowthKb`.
void ExpectRefusedByEveryReader(const std::string& document, const std::string& reason, long maxGrowthKb)
{
    CTempAgentHome home("safeio");
    const std::string path = home.Path() + "/document.xml";
    CTempAgentHome::WriteFile(path, document);
    const std::string small = DeepDocument(CZuXParser::kMaxElementDepth + 1);
    const std::string smallPath = home.Path() + "/small.xml";
    CTempAgentHome::WriteFile(smallPath, small);
    for (const Reader& reader : kReaders)
    {
        SCOPED_TRACE(reader.name);
        ChildResult result = RunInChild([&] {
            // The baseline is taken in this process after the reader has run once on a small
            // document it refuses: what a first run costs once (the reader's
            // statics, the runtime's and a sanitizer's own tables) is not the document's. The
            // peak is then reset (clear_refs 5), so only this read counts.
            reader.read(small, smallPath);
            ResetPeakRss();
            const long before = StatusKb("VmRSS");
            const std::string error = reader.read(document, path);
            return std::to_string(StatusKb("VmHWM") - before) + " " + error;
        });
        ASSERT_TRUE(result.finished) << "signal " << result.signal;
        std::istringstream in(result.text);
        long growthKb = 0;
        in >> growthKb;
        EXPECT_LT(growthKb, maxGrowthKb * kMemoryBoundFactor) << result.text.substr(0, 300);
        EXPECT_NE(std::string::npos, result.text.find(reason)) << result.text.substr(0, 600);
        if (reader.readsFile)
        {
            EXPECT_NE(std::string::npos, result.text.find(path)) << result.text.substr(0, 600);
        }
    }
}

TEST(XmlEntityDocument, EveryReaderRefusesTheDoctypeBeforeExpandingAnything)
{
    const std::string document = EntityDocument();
    ASSERT_LT(document.size(), size_t(54000));
    ExpectRefusedByEveryReader(document, "DOCTYPE", 4 * 1024);
}

TEST(XmlDeepDocument, HundredThousandLevelsAreRefusedByEveryReaderNotACrash)
{
    ExpectRefusedByEveryReader(DeepDocument(100000), "elements nest deeper than 256 levels", 16 * 1024);
}

TEST(XmlDeepDocument, TheLimitHoldsForReadingAndWritingAlike)
{
    const unsigned limit = CZuXParser::kMaxElementDepth;
    ASSERT_EQ(256u, limit);
    CZuXDocument document;
    ASSERT_FALSE(document.LoadFromString(DeepDocument(limit)).IsError());
    std::string saved;
    ASSERT_FALSE(document.SaveAsString(saved, BZuXFormat(BZuXFormat::FORMAT_PRETTY)).IsError());
    CZuXDocument again;
    EXPECT_FALSE(again.LoadFromString(saved).IsError());

    CZuError e = document.LoadFromString(DeepDocument(limit + 1));
    EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kInvalidData)) << e.AsString();
    EXPECT_NE(std::string::npos, e.AsString(eErrorOutputText).find("line 1, column ")) << e.AsString();
    EXPECT_TRUE(document.IsEmpty());

    // A document built deeper than that in memory is not written either.
    CZuXDocument built;
    CZuXNode node(built.AppendNode("a"));
    for (unsigned level = 1; level <= limit; ++level)
        node = CZuXNode(node.AppendNode("a"));
    saved.clear();
    e = built.SaveAsString(saved, BZuXFormat(BZuXFormat::FORMAT_PRETTY));
    EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kInvalidData)) << e.AsString();
    EXPECT_NE(std::string::npos, e.AsString(eErrorOutputText).find("elements nest deeper than 256 levels")) << e.AsString();
    EXPECT_TRUE(saved.empty());
}

TEST(XmlDoctype, AnyDoctypeIsRefusedAndOrdinaryDocumentsStillLoad)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool loads;
    };
    const std::string utf16 = std::string("\xFF\xFE", 2) + [] {
        std::string wide;
        for (char c : std::string("<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;</r>"))
            wide += std::string(1, c) + '\0';
        return wide;
    }();
    const std::string ordinary =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- <!DOCTYPE in a comment> --><?pi <!DOCTYPE?><r a=\"&lt;\">&amp;&#x41;</r>";
    const Case cases[] = {
        {"bare", "<!DOCTYPE r><r/>", false},
        {"after declaration, comment and instruction",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c --><?pi x?>\n<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>", false},
        {"after a comment", "<!-- c -->\n<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>", false},
        {"external", "<!DOCTYPE r SYSTEM \"/etc/passwd\"><r/>", false},
        {"utf-16", utf16, false},
        {"ordinary", ordinary, true},
        {"doctype as text", "<r>&lt;!DOCTYPE r&gt;<![CDATA[<!DOCTYPE r>]]></r>", true},
    };
    for (const Case& c : cases)
    {
        CZuXDocument document;
        CZuError e = document.LoadFromString(c.text);
        EXPECT_EQ(c.loads, !e.IsError()) << c.name << ": " << e.AsString(eErrorOutputText);
        if (!c.loads)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kInvalidData)) << c.name;
            // UTF-8 text is refused with the reason; other encodings by the parser itself.
            if (c.text != utf16)
            {
                EXPECT_NE(std::string::npos, e.AsString(eErrorOutputText).find("has a DOCTYPE declaration")) << c.name;
            }
        }
    }
    CZuXDocument document;
    ASSERT_FALSE(document.LoadFromString(ordinary).IsError());
    EXPECT_EQ("&A", document.GetRoot().GetText());
}
} // namespace
