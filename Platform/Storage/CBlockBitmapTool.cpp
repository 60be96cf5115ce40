#include "Platform/Storage/CBlockBitmapTool.h"

#include <algorithm>
#include <map>

#include "Base/CLogWriter.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Index/CJobInfoMetadataFiles.h"
#include "Platform/Storage/CBlockBitmap.h"

namespace
{
const char kUsage[] =
    "usage: skerro-blkbitmap diff --old <image> --new <image> --volume <source path> --out <bitmap> [--block-size <bytes>]\n"
    "       skerro-blkbitmap store --job <snapshot job> --file <bitmap> [--name <name>]\n"
    "       skerro-blkbitmap show <bitmap>\n";

int Usage(std::ostream& err, const std::string& why = "")
{
    if (!why.empty())
        err << "skerro-blkbitmap: " << why << "\n";
    err << kUsage;
    return 2;
}

int Failed(std::ostream& err, const CZuError& error)
{
    LOG(0, "skerro-blkbitmap failed: %s", error.AsString().c_str());
    err << "skerro-blkbitmap: " << error.AsString(eErrorOutputText) << "\n";
    return 1;
}

// "--name value" pairs after the command; false on a repeated, unknown or dangling option.
bool ReadOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                 std::map<std::string, std::string>& values)
{
    for (size_t i = 1; i < args.size(); i += 2)
    {
        if (i + 1 >= args.size() || std::find(known.begin(), known.end(), args[i]) == known.end() || values.count(args[i]))
            return false;
        values[args[i]] = args[i + 1];
    }
    return true;
}
}  // namespace

void CBlockBitmapTool::PrintUsage(std::ostream& out)
{
    out << kUsage;
}

int CBlockBitmapTool::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return Usage(err);
    const std::string& command = args[0];
    std::map<std::string, std::string> values;
    if (command == "diff")
    {
        if (!ReadOptions(args, {"--old", "--new", "--volume", "--out", "--block-size"}, values) || !values.count("--old") ||
            !values.count("--new") || !values.count("--volume") || !values.count("--out"))
            return Usage(err);
        uint64_t ullBlockSize = CBlockBitmap::kDefaultBlockSize;
        if (values.count("--block-size") &&
            (!CArguments::ParseWholeNumber(values["--block-size"], uint64_t(1) << 30, ullBlockSize) || ullBlockSize == 0))
            return Usage(err, "--block-size takes a number of bytes from 1 to 1073741824");
        CBlockBitmap bitmap;
        CZuError error = CBlockBitmap::Compute(values["--old"], values["--new"], values["--volume"], ullBlockSize, bitmap);
        if (!error.IsError())
            error = bitmap.Save(values["--out"]);
        if (error.IsError())
            return Failed(err, error);
        out << bitmap.CountSet() << " of " << bitmap.GetBlockCount() << " blocks changed\n";
        return 0;
    }
    if (command == "store")
    {
        uint64_t ullJob = 0;
        if (!ReadOptions(args, {"--job", "--file", "--name"}, values) || !values.count("--job") || !values.count("--file"))
            return Usage(err);
        if (!CArguments::ParseWholeNumber(values["--job"], INT64_MAX, ullJob) || ullJob == 0)
            return Usage(err, "--job takes a positive job id");
        // Only a well-formed bitmap is kept.
        CBlockBitmap bitmap;
        std::string content;
        CZuError error = CBlockBitmap::Load(values["--file"], bitmap);
        if (!error.IsError())
            error = FXFile::ReadWholeFile(values["--file"], content, FXFile::kMaxJobFileBytes);
        std::string parent, name;
        if (!error.IsError() && values.count("--name"))
            name = values["--name"];
        else if (!error.IsError())
            error = FXPath::SplitParentPath(values["--file"], parent, name);
        if (!error.IsError())
            error = CJobInfoMetadataFiles::Store(int64_t(ullJob), "BlockLevelBitmaps", name, content);
        if (error.IsError())
            return Failed(err, error);
        out << "bitmap " << name << " kept for job " << ullJob << "\n";
        return 0;
    }
    if (command == "show")
    {
        if (args.size() != 2)
            return Usage(err);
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
