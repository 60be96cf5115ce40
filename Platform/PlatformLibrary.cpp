// Anchor of the platform stand-in library.
namespace skerro { int platform_library_anchor = 0; }
