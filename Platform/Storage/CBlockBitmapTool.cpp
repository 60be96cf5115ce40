#include "Platform/Storage/CBlockBitmapTool.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAgentHomeAdvice.h"
#include "Base/CLogWriter.h"
#include "Base/CProgramLine.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Index/CJobInfoMetadataFiles.h"
#include "Platform/Storage/CBlockBitmap.h"
#include "Platform/Storage/CSnapJobFixture.h"

namespace
{
const char kDiffUsage[] =
    "skerro-blkbitmap diff --old <image> --new <image> --volume <source path> --out <bitmap> [--block-size <bytes>]\n";
const char kStoreUsage[] = "skerro-blkbitmap store --job <snapshot job> --file <bitmap> [--name <name>]\n";
const char kShowUsage[] = "skerro-blkbitmap show <bitmap>\n";
const std::string kUsage = std::string("usage: ") + kDiffUsage + "       " + kStoreUsage + "       " + kShowUsage;

const char kNotes[] =
    "\n"
    "The new image of diff is as large as the old one or larger (a grown volume: every block past\n"
    "the old end is changed); the volume's source path is absolute. store keeps only a bitmap of\n"
    "4096-byte blocks, the blocks the copy reads; a bitmap diff writes with another --block-size\n"
    "can be shown but not stored. A file whose name begins with \"-\" is given as \"./-name\".\n"
    "Numbers are decimal digits without a leading zero.\n";

const char kExitCodes[] =
    "\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  failed, the cause on standard error: an image or bitmap could not be read or written, or\n"
    "     the snapshot job's index could not keep the bitmap\n"
    "  2  command-line mistake, named on standard error: an unknown command or option, a missing or\n"
    "     malformed value, an --out that names a folder or an input, no command at all; nothing is\n"
    "     written\n";

int Usage(std::ostream& err, const std::string& why = "")
{
    if (!why.empty())
        err << CProgramLine::Of("skerro-blkbitmap", why) << "\n";
    err << kUsage;
    return 2;
}

CAgentHomeAdvice Advice() { return CAgentHomeAdvice("skerro-blkbitmap", "run the command again"); }

// The file options of a command with their values, in the order the command opens the files.
typedef std::vector<std::pair<const char*, std::string>> FileOptions;

int Failed(std::ostream& err, const CZuError& error, const FileOptions& files = FileOptions())
{
    LOG(0, "skerro-blkbitmap failed: %s", error.AsString().c_str());
    const std::string text = error.AsString(eErrorOutputText);
    // The file refused is named by the option that gave it, as a mistake of the line is; a file
    // that could not be written ("Cannot write <path>: ...") is named so in brackets too.
    std::string said = text;
    for (const auto& file : files)
    {
        const std::string named = "[" + file.second + "]";
        size_t at = said.find(named);
        const std::string written = "Cannot write " + file.second;
        const size_t write = said.find(written);
        const size_t after = write + written.size();
        if (at == std::string::npos && write != std::string::npos &&
            (after == said.size() || said[after] == ':' || said[after] == ' '))
        {
            at = after - file.second.size();
            said.replace(at, file.second.size(), named);
        }
        if (at == std::string::npos)
            continue;
        said.insert(at, std::string(file.first) + " ");
        if (said.compare(0, 5, "File ") == 0 && at == 5)
            said.erase(0, 5);
        break;
    }
    err << CProgramLine::Of("skerro-blkbitmap", said) << "\n";
    const std::string advice = Advice().For(error);
    if (!advice.empty())
        err << "  what to do: " << advice << "\n";
    return 1;
}

// "--name value" pairs after the command, each option once; the mistake (empty when none) names
// an unknown, repeated or dangling option, or the first required one that is missing.
std::string ReadOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                        const std::vector<std::string>& required, std::map<std::string, std::string>& values)
{
    for (size_t i = 1; i < args.size(); i += 2)
    {
        if (std::find(known.begin(), known.end(), args[i]) == known.end())
            return "unknown option [" + args[i] + "] of " + args[0];
        // The next word is the value, unless it is another option (an empty variable before it
        // left the value out).
        if (i + 1 >= args.size() || std::find(known.begin(), known.end(), args[i + 1]) != known.end())
            return args[i] + " needs a value";
        if (values.count(args[i]))
            return args[i] + " is given twice";
        if (args[i + 1].empty())
            return args[i] + " is empty: it needs a value";
        values[args[i]] = args[i + 1];
    }
    for (const std::string& option : required)
        if (!values.count(option))
            return args[0] + " needs " + option;
    return std::string();
}
}  // namespace

void CBlockBitmapTool::PrintUsage(std::ostream& out)
{
    out << kUsage << kNotes << "\n" << CAgentHome::HelpText() << kExitCodes;
}

