#include "build_state_fixture.hpp"

#include "build_studio/journal_file.hpp"

#include <regex>

namespace build_test {
namespace {

using util::Json;

Json entry(std::uint64_t seq, std::string const& name = "Shop") {
    return Json{{"id", "job-" + std::to_string(seq)},
                {"seq", seq},
                {"prospectId", "p"},
                {"prospectName", name},
                {"status", "failed"},
                {"provider", "claude"},
                {"reasoning", "high"},
                {"designTier", "premium"},
                {"outputRoot", "/sites"}};
}

// An entry whose prospectName lost its closing quote.
std::string unterminated(std::uint64_t seq, int indent = -1) {
    auto text = entry(seq).dump(indent);
    auto name = text.find("\"Shop\"");
    text.erase(name + 5, 1);
    return text;
}

// An entry whose name holds "é" in Latin-1: one byte that is not UTF-8.
std::string latin1(std::uint64_t seq, int indent = -1) {
    auto text = entry(seq, "Caf@").dump(indent);
    text.replace(text.find('@'), 1, "\xE9");
    return text;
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
              "[" + entry(1, "Shop, [\"Deli\"] {x}").dump() + "," + good(2) + "]",
              {"job-1", "job-2"},
              2},
             {"no array at all", R"({"jobs":[]})", {}, 0},
             {"an empty file", "", {}, 0},
             {"two entries with one id",
              "[" + entry(3, "First").dump() + "," + good(4) + "," + entry(3, "Second").dump() + "]",
              {"job-3", "job-4"},
              4},
             {"an unterminated string in entry 2 of 5",
              "[" + good(1) + "," + unterminated(2) + "," + good(3) + "," + good(4) + "," + good(5) + "]",
              {"job-1", "job-3", "job-4", "job-5"},
              5},
             {"junk before a sound array", "x\"{[" + good(1) + "," + good(2) + "]", {"job-1", "job-2"}, 2},
             {"junk that opens a string before a sound array",
              "{\\\"[" + good(1) + "," + good(2) + "]",
              {"job-1", "job-2"},
              2},
             {"an invalid UTF-8 byte",
              "[" + good(1) + "," + latin1(2) + "," + good(3) + "]",
              {"job-1", "job-2", "job-3"},
              3},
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
    EXPECT_EQ(reports[0], "the build journal " + journal().string() +
                              " could not be read whole (missing field `prospectId`); " + "it was set aside as " +
                              aside[0].string() + " and 1 of its 2 entries were kept");

