// SPDX-License-Identifier: Apache-2.0
/// @file bench/WriteF3DLinkFiles.cpp
/// @brief Writes the Field3D files of the header and name-listing benchmark:
///        for each count N, one small partition reached under N partition
///        names ("partitions_N.f3d") and one small layer reached under N
///        layer names ("names_N.f3d"), all hard links to one object.
///
/// Usage: write_f3d_link_files FOLDER [N...] (default 2000 8000 16000 32000).
#include "tests/support/F3DImportFixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

trxtest::F3DFixtureLayer smallLayer(const std::string& name)
{
    return trxtest::f3dDenseLayer(name, trxtest::F3DFixtureBox{{0, 0, 0}, {3, 3, 3}}, 1,
                                  trxtest::F3DFixtureType::Float,
                                  [](int i, int j, int k, int) { return i + 4.0 * j + 16.0 * k; });
}

bool writePartitionLinks(const std::string& path, int count)
{
    if (!trxtest::writeF3DFile(path, "p0.0", trxtest::F3DFixtureMapping::scaleTranslate(4, 4, 4, 0, 0, 0),
                               {smallLayer("density")}))
        return false;
    std::vector<std::string> links;
    for (int n = 1; n < count; ++n) links.push_back("/p" + std::to_string(n) + ".0");
    return trxtest::f3dAddLinks(path, "/p0.0", links, false);
}

bool writeLayerLinks(const std::string& path, int count)
{
    if (!trxtest::writeF3DFile(path, "a.0", trxtest::F3DFixtureMapping::scaleTranslate(4, 4, 4, 0, 0, 0),
                               {smallLayer("l0")}))
        return false;
    std::vector<std::string> links;
    for (int n = 1; n < count; ++n) links.push_back("/a.0/l" + std::to_string(n));
    return trxtest::f3dAddLinks(path, "/a.0/l0", links, false);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [N...]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<int> counts;
    for (int a = 2; a < argc; ++a) counts.push_back(std::atoi(argv[a]));
    if (counts.empty()) counts = {2000, 8000, 16000, 32000};
    for (int n : counts) {
        const std::string partitions = folder + "/partitions_" + std::to_string(n) + ".f3d";
        const std::string names = folder + "/names_" + std::to_string(n) + ".f3d";
        if (!writePartitionLinks(partitions, n) || !writeLayerLinks(names, n)) {
            std::fprintf(stderr, "could not write the files of %d links\n", n);
            return 1;
        }
        std::printf("%s\n%s\n", partitions.c_str(), names.c_str());
    }
    return 0;
}
