/*
 * Runs the dir-change post-processing over hand-written earlier images and a small scan, and
 * checks what it hands over as new, what it names as deleted and what it leaves in the new image.
 * A test writes earlier images with Image, then calls Scan, which opens the index, loads the
 * reference and records four items, then Run, which does the comparing and closes the
 * deleted-items file. The order matters: Scan loads what Image wrote, and Run needs the groups and
 * the deleted-items file that Scan sets up. The index is reached through static calls, so a test
 * that scans in rounds closes it between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "Base/FXErrorUtil.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/CPostProcessDirChange.h"
#include "Scan/IncrementalDirChange.h"
#include "dirchange/CDirChangeTestCallback.h"
#include "dirchange/DirChangeTestSupport.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;

namespace
{
// The results folder R and a tree T on disk; the earlier images are written as text; this
// scan's image holds T, T/kept (selected), T/old (not selected, unchanged) and T/new (new, not
// selected).
class PostProcessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        tree = home.Path() + "/tree";
        ASSERT_EQ(0, mkdir(tree.c_str(), 0755));
        for (const char* name : {"/kept", "/old", "/new"})
            CTempAgentHome::WriteFile(tree + name, "data");
        // The callback shares these two objects with the fixture, so what the step hands over can
        // be read from postProcess->handed afterwards.
        callback->postProcess = postProcess;
        callback->failures = failures;
    }
    std::string Results(const std::string& name) const { return home.Path() + "/" + name; }
    void Image(const std::string& name, const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        WriteImage(Results(name), text);
    }
    // "D|T", "F|T/kept" ... for names relative to the tree.
    std::string D(const std::string& name) const { return "D|" + tree + name; }
    std::string F(const std::string& name, const std::string& info = "") const { return "F|" + tree + name + info; }

    // Opens this scan's image, loads the reference (when given) and records the scan's items.
    void Scan(const std::string& loaded, bool bIncrImage = true)
    {
        // A failing ASSERT leaves this helper only; the test that called Scan goes on.
        ASSERT_FALSE(IncrementalDirChange::Init(1, Results("DCTmp.qdf"), nullptr, false, bIncrImage, false).IsError());
        if (!loaded.empty())
        {
            ASSERT_FALSE(IncrementalDirChange::SetPreviousBackingFile(Results(loaded)).IsError());
        }
        writer = std::make_shared<IncrementalDirChange>(1, 1, false);
        Record("", true, true);
        Record("/kept", false, true);
        Record("/old", false, false);
        // Recorded but not selected, like /old. The reference images list /old and lack /new, so
        // the comparison alone can tell the two apart.
        Record("/new", false, false);
        COutputResources group;
        group.m_nIndex = 1;
        group.m_strSourceVolume = "/";
        group.m_ptrDirChangeConsumer = writer;
        // Appends to the fixture's list: a test that scans twice has to clear groups first, or the
        // step would get the earlier round's writer as well.
        groups.push_back(group);
        // Opened afresh by each Scan, so lines of an earlier round do not show up in DeletedLines.
        deleted = std::make_shared<CIncrFlatCollectFile>(0, Results("CollectInc2.qdf"), "w");
    }
    void Record(const std::string& name, bool folder, bool selected)
    {
        CItemPtr ptrItem = MakeItem(tree + name, folder);
        if (selected)
            ptrItem->setSelected();
        ASSERT_FALSE(writer->Process(ptrItem).IsError());
    }
    CZuError Run(uint32_t uLevel, const std::string& reference, const std::string& previousJob, bool bIncrImage = true)
    {
        CPostProcessDirChange step(groups, uLevel, llReference, nullptr, deleted, Results("DCTmp.qdf"), Results(previousJob),
                                   Results(reference), bIncrImage);
        CZuError error = step.Run(callback);
        // Closed before the test reads the file back. Its result is checked here and kept out of
        // the return value, so a returned error comes from the step itself. EXPECT is used since
        // ASSERT cannot stand in a function that returns a value.
        const CZuError closed = deleted->Close();
        EXPECT_FALSE(closed.IsError()) << "the deleted-items file: " << closed.AsString();
        return error;
    }
    std::vector<std::string> HandedPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& handed : postProcess->handed)
            paths.push_back(handed.path);
        return paths;
    }
    std::vector<std::string> DeletedLines() const { return ReadLines(Results("CollectInc2.qdf")); }

    // Declared first, hence destroyed last, after the writer, the deleted-items file and the
    // temporary folder.
    CIndexReset reset;
    CTempAgentHome home{"dcpost"};
    std::string tree;
    // Every file of the tree is older than the reference time.
    int64_t llReference = int64_t(time(nullptr)) + 86400;
    std::shared_ptr<CDirChangeTestCallback> callback = std::make_shared<CDirChangeTestCallback>();
    std::shared_ptr<CRecordingPostProcess> postProcess = std::make_shared<CRecordingPostProcess>();
    std::shared_ptr<CFailureList> failures = std::make_shared<CFailureList>();
    std::shared_ptr<IncrementalDirChange> writer;
    std::list<COutputResources> groups;
    std::shared_ptr<CIncrFlatCollectFile> deleted;
};
}  // namespace

TEST_F(PostProcessTest, BackupTypeAndImageModeDecideWhatIsDeduced)
{
    struct Case
    {
        const char* name;
        // As the case names say: 1 is a full, 2 an incremental, 4 a differential job; 7 stands for
        // a type that is none of these and is treated like an incremental.
        uint32_t level;
        bool incrImage;
        // True makes DCInc.qdf the previous job's image while DCTot.qdf stays the reference; false
        // uses DCTot.qdf for both.
        bool previousJobDiffers;
        const char* line;  // "" when no comparison is logged
        bool handsOverNew;
        std::vector<std::string> deletedLines;
        // Deleted items come from a second comparison, with the previous job's image. Of these
        // cases it happens only for the differential in image mode whose two images differ; the
        // first comparison then logs [NO] for deleted items.
        bool extraComparison;
    } cases[] = {
        {"full", 1, false, false, "", false, {}, false},
        {"full, image mode", 1, true, false, "deduce new-items [NO] deduce deleted-items [YES]", false, {"??d/gone"}, false},
        {"incremental", 2, false, false, "deduce new-items [YES] deduce deleted-items [NO]", true, {}, false},
        {"incremental, image mode", 2, true, false, "deduce new-items [YES] deduce deleted-items [YES]", true, {"??d/gone"}, false},
        {"differential after the full", 4, true, false, "deduce new-items [YES] deduce deleted-items [YES]", true, {"??d/gone"}, false},
        {"differential, image mode", 4, true, true, "deduce new-items [YES] deduce deleted-items [NO]", true, {"??d/gone2"}, true},
        {"differential", 4, false, true, "deduce new-items [YES] deduce deleted-items [NO]", true, {}, false},
        {"other type, image mode", 7, true, false, "deduce new-items [YES] deduce deleted-items [YES]", true, {"??d/gone"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The recorder and the groups belong to the fixture and keep their content from one case
        // to the next.
        postProcess->handed.clear();
        groups.clear();
        Image("DCTot.qdf", {D(""), F("/kept"), F("/old"), F("/gone")});
        // /gone is only in DCTot.qdf and /gone2 only in DCInc.qdf, so the deleted line tells which
        // image it was deduced from.
        Image("DCInc.qdf", {D(""), F("/kept"), F("/old"), F("/gone2")});
        Scan("DCTot.qdf", c.incrImage);
        // Created after Scan and anew for each case, so a count of 0 below speaks of this case's
        // step.
        CLogCapture log(5);
        ASSERT_FALSE(Run(c.level, "DCTot.qdf", c.previousJobDiffers ? "DCInc.qdf" : "DCTot.qdf", c.incrImage).IsError())
            << log.Dump();
        if (*c.line)
            EXPECT_TRUE(log.Has(4, "comparing with " + Results("DCTot.qdf") + " " + c.line)) << log.Dump();
        else
            EXPECT_EQ(0u, log.Count("comparing with")) << log.Dump();
        EXPECT_EQ(c.extraComparison,
                  log.Has(0, "comparing with previous dir change [" + Results("DCInc.qdf") + "] to get deleted items"));
        // Compacting is logged exactly in the cases that run without image mode.
        EXPECT_EQ(!c.incrImage, log.Has(4, "compacting dirchange"));
        EXPECT_EQ(c.handsOverNew ? std::vector<std::string>{tree + "/new"} : std::vector<std::string>(), HandedPaths());
        std::vector<std::string> expected;
        for (const std::string& line : c.deletedLines)
            expected.push_back(line.substr(0, 3) + tree + line.substr(3));
        EXPECT_EQ(expected, DeletedLines());
        ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    }
}

TEST_F(PostProcessTest, MissingImagesAreLoggedNotFailed)
{
    // Neither image was written to disk and none is loaded. A missing image must not count as an
    // empty one: all items of the scan would then be handed over as new.
    Scan("");
    CLogCapture log(5);
    ASSERT_FALSE(Run(4, "DCTot.qdf", "DCInc.qdf").IsError());
    EXPECT_TRUE(log.Has(5, "not comparing with previous dir change [" + Results("DCTot.qdf") + "] since it is not found"));
    EXPECT_TRUE(log.Has(-1, "not comparing with previous dir change [" + Results("DCInc.qdf") + "] since it is not found"));
    EXPECT_TRUE(postProcess->handed.empty());
    EXPECT_TRUE(DeletedLines().empty());
}

TEST_F(PostProcessTest, AReferenceTheIndexDidNotLoadIsComparedAsItIs)
{
    // Prepare found no previous image; the reference named now exists: it is compared itself,
    // never an empty image (which would take every file for new).
    Image("DCTot.qdf", {D(""), F("/kept"), F("/old"), F("/gone")});
    // The image is on disk but deliberately not loaded, so the step has to open the reference by
    // the name given to Run.
    Scan("");
    ASSERT_FALSE(Run(2, "DCTot.qdf", "DCTot.qdf").IsError());
    EXPECT_EQ(std::vector<std::string>{tree + "/new"}, HandedPaths());
    EXPECT_EQ(std::vector<std::string>{"??d" + tree + "/gone"}, DeletedLines());
}

TEST_F(PostProcessTest, FullOnlyItemsAreKeptInTheNewImage)
{
    // <BFQ>1 is the full-only frequency; <IS>0 says the item was not selected.
    const std::string fullOnly = "|<IS>0|<CI>1|<BFQ>1";
    for (bool bIgnore : {true, false})
    {
        SCOPED_TRACE(bIgnore ? "full-only items ignored" : "full-only items counted");
        groups.clear();
        callback->ignoreFullOnly = bIgnore;
        // The scan records neither /fo nor /fodir nor /fodir/c, so all three look deleted; the
        // flag in the callback decides what becomes of the two full-only ones.
        Image("DCTot.qdf", {D(""), F("/fo", fullOnly), "D|" + tree + "/fodir" + fullOnly, F("/fodir/c"), F("/kept"), F("/old")});
        Scan("DCTot.qdf");
        ASSERT_FALSE(Run(2, "DCTot.qdf", "DCTot.qdf").IsError());
        // Closed before the image is read, and before the next round's Init opens the same file
        // name again.
        ASSERT_FALSE(IncrementalDirChange::Close().IsError());
        std::vector<std::string> image = ImageLines(Results("DCTmp.qdf"));
        if (bIgnore)
        {
            // Held back and written again; the entries of the full-only folder are judged one by one.
            EXPECT_EQ(std::vector<std::string>{"??d" + tree + "/fodir/c"}, DeletedLines());
            EXPECT_NE(image.end(), std::find(image.begin(), image.end(), F("/fo", fullOnly)));
            EXPECT_NE(image.end(), std::find(image.begin(), image.end(), "D|" + tree + "/fodir" + fullOnly));
        }
        else
        {
            EXPECT_EQ((std::vector<std::string>{"??d" + tree + "/fo", "??D" + tree + "/fodir"}), DeletedLines());
            EXPECT_EQ(image.end(), std::find(image.begin(), image.end(), F("/fo", fullOnly)));
        }
        // Next to them the image holds every record of the scan.
        EXPECT_NE(image.end(), std::find(image.begin(), image.end(), F("/new", "|<IS>0|<CI>1")));
    }
}

TEST_F(PostProcessTest, ADeletedItemThatCannotBeWrittenFailsTheStep)
{
    Image("DCTot.qdf", {D(""), F("/kept"), F("/old"), D("/gonedir")});
    Scan("DCTot.qdf");
    ASSERT_FALSE(deleted->Close().IsError());
    CZuError error = Run(2, "DCTot.qdf", "DCTot.qdf");
    EXPECT_TRUE(error.IsError());
    // The text shows that the failure was met while comparing and passed up by the step.
    EXPECT_NE(std::string::npos, error.AsString().find("Compare failed")) << error.AsString();
}
