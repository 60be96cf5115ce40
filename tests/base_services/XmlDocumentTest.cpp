/*
 * Exercises an XML document class through its own interface: texts are built or parsed, read back
 * through node handles, saved and, in the round trips, parsed again. Lookups report through two
 * channels that the tests keep apart, the returned CZuError and the node's Exists(), since asking
 * for an absent element is no error. The later tests turn to refused input, entity handling,
 * characters that plain XML 1.0 cannot hold, files, threads and the lifetime of nodes. Each test
 * builds its own documents, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Base/CZuXDocument.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "TempHome.h"

TEST(BZuXFormat, FlagsCombineWithinTheLowEightBits)
{
    EXPECT_EQ(12u, BZuXFormat(BZuXFormat::FORMAT_NO_DECLARATION | BZuXFormat::FORMAT_SHORT_EMPTY).GetFlags());
    // Both operands together are 0x30F; the expected 0x0F shows that combining flags already drops
    // bits 8 and 9, before any BZuXFormat is constructed.
    EXPECT_EQ(0x0Fu, uint32_t(BZuXFormat::FORMAT_FLAGS(0x30F) | BZuXFormat::FORMAT_FLAGS(0x200)));
    // The constructor masks as well: 0x101 keeps only 0x01.
    EXPECT_EQ(0x01u, BZuXFormat(BZuXFormat::FORMAT_FLAGS(0x101)).GetFlags());
}

TEST(CZuXDocument, MissingElementThenAppendedOne)
{
    CZuXDocument document;
    CZuXNodePtr metadata;
    // Looking up an absent element succeeds and still hands out a non-null node, so callers must
    // ask Exists() and cannot take the missing error as proof that the element is there.
    ASSERT_FALSE(document.GetNode(metadata, "Metadata").IsError());
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->Exists());
    ASSERT_FALSE(document.AppendNode(metadata, "Metadata").IsError());
    EXPECT_TRUE(metadata->Exists());

    CZuXNodePtr state;
    ASSERT_FALSE(metadata->GetNode(state, "State").IsError());
    EXPECT_FALSE(state->Exists());
    ASSERT_FALSE(metadata->AppendNode(state, "State").IsError());
    ASSERT_TRUE(state->Exists());
    EXPECT_FALSE(state->SetAttribute("Collect", true).IsError());
    EXPECT_FALSE(state->SetAttribute("Updated", (long long)1700000000).IsError());
    CZuXNodePtr fs;
    ASSERT_FALSE(metadata->AppendNode(fs, "Filesystem").IsError());
    EXPECT_FALSE(fs->SetAttribute("Path", "/a&b<c>\"d\"").IsError());

    std::string text;
    // The exact comparison below needs both flags: one leaves out the declaration, the other
    // writes State as a single tag instead of a start and an end tag. Attributes are expected in
    // the order they were set.
    ASSERT_FALSE(document.SaveAsString(text, BZuXFormat(BZuXFormat::FORMAT_NO_DECLARATION |
                                                        BZuXFormat::FORMAT_SHORT_EMPTY)).IsError());
    EXPECT_EQ("<Metadata><State Collect=\"true\" Updated=\"1700000000\"/>"
              "<Filesystem Path=\"/a&amp;b&lt;c&gt;&quot;d&quot;\"/></Metadata>",
              text);

    // A document has one root: a second AppendNode at document level gives no element.
    CZuXNodePtr second;
    ASSERT_FALSE(document.AppendNode(second, "Other").IsError());
    EXPECT_FALSE(second->Exists());
    // Operations on a missing element do nothing and say so.
    EXPECT_TRUE(FXErrorUtil::IsWin32(second->SetAttribute("a", "b"), FXWin32::kObjectNotFound));
    // Appending below a missing element again yields a missing element, so a chain of calls can
    // run to its end and be checked once.
    EXPECT_FALSE(CZuXNode(second->AppendNode("x")).Exists());
}

TEST(CZuXDocument, LoadReadAndSaveRoundTrip)
{
    const std::string source = "<?xml version=\"1.0\"?>\n"
                               "<Root version=\"2\">\n"
                               "  <!-- kept -->\n"
                               "  <Item name=\"one\" flag=\"yes\">text &amp; more</Item>\n"
                               "  <Item name=\"two\" n=\"0x20\"><![CDATA[<raw>]]></Item>\n"
                               "  <Other/>\n"
                               "</Root>\n";
    CZuXDocument document;
    ASSERT_FALSE(document.LoadFromString(source).IsError());
    CZuXNode root = document.GetRoot();
    ASSERT_EQ("Root", root.GetName());
    std::vector<CZuXNode> items = root.GetChildNodes("Item");
    ASSERT_EQ(2u, items.size());
    // Only elements count as children: two Item and one Other make 3, while the comment and the
    // line breaks between them are left out.
    EXPECT_EQ(3u, root.GetChildNodes().size());
    EXPECT_EQ("text & more", items[0].GetText());
    EXPECT_EQ("<raw>", items[1].GetText());
    bool flag = false;
    ASSERT_FALSE(items[0].GetAttribute("flag", flag).IsError());
    EXPECT_TRUE(flag);
    int64_t n = 0;
    // A 0x prefix selects hexadecimal, so "0x20" reads as 32. A leading zero selects nothing:
    // "010" further down reads as 10, not as octal 8.
    ASSERT_FALSE(items[1].GetAttribute("n", n).IsError());
    EXPECT_EQ(32, n);
    // An absent attribute and one that is there but holds no number ("one") give different errors,
    // so a caller can use a default for the first and still report the second.
    EXPECT_TRUE(FXErrorUtil::IsWin32(items[0].GetAttribute("n", n), FXWin32::kNotFound));
    EXPECT_TRUE(FXErrorUtil::IsWin32(items[0].GetAttribute("name", n), FXWin32::kInvalidParameter));
    ASSERT_FALSE(root.GetAttribute("version", n).IsError());
    EXPECT_EQ(2, n);
    ASSERT_FALSE(items[0].SetAttribute("octal", "010").IsError());
    ASSERT_FALSE(items[0].GetAttribute("octal", n).IsError());
    EXPECT_EQ(10, n);
    EXPECT_EQ("Root", items[0].GetParent().GetName());

    ASSERT_FALSE(items[0].SetText("replaced").IsError());
    ASSERT_FALSE(items[1].Remove().IsError());
    // The handle of a removed element can still be asked; it then answers like one that was never
    // found.
    EXPECT_FALSE(items[1].Exists());
    std::string saved;
    ASSERT_FALSE(document.SaveAsString(saved, BZuXFormat(BZuXFormat::FORMAT_PRETTY)).IsError());

    CZuXDocument again;
    ASSERT_FALSE(again.LoadFromString(saved).IsError()) << saved;
    EXPECT_EQ(1u, again.GetRoot().GetChildNodes("Item").size());
    EXPECT_EQ("replaced", again.GetRoot().GetChildNodes("Item")[0].GetText());
    EXPECT_NE(std::string::npos, saved.find("<!-- kept -->"));
    std::string savedAgain;
    ASSERT_FALSE(again.SaveAsString(savedAgain, BZuXFormat(BZuXFormat::FORMAT_PRETTY)).IsError());
    // Pretty output has to be stable: if the line breaks and indentation of the first save were
    // kept as text, every further load and save would add more of them.
    EXPECT_EQ(saved, savedAgain);
}

TEST(CZuXDocument, MalformedInputIsAnErrorWithItsPosition)
{
    // The inputs are, in order: no text, an unclosed element, a wrong end tag, a repeated
    // attribute, no markup, a second root, bytes that are not UTF-8, an undeclared entity and a
    // text cut off inside a tag.
    const std::vector<std::string> inputs = {
        "", "<a>", "<a></b>", "<a x=\"1\" x=\"2\"/>", "not xml", "<a/><b/>", "<a>\xff\xfe</a>", "<a>&undefined;</a>",
        "<?xml version=\"1.0\"?>\n<r>\n  <ruleList pattern=\"*.tmp\"\n", // a truncated rules file
    };
    for (const std::string& input : inputs)
    {
        CZuXDocument document;
        CZuError e = document.LoadFromString(input);
        EXPECT_TRUE(e.IsError()) << input;
        EXPECT_TRUE(document.IsEmpty()) << input;
        // Every one says where the text stops being XML, also a text without any element.
        EXPECT_EQ(0u, e.AsString(eErrorOutputText).find("Not XML: line ")) << input << ": " << e.AsString(eErrorOutputText);
    }
    CZuXDocument document;
    CZuError e = document.LoadFromString("<a>\n<b></c>\n</a>");
    ASSERT_TRUE(e.IsError());
    EXPECT_NE(std::string::npos, e.AsString(eErrorOutputText).find("line 2")) << e.AsString();
}

TEST(CZuXDocument, EntitiesAreNotExpandedWithoutBoundOrFetched)
{
    // Entity a holds ten characters and each of b to j refers ten times to the one before it, so
    // &j; would expand to 10^10 characters from less than a kilobyte of input. The parser has to
    // give up instead of expanding it.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    std::string previous = "a";
    for (char c = 'b'; c <= 'j'; ++c)
    {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&" + previous + ";";
        laughs += "\">";
        previous = std::string(1, c);
    }
    laughs += "]><l>&j;</l>";
    CZuXDocument document;
    EXPECT_TRUE(document.LoadFromString(laughs).IsError());

    TempHome home;
    const std::string secret = home.Path() + "/secret.txt";
    TempHome::WriteFile(secret, "SECRET");
    CZuXDocument external;
    CZuError e = external.LoadFromString("<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>");
    // External entities are never fetched: the document is refused.
    EXPECT_TRUE(e.IsError());
    // GetRoot and GetText are called on a document whose load failed, so they must cope with
    // having no root element.
    EXPECT_EQ(std::string::npos, external.GetRoot().GetText().find("SECRET"));
}

TEST(CZuXDocument, TextThatXml10CannotCarryStillRoundTrips)
{
    const std::string value = std::string("tab\tline\ncr\rctl\x01\x1f del\x7f c1\xc2\x85 ls\xe2\x80\xa8 \xe2\x82\xac");
    CZuXDocument document;
    CZuXNode root(document.AppendNode("r"));
    ASSERT_FALSE(root.SetAttribute("v", value).IsError());
    ASSERT_FALSE(root.SetText(value).IsError());
    std::string text;
    ASSERT_FALSE(document.SaveAsString(text, BZuXFormat(BZuXFormat::FORMAT_NO_DECLARATION)).IsError());
    // The declaration is written although FORMAT_NO_DECLARATION was asked for. Without it a parser
    // assumes XML 1.0, which does not allow control characters such as \x01 even as character
    // references.
    EXPECT_EQ(0u, text.find("<?xml version=\"1.1\""));

    CZuXDocument again;
    ASSERT_FALSE(again.LoadFromString(text).IsError()) << text;
    std::string read;
    ASSERT_FALSE(again.GetRoot().GetAttribute("v", read).IsError());
    // A parser turns a literal tab or line break inside an attribute into a blank, and a literal
    // carriage return into a line break, so equality holds only if the save writes them as
    // references.
    EXPECT_EQ(value, read);
    EXPECT_EQ(value, again.GetRoot().GetText());

    // What no XML can carry is refused when set.
    EXPECT_TRUE(root.SetAttribute("nul", std::string("a\0b", 3)).IsError());
    EXPECT_TRUE(root.SetAttribute("bad", "\xff").IsError());
    EXPECT_TRUE(root.SetAttribute("bad name", "x").IsError());
    // A name that cannot be an element name shows up as a missing node, the same answer as for a
    // second root.
    EXPECT_FALSE(CZuXNode(root.AppendNode("1invalid")).Exists());
}

TEST(CZuXDocument, FilesAreWrittenWholeAndReadBack)
{
    TempHome home;
    const std::string path = home.Path() + "/doc.xml";
    CZuXDocument document;
    CZuXNode root(document.AppendNode("Doc"));
    ASSERT_FALSE(CZuXNode(root.AppendNode("Child")).SetAttribute("k", "v").IsError());
    ASSERT_FALSE(document.SaveToFile(path).IsError());
    std::string text = TempHome::ReadFile(path);
    // Without format flags the file gets a declaration, two blanks of indentation per level and a
    // separate end tag even for an empty element.
    EXPECT_EQ(0u, text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Doc>\n  <Child k=\"v\"></Child>\n</Doc>\n"))
        << text;

    CZuXDocument read;
    ASSERT_FALSE(read.LoadFromFile(path).IsError());
    std::string value;
    ASSERT_FALSE(CZuXNode(read.GetRoot().GetNode("Child")).GetAttribute("k", value).IsError());
    EXPECT_EQ("v", value);
    CZuError e = read.LoadFromFile(home.Path() + "/missing.xml");
    EXPECT_TRUE(FXErrorUtil::IsErrNo(e, ENOENT));
}

TEST(CZuXDocument, DocumentsOnSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures(0);
    // The workers only count failures and the main thread asserts after joining. t is captured by
    // value because the loop goes on changing it; the counter is captured by reference and
    // outlives the threads thanks to the join.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t]() {
            for (int i = 0; i < 50; ++i)
            {
                CZuXDocument document;
                std::string text = "<r t=\"" + std::to_string(t) + "\"><c>" + std::to_string(i) + "</c></r>";
                if (document.LoadFromString(text).IsError() ||
                    CZuXNode(document.GetRoot().GetNode("c")).GetText() != std::to_string(i))
                    ++failures;
                // Good and broken texts alternate on every thread, so parser error state shared
                // between threads would turn up as a wrong result in one of them.
                CZuXDocument broken;
                if (!broken.LoadFromString("<r><c></r>").IsError())
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
}

TEST(CZuXDocument, NodesKeepTheirDocumentAlive)
{
    // Declared outside the block so that it outlives the document object; reading the attribute
    // afterwards works only if the node shares ownership of the parsed tree.
    CZuXNode child;
    {
        CZuXDocument document;
        ASSERT_FALSE(document.LoadFromString("<r><c a=\"1\"/></r>").IsError());
        child = CZuXNode(document.GetRoot().GetNode("c"));
    }
    std::string value;
    ASSERT_FALSE(child.GetAttribute("a", value).IsError());
    EXPECT_EQ("1", value);
}
