#include <gtest/gtest.h>

#include "util/crypto.hpp"

TEST(Sha256, MatchesPublishedVectors) {
    struct Case {
        std::string input;
        std::string hex;
    };
    Case const cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (auto const& c : cases) EXPECT_EQ(util::sha256_hex(c.input), c.hex) << c.input.substr(0, 20);
    auto raw = util::sha256("abc");
    EXPECT_EQ(raw[0], 0xba);
    EXPECT_EQ(raw[31], 0xad);
}

TEST(Sha256, IncrementalEqualsOneShotAndRestarts) {
    std::string data;
    for (int i = 0; i < 100'000; ++i) data += static_cast<char>(i * 7);
    util::Sha256 hash;
    for (std::size_t at = 0; at < data.size(); at += 997) hash.update(std::string_view(data).substr(at, 997));
    EXPECT_EQ(hash.finish(), util::sha256(data));
    hash.update("abc");
    EXPECT_EQ(util::hex_encode(hash.finish()), util::sha256_hex("abc"));
}

TEST(RandomBytes, GivesTheCountAskedForAndDiffersEachTime) {
    auto first = util::random_bytes(32);
    auto second = util::random_bytes(32);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->size(), 32u);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(util::random_bytes(0).value(), "");
}

TEST(SameSecret, HoldsOnlyForTheSameBytes) {
    struct Case {
        std::string_view given;
        std::string_view expected;
        bool same;
    };
    std::vector<Case> cases{
        {"a1b2c3", "a1b2c3", true},
        {"", "", true},
        {"a1b2c4", "a1b2c3", false},
        {"a1b2c", "a1b2c3", false},
        {"a1b2c3d", "a1b2c3", false},
        {"", "a1b2c3", false},
        {std::string_view("a\0c", 3), std::string_view("a\0d", 3), false},
    };
    for (auto const& c : cases) EXPECT_EQ(util::same_secret(c.given, c.expected), c.same) << c.given;
}

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    std::pair<std::string, std::string> const vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto const& [plain, encoded] : vectors) {
        EXPECT_EQ(util::base64_encode(plain), encoded);
        EXPECT_EQ(util::base64_decode(encoded).value(), plain);
        std::string unpadded = encoded.substr(0, encoded.find('='));
        EXPECT_EQ(util::base64url_encode(plain), unpadded);
        EXPECT_EQ(util::base64url_decode(unpadded).value(), plain);
        EXPECT_EQ(util::base64url_decode(encoded).value(), plain);  // padding is accepted
    }
}

TEST(Base64, UsesEachAlphabetForTheHighValues) {
    std::string const bytes("\xfb\xff\xbf", 3);
    EXPECT_EQ(util::base64_encode(bytes), "+/+/");
    EXPECT_EQ(util::base64url_encode(bytes), "-_-_");
    std::string every;
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    EXPECT_EQ(util::base64_decode(util::base64_encode(every)).value(), every);
    EXPECT_EQ(util::base64url_decode(util::base64url_encode(every)).value(), every);
}

TEST(Base64, RejectsMalformedText) {
    for (std::string text : {"Zg", "Zg=", "Z===", "Zm9v!", "Zm 9v", "Zh==", "Zm9=", "Zg==Zg==", "-_-_", "Zm9v\n"}) {
        auto decoded = util::base64_decode(text);
        EXPECT_FALSE(decoded.has_value()) << text;
        if (!decoded) {
            EXPECT_TRUE(decoded.error().starts_with("failed to decode base64: ")) << decoded.error();
        }
    }
    for (std::string text : {"Z", "Zg=", "+/+/", "Zh", "Zm9v=", "Zg==="}) {
        EXPECT_FALSE(util::base64url_decode(text).has_value()) << text;
    }
}
