#pragma once
#include <ostream>
#include <string>
#include <vector>

// The commands of skerro-blkbitmap, the block-level stand-in's bitmap tool (what a change-block
// tracking driver and the snapshot job do on a real system):
//   diff --old <image> --new <image> --volume <source path> --out <bitmap> [--block-size <bytes>]
//       the bitmap of the blocks in which two copies of a volume's image differ;
//   store --job <snapshot job> --file <bitmap> [--name <name>]
//       keeps the bitmap with the snapshot job's index (container "BlockLevelBitmaps"), under
//       its own file name unless --name gives one;
//   show <bitmap>
//       prints the volume, the block size and count, then one "<offset> <length>" line per run
//       of changed blocks.
// Exit codes: 0 done, 1 the command failed, 2 wrong usage.
class CBlockBitmapTool
{
public:
    // The usage lines of the commands.
    static void PrintUsage(std::ostream& out);
    static int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};
