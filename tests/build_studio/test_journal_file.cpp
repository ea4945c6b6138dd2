#include "build_state_fixture.hpp"

#include "build_studio/journal_file.hpp"

#include <regex>

namespace build_test {
namespace {

using util::Json;

Json entry(std::uint64_t seq, std::string const& name = "Shop") {
    return Json{{"id", "job-" + std::to_string(seq)}, {"seq", seq},          {"prospectId", "p"},
                {"prospectName", name},               {"status", "failed"},  {"provider", "claude"},
                {"reasoning", "high"},                {"designTier", "premium"}, {"outputRoot", "/sites"}};
}

std::vector<std::string> ids(build::LoadedJournal const& loaded) {
    std::vector<std::string> found;
    for (auto const& job : loaded.jobs) found.push_back(job.id);
    return found;
}

TEST(SalvageJournal, KeepsEveryEntryThatReadsOnItsOwn) {
    auto good = [](std::uint64_t seq) { return entry(seq).dump(); };
    auto no_root = [] {
        auto bad = entry(7);
        bad.erase("outputRoot");
        return bad.dump();
    }();
    struct Case {
        std::string name, text;
        std::vector<std::string> ids;
        std::uint64_t largest_seq;
    };
    for (auto const& c : std::vector<Case>{
             {"a sound journal", "[" + good(1) + "," + good(2) + "]", {"job-1", "job-2"}, 2},
             {"a bad entry between two", "[" + good(1) + "," + no_root + "," + good(3) + "]", {"job-1", "job-3"}, 7},
             {"an entry with a key twice", "[" + good(1) + R"(,{"id":"job-5","id":"job-6","seq":5}])", {"job-1"}, 5},
             {"a file cut off inside its last entry", "[\n" + good(1) + ",\n" + good(2).substr(0, 40), {"job-1"}, 1},
             {"an entry that is no object", "[" + good(1) + ",42,\"job\",null," + good(4) + "]", {"job-1", "job-4"}, 4},
             {"text inside values that looks like structure",
              "[" + entry(1, "Shop, [\"Deli\"] {x}").dump() + "," + good(2) + "]", {"job-1", "job-2"}, 2},
             {"no array at all", R"({"jobs":[]})", {}, 0},
             {"an empty file", "", {}, 0},
         }) {
        SCOPED_TRACE(c.name);
        auto loaded = build::salvage_journal(c.text);
        EXPECT_EQ(ids(loaded), c.ids);
        EXPECT_EQ(loaded.largest_seq, c.largest_seq);
    }
    EXPECT_EQ(build::salvage_journal("[" + entry(1, "Shop, [\"Deli\"] {x}").dump() + "]").jobs.at(0).prospect_name,
              "Shop, [\"Deli\"] {x}");
}

TEST_F(BuildTest, AJournalTheStrictReaderRefusesIsMovedAsideBeforeAnythingIsWritten) {
    fs::create_directories(data());
    std::vector<std::string> reports;
    auto report = [&](std::string const& line) { reports.push_back(line); };

    EXPECT_TRUE(build::load_journal(journal(), report).jobs.empty()) << "no journal yet";
    write_text(journal(), Json::array({entry(1), entry(2)}).dump());
    EXPECT_EQ(ids(build::load_journal(journal(), report)), (std::vector<std::string>{"job-1", "job-2"}));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(fs::exists(journal())) << "a sound journal stays where it is";

    auto text = "[" + entry(1).dump() + ",{\"id\":\"job-2\"}]";
    write_text(journal(), text);
    auto loaded = build::load_journal(journal(), report);
    EXPECT_EQ(ids(loaded), (std::vector<std::string>{"job-1"}));
    EXPECT_FALSE(fs::exists(journal())) << "nothing may replace the file where it was";
    std::vector<fs::path> aside;
    for (auto const& item : fs::directory_iterator(data())) aside.push_back(item.path());
    ASSERT_EQ(aside.size(), 1U);
    auto name = aside[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(build-jobs\.json\.unreadable-\d{8}T\d{6}Z)"))) << name;
    EXPECT_EQ(read_text(aside[0]), text);
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0], "the build journal " + journal().string() + " could not be read whole (missing field `prospectId`); " +
                              "it was set aside as " + aside[0].string() + " and 1 of its 2 entries were kept");

    // A second bad journal in the same second gets a name of its own.
    write_text(journal(), "not json");
    EXPECT_TRUE(build::load_journal(journal(), report).jobs.empty());
    std::size_t files = 0;
    for (auto const& item : fs::directory_iterator(data())) files += item.path() != journal();
    EXPECT_EQ(files, 2U);
    EXPECT_EQ(read_text(aside[0]), text) << "the first copy is untouched";
}

}  // namespace
}  // namespace build_test
