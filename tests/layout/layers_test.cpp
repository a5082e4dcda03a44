// The product's folders are layers: each folder includes only the folders it rests on, all of them
// below it, so no two folders include each other. Read from the `#include` lines of the sources, as a
// newcomer reads them; tests, benchmarks, fuzz targets and tools may include any layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One product folder. The folder is a top-level directory under kSourceDir, and restsOn names the
// other folders its quoted includes may reach. Each name in restsOn must also appear earlier in
// kLayers, and EachLayerRestsOnlyOnLayersBelowIt enforces this.
struct Layer {
    std::string folder;
    std::vector<std::string> restsOn;
};

// Names the layer in test names and failures.
void PrintTo(const Layer& layer, std::ostream* out) {
    *out << layer.folder;
}

// Bottom to top, as the README's layout lists them.
const std::vector<Layer> kLayers = {
    {"base", {}},
    {"qlab", {"base"}},
    {"remote", {"base"}},
    {"platform", {"base", "qlab"}},
    {"qlab5-standin", {"base", "qlab", "platform"}},
    {"engine", {"base", "qlab", "remote"}},
    {"ui", {"base", "qlab", "remote", "engine"}},
    {"app", {"base", "qlab", "remote", "platform", "engine", "ui"}},
};

// Top-level folders that are not part of the product.
const std::set<std::string> kOutsideTheProduct = {"tests", "bench", "fuzz", "tools", "build", "resources",
                                                  "scripts", "docs"};

// Root of the source tree that every test here walks; the TAVRO_SOURCE_DIR macro must be defined
// when this file is compiled.
const fs::path kSourceDir = TAVRO_SOURCE_DIR;

// Only .cpp and .h files count. Files with any other extension are neither scanned for includes
// nor make a folder count as holding sources.
bool isSource(const fs::path& path) {
    return path.extension() == ".cpp" || path.extension() == ".h";
}

// Returns at the first source found, so a large folder is walked only as far as its first .cpp or
// .h. A folder holding none is not required to be a layer.
bool holdsSources(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && isSource(entry.path()))
            return true;
    return false;
}

// Test names may hold only letters, digits and underscores, so the dash goes: "qlab5-standin"
// becomes "qlab5_standin".
std::string testName(const testing::TestParamInfo<Layer>& info) {
    std::string name = info.param.folder;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Compares positions within kLayers. For example, "engine" sits at index 5 and rests on "remote"
// at index 2, and 2 < 5 passes. A name missing from kLayers gives find_if's end, whose distance is
// the size of kLayers and never below i, so a misspelt layer fails too.
TEST(LayersTest, EachLayerRestsOnlyOnLayersBelowIt) {
    for (std::size_t i = 0; i < kLayers.size(); ++i) {
        for (const std::string& below : kLayers[i].restsOn) {
            const auto at = std::find_if(kLayers.begin(), kLayers.end(),
                                         [&](const Layer& layer) { return layer.folder == below; });
            EXPECT_LT(at - kLayers.begin(), static_cast<std::ptrdiff_t>(i))
                << kLayers[i].folder << " rests on " << below << ", which is not below it";
        }
    }
}

// Checks both directions: each listed layer exists as a directory, and each other top-level
// directory that holds sources is either listed or excluded.
TEST(LayersTest, EveryFolderOfTheProductIsALayer) {
    std::set<std::string> layers;
    for (const Layer& layer : kLayers) {
        layers.insert(layer.folder);
        EXPECT_TRUE(fs::is_directory(kSourceDir / layer.folder)) << layer.folder << "/ is missing";
    }
    for (const auto& entry : fs::directory_iterator(kSourceDir)) {
        const std::string name = entry.path().filename().string();
        // Skips plain files, hidden folders, any folder whose name starts with "build" (so
        // "build-debug" as well as "build"), and the folders outside the product.
        if (!entry.is_directory() || name.starts_with('.') || name.starts_with("build") ||
            kOutsideTheProduct.contains(name))
            continue;
        EXPECT_TRUE(layers.contains(name) || !holdsSources(entry.path()))
            << name << "/ holds sources but is no layer";
    }
}

class LayerIncludesTest : public testing::TestWithParam<Layer> {};

// The regex captures the first path component of a quoted include: `#include
// "qlab/ScriptRunner.h"` yields "qlab". Angle-bracket includes, and quoted ones with no slash,
// never match and so are never checked.
TEST_P(LayerIncludesTest, IncludesOnlyTheFoldersItRestsOn) {
    const Layer& layer = GetParam();
    const fs::path root = kSourceDir / layer.folder;
    ASSERT_TRUE(fs::is_directory(root)) << root;
    const std::regex include(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")");

    std::vector<std::string> upward;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !isSource(entry.path()))
            continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include))
                continue;
            const std::string folder = match[1].str();
            const bool allowed = folder == layer.folder ||
                                 std::find(layer.restsOn.begin(), layer.restsOn.end(), folder) !=
                                     layer.restsOn.end();
            // Only a first component that is a real top-level folder counts. A quoted include
            // whose first component is no folder under kSourceDir is ignored, while one reaching
            // into tests/ from a layer is reported.
            if (!allowed && fs::is_directory(kSourceDir / folder))
                upward.push_back(fs::relative(entry.path(), kSourceDir).string() + ":" +
                                 std::to_string(number) + ": " + line);
        }
    }
    // Sorted so that the failure lists offending lines in a fixed order, whatever order the
    // directory walk produced.
    std::sort(upward.begin(), upward.end());
    std::string listed;
    for (const std::string& found : upward)
        listed += found + "\n";
    EXPECT_TRUE(upward.empty()) << layer.folder << "/ includes folders it does not rest on:\n" << listed;
}

// One test per entry of kLayers, named by testName.
INSTANTIATE_TEST_SUITE_P(Layers, LayerIncludesTest, testing::ValuesIn(kLayers), testName);

} // namespace
