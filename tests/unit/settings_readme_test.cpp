// The README's configuration tables name exactly the keys of the settings registry, file by
// file: a key added, renamed or dropped on one side only fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Venlark_Settings.h"

namespace {

using Names = std::set<std::string>;
namespace settings = venlark::settings;

std::vector<std::string> readme_lines() {
    std::ifstream file(VENLARK_TEST_SOURCE_DIR "/../README.md");
    EXPECT_TRUE(file.good()) << "README.md not found";
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The table rows (header and rule left out) of the section under `heading`, up to the next
// heading of its level or a higher one; each row as its cells, split at unescaped bars.
std::vector<std::vector<std::string>> table_of(const std::string& heading) {
    const std::vector<std::string> lines = readme_lines();
    const size_t level = heading.find(' ');
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    bool found = false;
    int tableLine = 0;
    for (const std::string& line : lines) {
        if (line == heading) {
            inside = found = true;
            continue;
        }
        if (!inside) continue;
        const size_t hashes = line.find_first_not_of('#');
        if (hashes != 0 && hashes != std::string::npos && hashes <= level && line[hashes] == ' ') {
            break;
        }
        if (line.rfind('|', 0) != 0) {
            tableLine = 0;
            continue;
        }
        if (++tableLine <= 2) continue;  // the header and the rule under it
        std::vector<std::string> cells;
        std::string cell;
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
                cell += '|';
                ++i;
            } else if (line[i] == '|') {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        rows.push_back(cells);
    }
    EXPECT_TRUE(found) << "no section " << heading;
    EXPECT_FALSE(rows.empty()) << "no table under " << heading;
    return rows;
}

// The names a cell writes in backticks.
Names names_in(const std::string& cell) {
    Names names;
    for (size_t open = cell.find('`'); open != std::string::npos;) {
        const size_t close = cell.find('`', open + 1);
        if (close == std::string::npos) break;
        if (close > open + 1) names.insert(cell.substr(open + 1, close - open - 1));
        open = cell.find('`', close + 1);
    }
    return names;
}

Names first_column(const std::string& heading) {
    Names names;
    for (const auto& row : table_of(heading)) {
        EXPECT_FALSE(row.empty()) << heading;
        if (row.empty()) continue;
        const Names cell = names_in(row[0]);
        EXPECT_EQ(cell.size(), 1u) << heading << ": " << row[0];
        names.insert(cell.begin(), cell.end());
    }
    return names;
}

template <typename Filter>
Names registry_keys(Filter keep) {
    Names keys;
    for (const settings::Row& row : settings::rows()) {
        if (keep(row)) keys.insert(std::string(row.key));
    }
    return keys;
}

Names keys_of_file(settings::File file) {
    return registry_keys([file](const settings::Row& row) { return row.file == file; });
}

TEST(SettingsReadme, MainFileTableNamesTheMainFileKeys) {
    EXPECT_EQ(first_column("### venlark.cfg (the main file)"), keys_of_file(settings::File::Main));
}

TEST(SettingsReadme, SdkCfgTableNamesTheSdkCfgKeys) {
    EXPECT_EQ(first_column("### sdk.cfg"), keys_of_file(settings::File::Sdk));
}

TEST(SettingsReadme, ClientSettingsTableNamesTheClientAndPageKeys) {
    EXPECT_EQ(first_column("## Settings of the platform client"),
              registry_keys([](const settings::Row& row) {
                  return row.file == settings::File::Sdk && (row.reader == settings::kNetReader ||
                                                             row.reader == settings::kViewReader);
              }));
}

// Each channel's row names the prop.cfg keys that channel reads, and no others.
TEST(SettingsReadme, PropCfgTableNamesEachChannelsKeys) {
    std::map<std::string, Names> documented;
    for (const auto& row : table_of("### prop.cfg (per channel)")) {
        ASSERT_GE(row.size(), 2u);
        for (const std::string& channel : names_in(row[0])) {
            const Names keys = names_in(row[1]);
            documented[channel].insert(keys.begin(), keys.end());
        }
    }
    std::map<std::string, Names> registry;
    for (const settings::Row& row : settings::rows()) {
        if (row.file == settings::File::Prop) {
            registry[std::string(row.reader)].insert(std::string(row.key));
        }
    }
    for (auto& [channel, keys] : documented) {
        EXPECT_EQ(keys, registry[channel]) << channel;
    }
    for (const auto& [channel, keys] : registry) {
        EXPECT_TRUE(documented.count(channel)) << channel << " reads prop.cfg; the table lacks it";
    }
}

// Every row of a file has a key; built-in rows have none, so no table can name them.
TEST(SettingsReadme, EveryFileRowHasAKeyAndBuiltInRowsNone) {
    for (const settings::Row& row : settings::rows()) {
        EXPECT_EQ(row.key.empty(), row.file == settings::File::BuiltIn) << static_cast<int>(row.id);
    }
}

}  // namespace
