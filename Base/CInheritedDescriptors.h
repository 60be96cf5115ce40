#pragma once

// What a program the agent starts inherits of its descriptors: only those the child sets up
// itself (standard input, output and error, and what a caller hands on by number). Everything
// else the agent holds (work files, a collect file, the subclient's lock, an open folder of a
// walk, another job's pipe) is closed in the child before exec, whether it was marked
// close-on-exec or not: a descriptor another part of the agent opened without the mark would
// otherwise reach the program, which during an impersonated scan runs with the user's ids.
class CInheritedDescriptors
{
public:
    // The highest descriptor number the process may hold, plus one (its descriptor limit); read
    // before the fork, where reading it is safe.
    static int Limit();
    // In the child between fork and exec (async-signal-safe calls only): closes every descriptor
    // from `first` on, with close_range where the kernel has it, else one by one up to `limit`.
    static void CloseFrom(int first, int limit);
};
