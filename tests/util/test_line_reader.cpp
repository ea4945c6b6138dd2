/*
 * Feeds bytes through real pipes to util's line reader and compares the lines that come out, then
 * checks two plain text functions, one for invalid UTF-8 and one for terminal escapes. The two
 * pipe helpers share a pattern: a thread writes and closes its end while the caller reads to the
 * end of file, then joins it. A call of next() yields an error, an empty optional at the end, or a
 * line, which may be empty.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "util/line_reader.hpp"
#include "util/process.hpp"

namespace {

// The thread's closure owns the write end, so that end closes when the thread is done, which gives
// the reader its end of file. The checks are EXPECT because an ASSERT returns without a value,
// which this function cannot do.
std::vector<std::string> lines_of(std::string const& bytes) {
    auto pipe = util::make_pipe();
    EXPECT_TRUE(pipe.has_value());
    // A writer thread, so input larger than the pipe buffer works.
    std::thread writer([&, fd = std::move(pipe->write)]() mutable { EXPECT_TRUE(util::write_all(fd.get(), bytes)); });
    std::vector<std::string> lines;
    auto read = util::for_each_line(std::move(pipe->read), [&](std::string line) { lines.push_back(std::move(line)); });
    // Joined after the reading, as the thread can be blocked on a full pipe until the reader
    // drains it.
    writer.join();
    EXPECT_TRUE(read.has_value());
    return lines;
}

using Lines = std::vector<std::string>;

// Every line of `bytes` through a reader bounded at `bound` bytes.
Lines bounded_lines_of(std::string const& bytes, std::size_t bound) {
    auto pipe = util::make_pipe();
    EXPECT_TRUE(pipe.has_value());
    std::thread writer([&, fd = std::move(pipe->write)]() mutable { EXPECT_TRUE(util::write_all(fd.get(), bytes)); });
    util::LineReader reader(std::move(pipe->read), {}, bound);
    Lines lines;
    while (true) {
        auto line = reader.next();
        EXPECT_TRUE(line.has_value()) << line.error();
        // An error stops the loop too. An empty line does not, being a filled optional with empty
        // text.
        if (!line || !*line) break;
        lines.push_back(std::move(**line));
    }
    writer.join();
    return lines;
}

std::string cut(std::string const& kept, std::size_t dropped) {
    return kept + util::line_cut_marker(dropped);
}

}  // namespace

TEST(LineReader, SplitsAtLineFeedsAndDropsTheLineEnd) {
    struct Case {
        std::string input;
        Lines expected;
    };
    // A carriage return is dropped only as part of CRLF; elsewhere it is text. A final line feed
    // opens no further line, so two line feeds make two empty lines, not three.
    Case const cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\ntwo\r\nthree", {"one", "two", "three"}},
        {"\n\n", {"", ""}},
        {"\r\n", {""}},
        {"cr\rinside\n", {"cr\rinside"}},
        {"trailing cr\r", {"trailing cr\r"}},
    };
    for (auto const& c : cases) EXPECT_EQ(lines_of(c.input), c.expected) << c.input;
}

TEST(LineReader, ReplacesInvalidUtf8AndKeepsReading) {
    EXPECT_EQ(lines_of("ok\xff\nt\xc3\xa9st\n\xe2\x82\nlast"),
              (Lines{"ok\xEF\xBF\xBD", "t\xc3\xa9st", "\xEF\xBF\xBD", "last"}));
}

TEST(LineReader, HandlesLinesLongerThanItsBuffer) {
    std::string long_line(3'000'000, 'y');
    EXPECT_EQ(lines_of(long_line + "\nshort\n" + long_line), (Lines{long_line, "short", long_line}));
}

TEST(LineReader, ReadsAChildsOutputAsItArrives) {
    util::SpawnOptions options;
    options.program = "/bin/sh";
    // The pauses make the output arrive in parts. "thr" and "ee" are two writes without a line
    // feed and must still join into one last line.
    options.args = {"-c", "printf 'one\\n'; sleep 0.1; printf 't\\377o\\r\\n'; sleep 0.1; printf 'thr'; printf 'ee'"};
    options.folder = "/";
    options.standard_output = util::Stdio::pipe;
    auto child = util::spawn(options);
    ASSERT_TRUE(child.has_value()) << child.error();
    util::LineReader reader(child->take_stdout());
    Lines lines;
    while (true) {
        auto line = reader.next();
        ASSERT_TRUE(line.has_value()) << line.error();
        if (!*line) break;
        lines.push_back(**line);
    }
    EXPECT_EQ(lines, (Lines{"one", "t\xEF\xBF\xBDo", "three"}));
    EXPECT_TRUE(child->wait().value().success());
    EXPECT_EQ(reader.next().value(), std::nullopt);  // stays at the end
}

TEST(LineReader, AStopEndsTheReadingWhileAWriterHoldsThePipeOpen) {
    for (int raised : {0, 1}) {
        SCOPED_TRACE("stop " + std::to_string(raised) + " of two raised");
        auto pipe = util::make_pipe();
        ASSERT_TRUE(pipe.has_value());
        ASSERT_TRUE(util::write_all(pipe->write.get(), "one\ntw"));
        util::StopFlag stops[2];
        util::LineReader reader(std::move(pipe->read), {&stops[0], &stops[1]});
        EXPECT_EQ(reader.next().value(), "one");
        // With "tw" unfinished and the writer open, a stop is what can end this call. The future's
        // destructor waits for the thread, so the pipe must be closed before a failing ASSERT
        // leaves the loop.
        auto rest = std::async(std::launch::async, [&] { return reader.next(); });
        stops[raised].raise();
        bool ended = rest.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        pipe->write.reset();  // lets a reader that missed the stop end all the same
        ASSERT_TRUE(ended) << "the reader waited for the writer";
        auto line = rest.get();
        ASSERT_FALSE(line.has_value());
        EXPECT_EQ(line.error(), "failed to read lines: reading was stopped");
    }
}

TEST(LineReader, ABoundedReaderCutsALongLineOnACharacterBoundaryAndSaysHowMuchWasCut) {
    std::string const euro = "\xe2\x82\xac";  // three bytes
    std::string const r = "\xEF\xBF\xBD";
    struct Case {
        std::string name;
        std::string input;
        Lines expected;
    };
    // The bound is 10 bytes of resulting text. After nine digits the euro would fill bytes 10 to
    // 12, so it goes whole and 3 is reported; after seven it fills bytes 8 to 10 and stays. Each
    // 0xff grows to three bytes: three make 9, a fourth would make 12, so one input byte is cut.
    // In the last case AB and the first carriage return are cut; the second belongs to the CRLF.
    Case const cases[] = {
        {"within the bound", "0123456789\n", {"0123456789"}},
        {"exactly the bound, with a CRLF", "0123456789\r\n", {"0123456789"}},
        {"one byte over", "0123456789A\nnext", {cut("0123456789", 1), "next"}},
        {"one byte over, with a CRLF", "0123456789A\r\nnext", {cut("0123456789", 1), "next"}},
        {"a character across the bound", "012345678" + euro + "\n", {cut("012345678", 3)}},
        {"a character just within", "0123456" + euro + "X\n", {cut("0123456" + euro, 1)}},
        {"far over, with no line end", std::string(100'000, 'x'), {cut("xxxxxxxxxx", 99'990)}},
        {"invalid bytes, which grow when replaced", "\xff\xff\xff\xff\n", {cut(r + r + r, 1)}},
        {"a carriage return inside the kept part", "01234\r6789ABC\n", {cut("01234\r6789", 3)}},
        {"the cut part ends in a carriage return of its own", "0123456789AB\r\r\n", {cut("0123456789", 3)}},
    };
    for (auto const& c : cases) EXPECT_EQ(bounded_lines_of(c.input, 10), c.expected) << c.name;
}

TEST(LineReader, ABoundedReaderGoesOnWithTheNextLineAfterAHugeOne) {
    std::size_t const bound = 64 * 1024;
    std::string prefix = "session 12345678-aaaa-4bbb-8ccc-1234567890ab ";
    std::string huge = prefix + std::string(5'000'000, 'y');
    // The prefix has 45 bytes, so 5,000,045 - 65,536 = 4,934,509 bytes are cut. The CRLF is not
    // counted, so both copies give the same text.
    auto lines = bounded_lines_of("before\n" + huge + "\r\nafter\n" + huge, bound);
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0], "before");
    EXPECT_EQ(lines[1], cut(huge.substr(0, bound), huge.size() - bound));
    EXPECT_TRUE(lines[1].starts_with(prefix));
    EXPECT_EQ(lines[2], "after");
    EXPECT_EQ(lines[3], lines[1]) << "a huge last line without its end is cut the same way";
}

TEST(LineReader, CountsWhatItHoldsAndWhatWaitsInThePipeAsUnshown) {
    auto pipe = util::make_pipe();
    ASSERT_TRUE(pipe.has_value());
    ASSERT_TRUE(util::write_all(pipe->write.get(), "one\ntwo\nthr"));
    util::LineReader reader(std::move(pipe->read), {}, 10);
    EXPECT_EQ(reader.next().value(), "one");
    ASSERT_TRUE(util::write_all(pipe->write.get(), "ee and more\r"));
    // Of the first 11 bytes, 7 remain after "one" and its line feed; the 12 written since wait in
    // the pipe. That makes 19, line feeds included.
    EXPECT_EQ(reader.unshown_bytes(), std::string("two\nthr").size() + std::string("ee and more\r").size());
    EXPECT_EQ(reader.next().value(), "two");
    pipe->write.reset();
    EXPECT_EQ(reader.next().value(), cut("three and ", 5)) << "a carriage return at the very end is text";
    EXPECT_EQ(reader.unshown_bytes(), 0U);
}

TEST(SanitizeUtf8, ReplacesEachMaximalInvalidSubpart) {
    std::string const r = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string expected;
    };
    // A good start that breaks off, such as e2 82, gives one replacement; if the second byte
    // cannot follow the lead, each byte gets its own. "A" stands in a separate literal because the
    // hex escape would take it as a digit.
    Case const cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},  // é € 😀
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
        {"\x80", r},                          // lone continuation byte
        {"\xc0\x80", r + r},                  // overlong lead is never valid
        {"\xe0\x80\x80", r + r + r},          // overlong three-byte form
        {"\xed\xa0\x80", r + r + r},          // surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xf5", r},
        {"\xe2\x82", r},  // cut off at the end: one replacement
        {"\xe2\x82"
         "A",
         r + "A"},
        {"\xf0\x9f\x98"
         "\xf0\x9f\x98\x80",
         r + "\xf0\x9f\x98\x80"},
        {"a\xffz", "a" + r + "z"},
        {"\xc3\xa9\x80\xe2\x82\xac end\xff", "\xc3\xa9" + r + "\xe2\x82\xac end" + r},  // runs around the odd bytes
    };
    for (auto const& c : cases) EXPECT_EQ(util::sanitize_utf8(c.input), c.expected) << c.input;
}

TEST(StripAnsi, RemovesCsiAndOscSequences) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // A sequence cut off by the end of input is removed, while an ESC that starts no sequence, or
    // a CSI broken by a control byte, stays in the text.
    Case const cases[] = {
        {"\x1b[31mred\x1b[0m plain", "red plain"},
        {"\x1b[1;38;5;208mbold\x1b[m", "bold"},
        {"\x1b[?25lhidden cursor\x1b[?25h", "hidden cursor"},
        {"\x1b[2K\x1b[1Gprogress", "progress"},
        {"\x1b]8;;https://example.test\x07link\x1b]8;;\x07", "link"},
        {"\x1b]0;title\x1b\\text", "text"},
        {"see https://x.test/a\x1b[0m.", "see https://x.test/a."},
        {"cut off \x1b[31", "cut off "},
        {"cut off \x1b]0;title", "cut off "},
        {"lone \x1b escape", "lone \x1b escape"},
        {"broken \x1b[3\x01x", "broken \x1b[3\x01x"},
        {"no escapes at all", "no escapes at all"},
    };
    for (auto const& c : cases) EXPECT_EQ(util::strip_ansi(c.input), c.expected) << c.input;
}
