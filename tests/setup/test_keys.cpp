#include "setup_fixture.hpp"

#include "setup/keys.hpp"
#include "shell/credential_store.hpp"

using namespace setup_test;

using ProviderKeys = SetupTest;

TEST_F(ProviderKeys, StoreReadTrimAndDeleteAgainstTheSecretService) {
    EXPECT_EQ(setup::provider_key_present("anthropic"), false);
    EXPECT_EQ(setup::read_key("anthropic"), std::nullopt);

    ASSERT_TRUE(setup::set_provider_key("anthropic", "  sk-ant-secret-1 \n"));
    EXPECT_EQ(setup::provider_key_present("anthropic"), true);
    EXPECT_EQ(setup::read_key("anthropic"), "sk-ant-secret-1");
    // The item lives under the keys service with the provider as its account.
    EXPECT_EQ(shell::credential_get("app.zandrel.desktop.keys", "anthropic").value(),
              std::optional<std::string>("sk-ant-secret-1"));
    EXPECT_EQ(shell::credential_get("app.zandrel.desktop.keys", "openai").value(), std::nullopt);

    ASSERT_TRUE(setup::set_provider_key("anthropic", "sk-ant-secret-2"));
    EXPECT_EQ(setup::read_key("anthropic"), "sk-ant-secret-2");

    // A blank key deletes the item, also when there is none.
    ASSERT_TRUE(setup::set_provider_key("anthropic", "   "));
    EXPECT_EQ(setup::provider_key_present("anthropic"), false);
    ASSERT_TRUE(setup::set_provider_key("anthropic", ""));

    ASSERT_TRUE(setup::set_provider_key("openai", "sk-openai-1"));
    ASSERT_TRUE(setup::clear_provider_key("openai"));
    ASSERT_TRUE(setup::clear_provider_key("openai"));
    EXPECT_EQ(setup::provider_key_present("openai"), false);
}

TEST_F(ProviderKeys, EngineKeysMapToTheirProvidersAndVariables) {
    ASSERT_TRUE(setup::set_provider_key("anthropic", "sk-ant-9"));
    ASSERT_TRUE(setup::set_provider_key("openai", "sk-oa-9"));
    EXPECT_EQ(setup::engine_api_key_env("claude"), (setup::EnvPairs{{"ANTHROPIC_API_KEY", "sk-ant-9"}}));
    EXPECT_EQ(setup::engine_api_key_env("codex"), (setup::EnvPairs{{"CODEX_API_KEY", "sk-oa-9"}}));
    EXPECT_EQ(setup::engine_api_key_env("gemini"), setup::EnvPairs{});
    EXPECT_EQ(setup::engine_api_key_present("claude"), true);
    auto unknown = setup::engine_api_key_present("Claude");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown engine: Claude");

    // A stored key of only blanks counts as none, though the item exists.
    ASSERT_TRUE(setup::key_entry("openai")->set("   "));
    EXPECT_EQ(setup::provider_key_present("openai"), true);
    EXPECT_EQ(setup::engine_api_key_present("codex"), false);
    EXPECT_EQ(setup::engine_api_key_env("codex"), setup::EnvPairs{});
}

TEST_F(ProviderKeys, AnyProviderTextIsItsOwnAccount) {
    ASSERT_TRUE(setup::set_provider_key("custom provider", "k1"));
    EXPECT_EQ(setup::read_key("custom provider"), "k1");
    EXPECT_EQ(setup::read_key("Custom provider"), std::nullopt);
    ASSERT_TRUE(setup::clear_provider_key("custom provider"));
}
