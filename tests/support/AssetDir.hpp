// The built-in asset directory of the source tree, as the test environment
// names it (VK_ASSET_DIR); else the one a program was built with
// (VK_BENCHMARK_ASSET_DIR), or "assets/" when run by hand from the root.
#ifndef VK_TESTS_ASSET_DIR_HPP
#define VK_TESTS_ASSET_DIR_HPP

#include <cstdlib>
#include <string>

inline std::string TestAssetDir()
{
    const char* dir = std::getenv("VK_ASSET_DIR");
#ifdef VK_BENCHMARK_ASSET_DIR
    return dir && dir[0] ? dir : VK_BENCHMARK_ASSET_DIR;
#else
    return dir && dir[0] ? dir : "assets/";
#endif
}

#endif
