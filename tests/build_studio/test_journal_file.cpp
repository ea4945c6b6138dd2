/*
 * Checks how a damaged build journal is read back: which jobs survive, which sequence number
 * counts as used, and what happens to the file. Helpers serialize sound entries first and then
 * damage the text, since a serializer would not write such damage itself. The SalvageJournal tests
 * hand that text straight to salvage_journal and look at its jobs and largest_seq. The BuildTest
 * tests write it to the journal path and call load_journal, which also moves a refused file aside
 * and sends one line to the report callback. Those tests count the files in the data folder, so
 * its contents must be known before each load.
 */
#include "build_state_fixture.hpp"

#include "build_studio/journal_file.hpp"

#include <regex>

namespace build_test {
namespace {

using util::Json;

// The id is derived from seq, so the two agree unless a case breaks that on purpose. Fields such
// as exitCode, error and attempts are left out, and the strict reader still takes the entry, as
// the load_journal test below shows.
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
    // An indent of -1 puts the whole entry on one line; zero or more spreads it over several.
    auto text = entry(seq).dump(indent);
    auto name = text.find("\"Shop\"");
    // The match starts at the opening quote, so offset 5 is the closing one: quote 0, S 1, h 2, o
    // 3, p 4, quote 5. This relies on the default name from entry().
    text.erase(name + 5, 1);
    return text;
}

// An entry whose name holds "é" in Latin-1: one byte that is not UTF-8.
std::string latin1(std::uint64_t seq, int indent = -1) {
    // The @ is a one-byte placeholder found nowhere else in the entry. It is swapped after dump,
    // so the serializer never has to handle the invalid byte.
    auto text = entry(seq, "Caf@").dump(indent);
    text.replace(text.find('@'), 1, "\xE9");
    return text;
}

// Keeps the order of loaded.jobs, so comparing the result checks the order of the jobs as well as
// which ones were kept.
std::vector<std::string> ids(build::LoadedJournal const& loaded) {
    std::vector<std::string> found;
    for (auto const& job : loaded.jobs) found.push_back(job.id);
    return found;
}

// Entries that are dropped still matter here: largest_seq has to cover them, or a new job could be
// given an id that the damaged journal already used.
TEST(SalvageJournal, KeepsEveryEntryThatReadsOnItsOwn) {
    auto good = [](std::uint64_t seq) { return entry(seq).dump(); };
    // Valid JSON that lacks a required field. Its seq of 7 is higher than its neighbours' 1 and 3,
    // so an expected largest_seq of 7 can only come from this dropped entry.
    auto no_root = [] {
        auto bad = entry(7);
        bad.erase("outputRoot");
        return bad.dump();
    }();
    struct Case {
        std::string name, text;
        std::vector<std::string> ids;
        // The highest number seen in the text, whether in a kept entry or a dropped one, and 0
        // when there is none.
        std::uint64_t largest_seq;
    };
    // With two entries of one id, the later one wins and keeps its own place: seqs 3, 4, 3 give
    // job-4, job-3. An entry with an invalid UTF-8 byte is kept, while one with a missing quote is
    // lost alone and reading picks up again at the next entry.
    for (auto const& c : std::vector<Case>{
             {"a sound journal", "[" + good(1) + "," + good(2) + "]", {"job-1", "job-2"}, 2},
             {"a bad entry between two", "[" + good(1) + "," + no_root + "," + good(3) + "]", {"job-1", "job-3"}, 7},
             // Its id names seq 6: a new job-6 would take the id of an entry set aside.
             {"an entry with a key twice", "[" + good(1) + R"(,{"id":"job-5","id":"job-6","seq":5}])", {"job-1"}, 6},
             {"a file cut off inside its last entry", "[\n" + good(1) + ",\n" + good(2).substr(0, 40), {"job-1"}, 2},
             {"an entry that is no object", "[" + good(1) + ",42,\"job\",null," + good(4) + "]", {"job-1", "job-4"}, 4},
             {"text inside values that looks like structure",
              "[" + entry(1, "Shop, [\"Deli\"] {x}").dump() + "," + good(2) + "]",
              {"job-1", "job-2"},
              2},
             {"no array at all", R"({"jobs":[]})", {}, 0},
             {"an empty file", "", {}, 0},
             {"two entries with one id",
              "[" + entry(3, "First").dump() + "," + good(4) + "," + entry(3, "Second").dump() + "]",
              {"job-4", "job-3"},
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
    // Comparing ids would not notice a name cut short at a bracket or quote, so the name itself is
    // compared here.
    EXPECT_EQ(build::salvage_journal("[" + entry(1, "Shop, [\"Deli\"] {x}").dump() + "]").jobs.at(0).prospect_name,
              "Shop, [\"Deli\"] {x}");
    auto twice = "[" + entry(3, "First").dump() + "," + entry(3, "Second").dump() + "]";
    EXPECT_EQ(build::salvage_journal(twice).jobs.at(0).prospect_name, "Second") << "the later entry is kept";
}

// The journal of jobs 1 to `count` as the application writes it.
std::string written_journal(std::uint64_t count) {
    // Built with to_json and dump_pretty rather than by hand, because the next test searches for
    // the exact spacing and key order of that output.
    auto array = Json::array();
    for (std::uint64_t seq = 1; seq <= count; ++seq) {
        build::JobInfo job{.id = "job-" + std::to_string(seq),
                           .seq = seq,
                           .prospect_id = "p-" + std::to_string(seq),
                           .prospect_name = "Shop",
                           .status = "failed",
                           .exit_code = 1,
                           .error = "agent exited with code 1",
                           .provider = "claude",
                           .reasoning = "high",
                           .design_tier = "premium",
                           .output_root = "/sites",
                           .session_id = "c0ffee00-0000-4000-8000-000000000001"};
        array.push_back(build::to_json(job));
    }
    return util::dump_pretty(array);
}

TEST(SalvageJournal, AnEntryCutOffAnywhereStillCountsItsSeq) {
    // Twelve jobs give the last one a two-digit number. Cut after its first digit, 12 reads as 1,
    // which is lower than numbers already in use.
    auto text = written_journal(12);
    auto last = text.rfind("{\n    \"id\": \"job-12\"");
    // Must stop the test here: npos + 1 wraps to 0, and the loop below would then cut from the
    // start of the text.
    ASSERT_NE(last, std::string::npos);
    // Every cut from the first byte of entry 12 to its closing brace.
    for (auto cut = last + 1; cut < text.rfind('}'); ++cut) {
        // The cut is a length, so the first piece ends with the opening brace of entry 12 and
        // shows neither its id nor its seq. Even then 12 has to count as used, though the highest
        // number left to read is 11.
        auto piece = text.substr(0, cut);
        // The min keeps the unsigned subtraction from wrapping when a piece is shorter than 24
        // bytes.
        SCOPED_TRACE("cut after: ..." + piece.substr(piece.size() - std::min<std::size_t>(piece.size(), 24)));
        auto loaded = build::salvage_journal(piece);
        EXPECT_EQ(loaded.jobs.size(), 11U);
        // A lower bound is enough: a number that is too high only skips some ids, while one below
        // 12 would hand out job-12 twice.
        EXPECT_GE(loaded.largest_seq, 12U) << "a new job would take the id job-12 again";
    }
    // The cuts named where the fault was found: inside `"seq": 12` after the 1, right
    // after `"se`, inside `"id": "job-12"`.
    for (auto const& end : {std::string("\"seq\": 1"), std::string("\"se"), std::string("\"id\": \"job-1")}) {
        SCOPED_TRACE(end);
        // Searching from last skips the earlier entries, where the same text also occurs. For the
        // first ending the match lies inside "seq": 12, and adding the length of the ending puts
        // the cut right after the 1.
        auto cut = text.find(end, last) + end.size();
        EXPECT_GE(build::salvage_journal(text.substr(0, cut)).largest_seq, 12U);
    }
    // Exact on purpose: the allowance for a half-read number must not raise the count when the
    // last entry is complete.
    EXPECT_EQ(build::salvage_journal(text).largest_seq, 12U) << "a sound journal gains nothing";
}

// Takes one journal path through four states in turn: absent, sound, refused, and refused again.
// The steps build on each other, since the last one needs the file set aside by the one before.
TEST_F(BuildTest, AJournalTheStrictReaderRefusesIsMovedAsideBeforeAnythingIsWritten) {
    fs::create_directories(data());
    std::vector<std::string> reports;
    auto report = [&](std::string const& line) { reports.push_back(line); };

    EXPECT_TRUE(build::load_journal(journal(), report).jobs.empty()) << "no journal yet";
    write_text(journal(), Json::array({entry(1), entry(2)}).dump());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ids(build::load_journal(journal(), report)), (std::vector<std::string>{"job-1", "job-2"}));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(fs::exists(journal())) << "a sound journal stays where it is";

    // This is well-formed JSON, so the refusal comes from the missing fields and not from the
    // syntax.
    auto text = "[" + entry(1).dump() + ",{\"id\":\"job-2\"}]";
    write_text(journal(), text);
    auto loaded = build::load_journal(journal(), report);
    EXPECT_EQ(ids(loaded), (std::vector<std::string>{"job-1"}));
    EXPECT_FALSE(fs::exists(journal())) << "nothing may replace the file where it was";
    std::vector<fs::path> aside;
    for (auto const& item : fs::directory_iterator(data())) aside.push_back(item.path());
    // Exactly one file also shows that no temporary file was left in the folder. It has to be an
    // ASSERT, because aside[0] is read next.
    ASSERT_EQ(aside.size(), 1U);
    auto name = aside[0].filename().string();
    // The stamp only resolves to one second, so two bad journals can ask for the same name; the
    // end of this test covers that.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(build-jobs\.json\.unreadable-\d{8}T\d{6}Z)"))) << name;
    EXPECT_EQ(read_text(aside[0]), text);
    ASSERT_EQ(reports.size(), 1U);
    // Matched in full, so the reason, both paths and the counts are all pinned. The second entry
    // counts among the 2 although it was not kept.
    EXPECT_EQ(reports[0], "the build journal " + journal().string() +
                              " could not be read whole (missing field `prospectId`); " + "it was set aside as " +
                              aside[0].string() + " and 1 of its 2 entries were kept");

    // A second bad journal in the same second gets a name of its own.
    write_text(journal(), "not json");
    EXPECT_TRUE(build::load_journal(journal(), report).jobs.empty());
    std::size_t files = 0;
    // Adds 1 for each path other than the journal's. If the clock ticks between the two loads the
    // names differ anyway, so the expected 2 holds either way.
    for (auto const& item : fs::directory_iterator(data())) files += item.path() != journal();
    EXPECT_EQ(files, 2U);
    EXPECT_EQ(read_text(aside[0]), text) << "the first copy is untouched";
}

// A job with every kind of value set, so that a kept entry shows each field came back as it was.
build::JobInfo record(std::uint64_t seq, std::string status = "failed") {
    // Odd and even seqs differ so that optional fields are tested both set and empty: record(1)
    // has an error, a session and provider claude, while record(2) has neither error nor session
    // and uses codex. The exit code is negative and attempts is seq + 1, so record(2) holds -2 and
    // 3.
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
    // Only the first match changes, so callers pick text whose first occurrence is the one they
    // mean.
    auto at = text.find(from);
    // ASSERT_NE cannot be used in a function that returns a value. A miss marks the test as failed
    // and the text goes back unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Compares whole JobInfo values rather than ids, so a kept entry with any compared field altered
// fails too.
TEST_F(BuildTest, ADamagedJournalKeepsEveryIntactEntryAndIsSetAsideWhole) {
    fs::create_directories(data());
    // Running and queued jobs are included because salvage must hand back each status as stored,
    // without changing unfinished jobs.
    auto five = std::vector{record(1), record(2, "running"), record(3, "succeeded"), record(4, "queued"), record(5)};
    auto first_of_two = record(2, "stopped");
    auto later_of_two = record(2, "succeeded");
    later_of_two.prospect_name = "Another shop";
    auto odd = record(1);
    // The name holds brackets, braces, a backslash and an escaped quote followed by a brace, so a
    // scan that lost track of strings would end the entry too early.
    odd.prospect_name = "Shop, [\"Deli\"] {x} \\ \"}";
    auto cafe = record(3);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The stray byte E9 in the
    // file is expected to come back as this, with the rest of the entry intact.
    cafe.prospect_name = "Caf\xEF\xBF\xBD";
    auto no_output_root = [] {
        auto json = build::to_json(record(2));
        json.erase("outputRoot");
        return util::dump_pretty(Json::array({json}));
    }();
    // Entry 2 holds braces in a string after the one that will lose its quote.
    auto seven = std::vector{record(1), record(2), record(3), record(4), record(5), record(6), record(7)};
    seven[1].previous_demo_id = "{x} and {y}, {} {";
    auto inner = [](std::string const& array) {  // the elements of a pretty array, without its brackets
        // Drops 2 bytes at the front (bracket, newline) and 3 at the end (newline, bracket,
        // newline), 5 in all. This relies on dump_pretty ending its text with a newline.
        return array.substr(2, array.size() - 5);
    };

    struct Case {
        std::string name, text;
        std::vector<build::JobInfo> kept;
        // N includes damaged entries and ones replaced by a later entry with the same id, but not
        // bare values: 42, "job" and null beside two jobs still give "2 of its 2". Text with no
        // array gives "0 of its 1", as the outer object counts as an entry.
        std::string counted;  // "K of its N"
    };
    // Repeating a key loses the entry even when both values are equal, as with the doubled seq of
    // 2. The explicit length 3 on the junk after the array keeps its final NUL, which a plain
    // literal would drop. Objects opened ahead of the entries and never closed count together as
    // one, giving "2 of its 3".
    for (auto const& c : std::vector<Case>{
             {"two entries with one id",
              pretty({first_of_two, record(3), later_of_two}),
              {record(3), later_of_two},
              "2 of its 3"},
             {"an unterminated string in entry 2 of 5",
              damaged(pretty(five), "\"Shop 2\"", "\"Shop 2"),
              {five[0], five[2], five[3], five[4]},
              "4 of its 5"},
             {"the same in a journal on one line",
              damaged(util::dump_compact(Json::parse(pretty(five))), "\"Shop 2\"", "\"Shop 2"),
              {five[0], five[2], five[3], five[4]},
              "4 of its 5"},
             {"braces inside the strings of a damaged entry",
              damaged(pretty(seven), "\"Shop 2\"", "\"Shop 2"),
              {seven[0], seven[2], seven[3], seven[4], seven[5], seven[6]},
              "6 of its 7"},
             {"the same in a journal on one line",
              damaged(util::dump_compact(Json::parse(pretty(seven))), "\"Shop 2\"", "\"Shop 2"),
              {seven[0], seven[2], seven[3], seven[4], seven[5], seven[6]},
              "6 of its 7"},
             {"junk before a sound array", "\x01#junk \"{[ " + pretty(five), five, "5 of its 5"},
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
             {"objects nested ahead of the entries, never closed",
              damaged(pretty({record(1), record(2)}), "[", R"([{"a": {"a": {"a": )"),
              {record(1), record(2)},
              "2 of its 3"},
             {"no array at all", R"({"jobs":[]})", {}, "0 of its 1"},
             {"an empty file", "", {}, "0 of its 0"},
         }) {
        SCOPED_TRACE(c.name);
        // The file set aside by the previous case must go first, or the check for exactly one file
        // would fail.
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
        // The reason in the parentheses differs from case to case, so only the text before and
        // after it is compared.
        EXPECT_TRUE(reports[0].starts_with("the build journal " + journal().string() + " could not be read whole ("))
            << reports[0];
        EXPECT_TRUE(reports[0].ends_with("; it was set aside as " + aside[0].string() + " and " + c.counted +
                                         " entries were kept"))
            << reports[0];
    }

    // A sound journal, however odd its values look, is read as it is and stays where it is.
    for (auto const& text : {pretty({odd, record(2)}), util::dump_compact(Json::parse(pretty({odd, record(2)})))}) {
        // Runs for both the indented and the one-line form, and an emptied folder lets each start
        // with only its own journal.
        for (auto const& item : fs::directory_iterator(data())) fs::remove(item.path());
        write_text(journal(), text);
        std::vector<std::string> reports;
        auto loaded = build::load_journal(journal(), [&](std::string const& line) { reports.push_back(line); });
        EXPECT_EQ(loaded.jobs, (std::vector{odd, record(2)}));
        EXPECT_TRUE(reports.empty());
        // Reading must not rewrite or reformat a sound file, so its bytes are compared and not
        // just the jobs parsed from it.
        EXPECT_EQ(read_text(journal()), text);
    }
}

// `pattern` again and again, to about `size` bytes.
std::string repeated(std::string const& pattern, std::size_t size = 200'000) {
    // Adds whole copies, so the result may run slightly over size. The five bytes of {"a": fit
    // 40,000 times, which is why cases close them with 40,000 braces; the six bytes of [{"a": take
    // 33,334 copies, matched by 66,668 bytes of }]. The pattern must not be empty, or the loop
    // would not end.
    std::string text;
    while (text.size() < size) text += pattern;
    return text;
}

// Puts very deep or very long text ahead of two sound entries, which must both still be found. No
// time limit is asserted, so a scan that became slow would only show as a longer run.
TEST(SalvageJournal, DeepNestingHugeStringsAndStrayBracesCostNoSoundEntry) {
    // The fragment goes first, so the reader has to get past it before it reaches job-1 and job-2.
    auto two = [](std::string const& before) {
        return "[\n" + before + ",\n" + entry(1).dump(2) + ",\n" + entry(2).dump(2) + "\n]\n";
    };
    auto with_name = [](std::uint64_t seq, std::string const& name) { return entry(seq, name).dump(); };
    // Every kind of value the reader takes, in a member it does not know.
    auto every_value = [] {
        auto text = entry(5).dump();
        // Inserting at size - 1 places the new member just before the entry's closing brace. The
        // reader must accept an unknown member and every value form in it, including exponents,
        // escapes and a full surrogate pair.
        text.insert(text.size() - 1,
                    R"(,"more":[-0.5e+3,0,1E2,-7,true,false,null,{"y":[]},"\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t"])");
        return text;
    }();
    struct Case {
        std::string name, text;
        std::vector<std::string> ids;
    };
    // Where job-5 is expected, the large or odd text is itself a sound entry and must be kept, not
    // skipped as damage. Half a surrogate pair is not valid text, so that entry is dropped
    // although its syntax is otherwise intact. It is put in after serializing, in place of the @.
    for (auto const& c : std::vector<Case>{
             {"nested objects", two(repeated(R"({"a":)") + "{}" + repeated("}", 40'000)), {"job-1", "job-2"}},
             {"nested objects broken at the core",
              two(repeated(R"({"a":)") + "x" + repeated("}", 40'000)),
              {"job-1", "job-2"}},
             {"nested objects never closed", two(repeated(R"({"a":)")), {"job-1", "job-2"}},
             {"nested arrays", two(R"({"a":)" + repeated("[") + repeated("]") + "}"), {"job-1", "job-2"}},
             {"nested arrays never closed", two(repeated("[")), {"job-1", "job-2"}},
             {"objects inside arrays broken at the core",
              two(repeated(R"([{"a":)") + "x" + repeated("}]", 66'668)),
              {"job-1", "job-2"}},
             {"a sound entry whose name is all braces",
              two(with_name(5, repeated("{") + repeated("}"))),
              {"job-5", "job-1", "job-2"}},
             {"raw braces and quotes inside a string",
              two(R"({"id":"job-9","prospectName":"x)" + repeated(R"({"a":)") + "\n"),
              {"job-1", "job-2"}},
             {"a sound entry with a huge name",
              two(with_name(5, std::string(400'000, 'x'))),
              {"job-5", "job-1", "job-2"}},
             {"a huge string never ended",
              two(R"({"id":"job-9","prospectName":")" + std::string(400'000, 'x')),
              {"job-1", "job-2"}},
             {"stray closing braces", two(repeated("}")), {"job-1", "job-2"}},
             {"stray opening braces", two(repeated("{")), {"job-1", "job-2"}},
             {"every kind of value in a member the reader does not know",
              two(every_value),
              {"job-5", "job-1", "job-2"}},
             {"an escape that is half of a surrogate pair",
              damaged(two(with_name(5, "@")), "@", "\\ud83d"),
              {"job-1", "job-2"}},
         }) {
        SCOPED_TRACE(c.name);
        auto loaded = build::salvage_journal(c.text);
        // The order counts here too: a kept job-5 comes first because it stands ahead of the other
        // two in the text.
        EXPECT_EQ(ids(loaded), c.ids);
    }
}

}  // namespace
}  // namespace build_test
