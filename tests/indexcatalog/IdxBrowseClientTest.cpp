/*
 * Tests the browse client that answers from a script file of the current job and not from a live
 * index. A test sets the job id, writes the script and any failing call, then calls Initialize()
 * with a request and Browse() for the answer. The results come back in a response list or through
 * a handler, and the request as sent is read back from the job's journal. The last test browses on
 * a second thread to show that an interrupt ends a waiting call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/QdThread.h"
#include "Platform/Index/IdxBrowseClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kJob = 8801;

// The process's job for the test's lifetime.
struct CurrentJob
{
    explicit CurrentJob(int64_t jobId) { CJobJournal::SetCurrentJobId(jobId); }
    ~CurrentJob() { CJobJournal::SetCurrentJobId(0); }
};

// Writes the job's browse script (none when the body is empty) and clears its "fail" script.
void WriteScript(const std::string& body)
{
    CJobScript::Clear(kJob);
    const std::string script = IdxBrowseClient::ScriptFile(kJob);
    // The file may not exist yet, so the result is ignored; with an empty body this removal is
    // what leaves the job without a script.
    std::remove(script.c_str());
    ASSERT_FALSE(CAgentHome::EnsureFolder(CAgentHome::JobDirectory(kJob)).IsError());
    if (!body.empty())
        CTempAgentHome::WriteFile(script, body);
}

// Puts the operation into field 1 and the path into one entry of list 4, the same fields that the
// journal test reads back.
databrowse::BrowseRequest Request(int64_t operation, const std::string& path)
{
    databrowse::BrowseRequest request;
    EXPECT_EQ(0, request.setint64(1, operation));
    CNMessageBasePtr browsePath = request.addlistobject(4);
    EXPECT_TRUE(browsePath);
    // A function that returns a value cannot use ASSERT, so the null case is reported above and
    // skipped here.
    if (browsePath)
        EXPECT_EQ(0, browsePath->setstring(1, path));
    return request;
}

databrowse::BrowseResponseList NewResponseList()
{
    return databrowse::BrowseResponseList();
}

// The names of the items of every response, in order.
std::vector<std::string> ItemNames(const CNMessageBase& list)
{
    std::vector<std::string> names;
    for (const CNMessageBasePtr& response : list.getlistobject(1))
    {
        CNMessageBasePtr result = response->getobject(9);
        // A response need not carry a result; it then adds no names.
        if (!result)
            continue;
        for (const CNMessageBasePtr& item : result->getlistobject(6))
        {
            std::string name;
            EXPECT_EQ(0, item->getstring(9, name));
            names.push_back(name);
        }
    }
    return names;
}

// One response of type 1 with a single item. The name goes into the XML unescaped, so it must not
// contain quotes or markup.
std::string Answer(const std::string& name)
{
    return "<databrowse_BrowseResponseList><responses respType=\"1\"><result><items name=\"" + name +
           "\"/></result></responses></databrowse_BrowseResponseList>";
}

// The order matters, as the first match answers. The first entry has no path and so takes
// operation 11 with any path; the last has no operation and takes any request for "/data" that got
// that far.
const std::string kScript = "<IdxBrowseScript>"
                            "<browse operation=\"11\">" + Answer("carry") + "</browse>"
                            "<browse operation=\"0\" path=\"\\\">" + Answer("root") + "</browse>"
                            "<browse path=\"/data\">" + Answer("data") + "</browse>"
                            "</IdxBrowseScript>";

// Records the type of each response in order of arrival. It returns true each time, and the next
// response still arrives.
struct BrowseBack : public IdxBrowseClientResp
{
    std::vector<int64_t> types;
    bool processResp(CNMessageBase& message) override
    {
        int64_t type = 0;
        EXPECT_EQ(0, message.getint64(1, type));
        types.push_back(type);
        return true;
    }
};
}  // namespace

// The first entry that matches the operation and the browse path answers; the request as sent is
// journaled and reads back as the same message.
TEST(IdxBrowseClientTest, AnswersFromTheMatchingScriptEntryAndJournalsTheRequest)
{
    struct Case
    {
        int64_t operation;
        std::string requestPath;
        std::string browsePath;  // of the request record, empty: none
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {11, "\\", "", {"carry"}},       // the operation decides, whatever the path
        {0, "\\", "", {"root"}},
        {1, "\\", "/data", {"data"}},    // the record's path replaces the request's
        {0, "/data", "", {"data"}},      // operation 0 but another path: the next entry
        {1, "/other", "", {}},           // nothing matches: no responses, success
    };
    CTempAgentHome home("idxbrowse");
    CurrentJob job(kJob);
    WriteScript(kScript);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.operation) + " " + c.requestPath + " " + c.browsePath);
        // Leaves just this row's request in the journal, which the count of one call below relies
        // on.
        CJobJournal::Remove(kJob);
        IdxBrowseClient client;
        ASSERT_EQ(0, client.Initialize(Request(c.operation, c.requestPath), nullptr, 2000, nullptr, nullptr));
        EXPECT_FALSE(client.isInitFailed());
        EXPECT_TRUE(client.isIndexingV2BrowseRequest());
        client.setWorkerId("w1");
        IdxBrowseClientReq record;
        record.m_sPath = c.browsePath;
        databrowse::BrowseResponseList list = NewResponseList();
        // Passing nullptr keeps the path of the initial request; a record replaces it for this
        // browse.
        EXPECT_EQ(0, client.Browse(c.browsePath.empty() ? nullptr : &record, list));
        EXPECT_EQ(c.items, ItemNames(list));

        const std::vector<std::string> calls = CJobJournal::ReadCalls(kJob, "IdxBrowseClient::Browse");
        ASSERT_EQ(1u, calls.size());
        std::vector<std::string> fields;
        ASSERT_TRUE(CJobJournal::SplitFields(calls[0], fields));
        ASSERT_EQ(3u, fields.size());
        // The second field carries the id given to setWorkerId() above.
        EXPECT_EQ("w1", fields[1]);
        databrowse::BrowseRequest sent;
        ASSERT_EQ(0, sent.unserialize(fields[2]));
        int64_t operation = -1;
        EXPECT_EQ(0, sent.getint64(1, operation));
        EXPECT_EQ(c.operation, operation);
        std::vector<CNMessageBasePtr> paths = sent.getlistobject(4);
        // Exactly one path shows that the record's path replaced the request's and was not added
        // to it. The assertion also guards the access to paths[0].
        ASSERT_EQ(1u, paths.size());
        std::string path;
        EXPECT_EQ(0, paths[0]->getstring(1, path));
        // For operation 1 with request path "\" and record path "/data" the journal must show
        // "/data"; with an empty record path it shows the request's own.
        EXPECT_EQ(c.browsePath.empty() ? c.requestPath : c.browsePath, path);
    }
}

// Every way the client fails, and what still answers after it.
TEST(IdxBrowseClientTest, ScriptedAndMalformedFailures)
{
    struct Case
    {
        const char* name;
        std::string script;       // empty: no script file
        std::string failingCall;  // scripted in the job's "fail" file
        int initResult;           // 0 or negative
        // False for the script that says indexingVersion="1" and true for the others, even when
        // initialising failed.
        bool v2;
        // A failed Initialize() makes the browse return -1 too, while a result given in the script
        // is passed on as it is, here -5.
        int browseResult;
        // Zero in each row: the "scripted result" entry contains an answer, but its negative
        // result keeps it out of the list.
        size_t responses;
    };
    const std::vector<Case> cases = {
        {"no script", "", "", 0, true, 0, 0},
        {"malformed script", "<IdxBrowseScript><browse>", "", -1, true, -1, 0},
        {"initialise fails", "<IdxBrowseScript/>", "IdxBrowseClient::Initialize", -1, true, -1, 0},
        {"browse fails", "<IdxBrowseScript/>", "IdxBrowseClient::Browse", 0, true, -1, 0},
        {"scripted result", "<IdxBrowseScript><browse result=\"-5\">" + Answer("x") + "</browse></IdxBrowseScript>",
         "", 0, true, -5, 0},
        {"first indexing version", "<IdxBrowseScript indexingVersion=\"1\"/>", "", 0, false, 0, 0},
    };
    CTempAgentHome home("idxbrowse");
    CurrentJob job(kJob);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteScript(c.script);
        // Has to follow WriteScript(), which clears the job's scripted failures.
        if (!c.failingCall.empty())
        {
            ASSERT_FALSE(CJobScript::ScriptFailure(kJob, c.failingCall).IsError());
        }
        IdxBrowseClient client;
        EXPECT_EQ(c.initResult, client.Initialize(Request(0, "\\"), nullptr, 2000, nullptr, nullptr));
        EXPECT_EQ(c.initResult < 0, client.isInitFailed());
        EXPECT_EQ(c.v2, client.isIndexingV2BrowseRequest());
        databrowse::BrowseResponseList list = NewResponseList();
        // Called even after a failed Initialize(), to show that it then returns an error of its
        // own.
        EXPECT_EQ(c.browseResult, client.Browse(nullptr, list));
        EXPECT_EQ(c.responses, list.getlistobject(1).size());
    }
}

// A response handler receives the responses in order; the list stays empty.
TEST(IdxBrowseClientTest, HandlerReceivesTheResponses)
{
    CTempAgentHome home("idxbrowse");
    CurrentJob job(kJob);
    // The types run 4 and then 1, so a handler that got them sorted or reversed would fail the
    // test.
    WriteScript("<IdxBrowseScript><browse><databrowse_BrowseResponseList><responses respType=\"4\"/>"
                "<responses respType=\"1\"/></databrowse_BrowseResponseList></browse></IdxBrowseScript>");
    // Declared before the client, which is given its address, so it is destroyed after it.
    BrowseBack handler;
    IdxBrowseClient client;
    ASSERT_EQ(0, client.Initialize(Request(1, "/"), &handler, 2000, "q", nullptr));
    databrowse::BrowseResponseList list = NewResponseList();
    EXPECT_EQ(0, client.Browse(nullptr, list));
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<int64_t>{4, 1}), handler.types);
    EXPECT_TRUE(list.getlistobject(1).empty());
}

namespace
{
// Carries one browse to another thread and its result back. The result is written by that thread
// and may be read once it has been joined.
struct BrowseThread
{
    IdxBrowseClient client;
    int result = 0;
    // Static because the thread takes a plain function pointer; the object comes in through the
    // context argument.
    static void* Run(void* context)
    {
        BrowseThread* self = static_cast<BrowseThread*>(context);
        databrowse::BrowseResponseList list = NewResponseList();
        self->result = self->client.Browse(nullptr, list);
        return nullptr;
    }
};
}  // namespace

// A browse that waits for the index returns when the interrupt is signalled, before or during it.
TEST(IdxBrowseClientTest, InterruptEndsAWaitingBrowse)
{
    CTempAgentHome home("idxbrowse");
    CurrentJob job(kJob);
    WriteScript("<IdxBrowseScript><browse waitForInterrupt=\"1\">" + Answer("late") + "</browse></IdxBrowseScript>");
    for (bool before : {true, false})
    {
        SCOPED_TRACE(before ? "signalled before" : "signalled during");
        auto interrupt = std::make_shared<IdxBrowseClientInterrupt>();
        BrowseThread browse;
        ASSERT_EQ(0, browse.client.Initialize(Request(0, "\\"), nullptr, 2000, nullptr, interrupt));
        // No browse is waiting yet, so the interrupt has to remember the signal; otherwise the
        // browse would block and the join below would not return.
        if (before)
            interrupt->Interrupt();
        QdThread thread;
        ASSERT_EQ(0, thread.createThread(&BrowseThread::Run, &browse));
        // The new thread may or may not have reached its wait by now. Both orders must give the
        // same result, so no delay is needed.
        if (!before)
            interrupt->Interrupt();
        // Must come before browse.result is read, and before the browse object goes out of scope
        // while the thread still uses it.
        ASSERT_EQ(0, thread.joinThread());
        EXPECT_EQ(IdxBrowseClient::eBrowseInterrupted, browse.result);
        EXPECT_EQ(1u, interrupt->GetInterruptCount());
    }
}
