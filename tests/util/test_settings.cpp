#include <gtest/gtest.h>

#include <cstdlib>

#include "util/settings.hpp"

namespace {

// Sets or clears variables for one test and restores them afterwards.
class ScopedVariables {
public:
    ~ScopedVariables() {
        for (auto const& [name, old] : saved_) {
            if (old) {
                ::setenv(name.c_str(), old->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(std::string const& name, std::optional<std::string> value) {
        if (!saved_.contains(name)) {
            char const* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

TEST(Settings, ReadsTheNewSpellingFirstAndTreatsEmptyAsUnset) {
    struct Case {
        std::optional<std::string> zandrel;
        std::optional<std::string> orv;
        std::optional<std::string> expected;
    };
    Case const cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"new", std::nullopt, "new"},
        {std::nullopt, "old", "old"},
        {"new", "old", "new"},
        {"", "old", "old"},
        {"", "", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" ", std::nullopt, " "},  // only empty counts as unset, white space is a value
    };
    for (auto const& c : cases) {
        ScopedVariables variables;
        variables.set("ZANDREL_UTIL_TEST_HOST", c.zandrel);
        variables.set("ORV_UTIL_TEST_HOST", c.orv);
        EXPECT_EQ(util::setting("UTIL_TEST_HOST"), c.expected);
        EXPECT_EQ(util::setting_or("UTIL_TEST_HOST", "fallback"), c.expected.value_or("fallback"));
    }
}

TEST(Settings, EnvVarTreatsEmptyAsUnset) {
    ScopedVariables variables;
    variables.set("UTIL_TEST_PLAIN", "value");
    EXPECT_EQ(util::env_var("UTIL_TEST_PLAIN"), "value");
    variables.set("UTIL_TEST_PLAIN", "");
    EXPECT_EQ(util::env_var("UTIL_TEST_PLAIN"), std::nullopt);
    variables.set("UTIL_TEST_PLAIN", std::nullopt);
    EXPECT_EQ(util::env_var("UTIL_TEST_PLAIN"), std::nullopt);
}

TEST(Settings, EnvironmentSnapshotHoldsTheCurrentVariables) {
    ScopedVariables variables;
    variables.set("UTIL_TEST_SNAPSHOT", "a=b=c");
    variables.set("UTIL_TEST_SNAPSHOT_EMPTY", "");
    variables.set("UTIL_TEST_SNAPSHOT_GONE", std::nullopt);
    auto snapshot = util::environment_snapshot();
    EXPECT_EQ(snapshot.at("UTIL_TEST_SNAPSHOT"), "a=b=c");
    EXPECT_EQ(snapshot.at("UTIL_TEST_SNAPSHOT_EMPTY"), "");  // the snapshot is the environment as it is
    EXPECT_FALSE(snapshot.contains("UTIL_TEST_SNAPSHOT_GONE"));
}