int CBlockBitmapTool::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return Usage(err, "no command");
    const std::string& command = args[0];
    // "<command> --help": that command's usage.
    const std::map<std::string, const char*> usages = {{"diff", kDiffUsage}, {"store", kStoreUsage}, {"show", kShowUsage}};
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h") && usages.count(command))
    {
        out << "usage: " << usages.at(command) << kNotes << kExitCodes;
        return 0;
    }
    std::map<std::string, std::string> values;
    if (command == "diff")
    {
        const std::string mistake = ReadOptions(args, {"--old", "--new", "--volume", "--out", "--block-size"},
                                                {"--old", "--new", "--volume", "--out"}, values);
        if (!mistake.empty())
            return Usage(err, mistake);
        uint64_t ullBlockSize = CBlockBitmap::kDefaultBlockSize;
        if (values.count("--block-size") &&
            (!CArguments::ParsePlainDecimal(values["--block-size"], uint64_t(1) << 30, ullBlockSize) || ullBlockSize == 0))
            return Usage(err, "--block-size takes a number of bytes from 1 to 1073741824 (decimal digits without a leading "
                              "zero), not [" + values["--block-size"] + "]");
        if (values["--volume"].empty() || values["--volume"][0] != '/')
            return Usage(err, "--volume takes the volume's source path, an absolute path, not [" + values["--volume"] + "]");
        // The bitmap never takes the place of a folder, an image or the volume it describes.
        struct stat outStatus;
        const bool bOutExists = ::stat(values["--out"].c_str(), &outStatus) == 0;
        if (bOutExists && S_ISDIR(outStatus.st_mode))
            return Usage(err, "--out [" + values["--out"] + "] is a folder: give the bitmap's file name");
        for (const char* input : {"--old", "--new", "--volume"})
        {
            struct stat inputStatus;
            if (values[input] == values["--out"] ||
                (bOutExists && ::stat(values[input].c_str(), &inputStatus) == 0 && inputStatus.st_dev == outStatus.st_dev &&
                 inputStatus.st_ino == outStatus.st_ino))
                return Usage(err, std::string("--out names the file of ") + input + " [" + values[input] +
                                      "]; the bitmap is written to a file of its own");
        }
        CBlockBitmap bitmap;
        CZuError error = CBlockBitmap::Compute(values["--old"], values["--new"], values["--volume"], ullBlockSize, bitmap);
        if (!error.IsError())
            error = bitmap.Save(values["--out"]);
        if (error.IsError())
            return Failed(err, error, {{"--old", values["--old"]}, {"--new", values["--new"]}, {"--out", values["--out"]}});
        // A volume that is not on this host is kept as named; store takes the bitmap only for a
        // volume a snapshot job took.
        struct stat volumeStatus;
        if (::stat(values["--volume"].c_str(), &volumeStatus) != 0)
            err << "skerro-blkbitmap: warning: --volume [" << values["--volume"] << "] does not exist on this host; store keeps "
                << "the bitmap only for a volume a snapshot job took\n";
        // The copy reads blocks of one size: a bitmap of another is for show alone.
        if (ullBlockSize != CBlockBitmap::kDefaultBlockSize)
            err << "skerro-blkbitmap: warning: the bitmap has blocks of " << ullBlockSize << " bytes; store keeps only a bitmap of "
                << CBlockBitmap::kDefaultBlockSize << "-byte blocks, the blocks the copy reads (make it without --block-size)\n";
        out << bitmap.CountSet() << " of " << bitmap.GetBlockCount() << " blocks changed\n";
        return 0;
    }
    if (command == "store")
    {
        uint64_t ullJob = 0;
        const std::string mistake = ReadOptions(args, {"--job", "--file", "--name"}, {"--job", "--file"}, values);
        if (!mistake.empty())
            return Usage(err, mistake);
        if (!CArguments::ParsePlainDecimal(values["--job"], INT64_MAX, ullJob) || ullJob == 0)
            return Usage(err, "--job takes a whole number from 1 to 9223372036854775807 (decimal digits without a leading "
                              "zero), not [" + values["--job"] + "]");
        if (values.count("--name") && !CJobInfoMetadataFiles::IsFileName(values["--name"]))
            return Usage(err, "--name takes a plain file name (not empty, no \"/\", not \".\" or \"..\"), not [" +
                                  values["--name"] + "]");
        // Only a well-formed bitmap is kept; the job is looked at only for one: one mistake at a time.
        CBlockBitmap bitmap;
        CZuError error = CBlockBitmap::Load(values["--file"], bitmap);
        if (error.IsError())
            return Failed(err, error, {{"--file", values["--file"]}});
        // The copy reads blocks of one size: a bitmap of another is refused for what it is, before
        // the agent home or the job is looked at.
        if (bitmap.GetBlockSize() != CBlockBitmap::kDefaultBlockSize)
        {
            err << "skerro-blkbitmap: the bitmap " << values["--file"] << " has blocks of " << bitmap.GetBlockSize()
                << " bytes; the copy reads blocks of " << CBlockBitmap::kDefaultBlockSize
                << " bytes: make it with diff without --block-size\n";
            return 1;
        }
        // A bitmap belongs to a snapshot job the storage knows (skerro-admin snapshot take), in an
        // agent home that is there.
        const CZuError refused = CAgentHome::CheckRoot();
        if (FXErrorUtil::IsWin32(refused, FXWin32::kInvalidParameter))
        {
            err << CProgramLine::Of("skerro-blkbitmap", refused.AsString(eErrorOutputText)) << ": nothing is stored\n";
            return 1;
        }
        const std::string missing = CAgentHome::Missing();
        if (!missing.empty())
        {
            err << CProgramLine::Of("skerro-blkbitmap", missing) << ": nothing is stored\n"
                << "  what to do: " << Advice().Missing() << "\n";
            return 1;
        }
        CSnapJobFixture snapJob;
        CZuError jobError = CSnapJobFixture::Load(int64_t(ullJob), snapJob);
        if (FXErrorUtil::IsWin32(jobError, FXWin32::kNotFound))
        {
            err << "skerro-blkbitmap: the storage knows no snapshots of job " << ullJob
                << ": take them first (skerro-admin snapshot take --job " << ullJob << " --source <volume>)\n";
            return 1;
        }
        if (jobError.IsError())
            return Failed(err, jobError);
        std::string content;
        // The copy of the job takes only a bitmap of one of its volumes, in blocks of the size it
        // reads: any other is refused now, not when the copy runs.
        // The volume is known by its name or, named otherwise (a link on its path), by identity.
        const CSnapJobFixture::SVolume* pVolume = nullptr;
        std::string volumes;
        struct stat named;
        const bool bNamed = ::stat(bitmap.GetVolume().c_str(), &named) == 0;
        for (const CSnapJobFixture::SVolume& volume : snapJob.volumes)
        {
            struct stat taken;
            if (!pVolume && (volume.strSource == bitmap.GetVolume() ||
                             (bNamed && ::stat(volume.strSource.c_str(), &taken) == 0 && taken.st_dev == named.st_dev &&
                              taken.st_ino == named.st_ino)))
                pVolume = &volume;
            volumes += (volumes.empty() ? "" : ", ") + volume.strSource;
        }
        const bool bJobsVolume = pVolume != nullptr;
        if (!bJobsVolume)
        {
            err << "skerro-blkbitmap: the bitmap " << values["--file"] << " is of volume " << bitmap.GetVolume()
                << ", which snapshot job " << ullJob << " did not take (its volumes: " << (volumes.empty() ? "none" : volumes)
                << "); make it with diff --volume <the volume>\n";
            return 1;
        }
        // A bitmap of another size than the volume's snapshot would mark blocks the copy never reads.
        struct stat snapshot;
        if (::stat(pVolume->strSnapshot.c_str(), &snapshot) == 0 && S_ISREG(snapshot.st_mode))
        {
            const uint64_t ullBlocks = (uint64_t(snapshot.st_size) + CBlockBitmap::kDefaultBlockSize - 1) / CBlockBitmap::kDefaultBlockSize;
            if (bitmap.GetBlockCount() != ullBlocks)
            {
                err << "skerro-blkbitmap: the bitmap " << values["--file"] << " has " << bitmap.GetBlockCount()
                    << " blocks; the snapshot of " << pVolume->strSource << " that job " << ullJob << " took has " << ullBlocks
                    << ": make it with diff --new <that snapshot>\n";
                return 1;
            }
        }
        error = FXFile::ReadWholeFile(values["--file"], content, FXFile::kMaxJobFileBytes);
        std::string parent, name;
        if (!error.IsError() && values.count("--name"))
            name = values["--name"];
        else if (!error.IsError())
            error = FXPath::SplitParentPath(values["--file"], parent, name);
        if (!error.IsError())
            error = CJobInfoMetadataFiles::Store(int64_t(ullJob), "BlockLevelBitmaps", name, content);
        if (error.IsError())
            return Failed(err, error, {{"--file", values["--file"]}});
        out << "bitmap " << name << " kept for job " << ullJob << "\n";
        return 0;
    }
    if (command == "show")
    {
        if (args.size() != 2)
            return Usage(err, args.size() < 2 ? "show needs a bitmap file" : "show takes one bitmap file, not [" + args[2] + "]");
        if (args[1].empty())
            return Usage(err, "the bitmap file's name is empty: give the bitmap file");
        if (args[1].size() > 1 && args[1][0] == '-')
            return Usage(err, "unknown option [" + args[1] + "] of show (a file whose name begins with \"-\" is given as \"./" + args[1] + "\")");
        CBlockBitmap bitmap;
        CZuError error = CBlockBitmap::Load(args[1], bitmap);
        if (error.IsError())
            return Failed(err, error);
        out << "volume " << bitmap.GetVolume() << "\nblockSize " << bitmap.GetBlockSize() << "\nblocks " << bitmap.GetBlockCount()
            << "\n";
        for (const auto& run : bitmap.Runs())
            out << run.first << " " << run.second << "\n";
        return 0;
    }
    return Usage(err, "unknown command [" + command + "]");
}