    // A second bad journal in the same second gets a name of its own.
    write_text(journal(), "not json");
    EXPECT_TRUE(build::load_journal(journal(), report).jobs.empty());
    std::size_t files = 0;
    for (auto const& item : fs::directory_iterator(data())) files += item.path() != journal();
    EXPECT_EQ(files, 2U);
    EXPECT_EQ(read_text(aside[0]), text) << "the first copy is untouched";
}

// A job with every kind of value set, so that a kept entry shows each field came back as it was.
build::JobInfo record(std::uint64_t seq, std::string status = "failed") {
    return build::JobInfo{
        .id = "job-" + std::to_string(seq),
        .seq = seq,
        .prospect_id = "p-" + std::to_string(seq),
        .prospect_name = "Shop " + std::to_string(seq),
        .status = std::move(status),
        .exit_code = -int(seq),
        .error =
            seq % 2 ? std::optional<std::string>("builder exited with status " + std::to_string(seq)) : std::nullopt,
        .provider = seq % 2 ? "claude" : "codex",
        .reasoning = "xhigh",
        .design_tier = "ultra_premium",
        .output_root = "/home/me/Zandrel/Websites",
        .session_id = seq % 2 ? std::optional<std::string>("session-" + std::to_string(seq)) : std::nullopt,
        .previous_demo_id = std::optional<std::string>("demo-" + std::to_string(seq)),
        .attempts = std::uint32_t(seq + 1)};
}

// The journal as the writer lays it out.
std::string pretty(std::vector<build::JobInfo> const& jobs) {
    auto array = Json::array();
    for (auto const& job : jobs) array.push_back(build::to_json(job));
    return util::dump_pretty(array);
}

// `text` with its first `from` replaced by `to`.
std::string damaged(std::string text, std::string const& from, std::string const& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST_F(BuildTest, ADamagedJournalKeepsEveryIntactEntryAndIsSetAsideWhole) {
    fs::create_directories(data());
    auto five = std::vector{record(1), record(2, "running"), record(3, "succeeded"), record(4, "queued"), record(5)};
    auto first_of_two = record(2, "stopped");
    auto later_of_two = record(2, "succeeded");
    later_of_two.prospect_name = "Another shop";
    auto odd = record(1);
    odd.prospect_name = "Shop, [\"Deli\"] {x} \\ \"}";
    auto cafe = record(3);
    cafe.prospect_name = "Caf\xEF\xBF\xBD";
    auto no_output_root = [] {
        auto json = build::to_json(record(2));
        json.erase("outputRoot");
        return util::dump_pretty(Json::array({json}));
    }();
    auto inner = [](std::string const& array) {  // the elements of a pretty array, without its brackets
        return array.substr(2, array.size() - 5);
    };

    struct Case {
        std::string name, text;
        std::vector<build::JobInfo> kept;
        std::string counted;  // "K of its N"
    };
    for (auto const& c : std::vector<Case>{
             {"two entries with one id",
              pretty({first_of_two, record(3), later_of_two}),
              {first_of_two, record(3)},
              "2 of its 3"},
             {"an unterminated string in entry 2 of 5",
              damaged(pretty(five), "\"Shop 2\"", "\"Shop 2"),
              {five[0], five[2], five[3], five[4]},
              "4 of its 5"},
             {"the same in a journal on one line",
              damaged(util::dump_compact(Json::parse(pretty(five))), "\"Shop 2\"", "\"Shop 2"),
              {five[0], five[2], five[3], five[4]},
              "4 of its 5"},
             {"junk before a sound array", "\x01#junk \"{[ " + pretty(five), five, "5 of its 6"},
             {"junk after a sound array", pretty(five) + std::string("]}\0", 3), five, "5 of its 5"},
             {"an invalid UTF-8 byte",
              damaged(pretty({record(1), record(3), record(5)}), "Shop 3", "Caf\xE9"),
              {record(1), cafe, record(5)},
              "3 of its 3"},
             {"text inside values that looks like structure, beside a damaged entry",
              damaged(pretty({odd, record(2), record(3)}), "\"Shop 2\"", "\"Shop 2"),
              {odd, record(3)},
              "2 of its 3"},
             {"a bad entry between two",
              "[\n" + inner(pretty({record(1)})) + ",\n" + inner(no_output_root) + ",\n" + inner(pretty({record(3)})) +
                  "\n]\n",
              {record(1), record(3)},
              "2 of its 3"},
             {"an entry with a key twice",
              damaged(pretty({record(1), record(2)}), "\"seq\": 2,", "\"seq\": 2, \"seq\": 2,"),
              {record(1)},
              "1 of its 2"},
             {"a file cut off inside its last entry",
              pretty(five).substr(0, pretty(five).find("Shop 5")),
              {five[0], five[1], five[2], five[3]},
              "4 of its 5"},
             {"an entry that is no object",
              damaged(pretty({record(1), record(4)}), "},", "}, 42, \"job\", null,"),
              {record(1), record(4)},
              "2 of its 2"},
             {"no array at all", R"({"jobs":[]})", {}, "0 of its 1"},
             {"an empty file", "", {}, "0 of its 0"},
         }) {
        SCOPED_TRACE(c.name);
        for (auto const& item : fs::directory_iterator(data())) fs::remove(item.path());
        write_text(journal(), c.text);
        std::vector<std::string> reports;
        auto loaded = build::load_journal(journal(), [&](std::string const& line) { reports.push_back(line); });
        EXPECT_EQ(loaded.jobs, c.kept);

        EXPECT_FALSE(fs::exists(journal()));
        std::vector<fs::path> aside;
        for (auto const& item : fs::directory_iterator(data())) aside.push_back(item.path());
        ASSERT_EQ(aside.size(), 1U);
        EXPECT_EQ(read_text(aside[0]), c.text) << "the original is kept byte for byte";
        ASSERT_EQ(reports.size(), 1U);
        EXPECT_TRUE(reports[0].starts_with("the build journal " + journal().string() + " could not be read whole ("))
            << reports[0];
        EXPECT_TRUE(reports[0].ends_with("; it was set aside as " + aside[0].string() + " and " + c.counted +
                                         " entries were kept"))
            << reports[0];
    }

    // A sound journal, however odd its values look, is read as it is and stays where it is.
    for (auto const& text : {pretty({odd, record(2)}), util::dump_compact(Json::parse(pretty({odd, record(2)})))}) {
        for (auto const& item : fs::directory_iterator(data())) fs::remove(item.path());
        write_text(journal(), text);
        std::vector<std::string> reports;
        auto loaded = build::load_journal(journal(), [&](std::string const& line) { reports.push_back(line); });
        EXPECT_EQ(loaded.jobs, (std::vector{odd, record(2)}));
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(read_text(journal()), text);
    }
}

}  // namespace
}  // namespace build_test
