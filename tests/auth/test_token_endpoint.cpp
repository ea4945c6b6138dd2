#include "auth/identity_provider.hpp"
#include "auth/loopback.hpp"
#include "auth/sign_in_flow.hpp"
#include "auth/token_endpoint.hpp"
#include "identity_provider_fixture.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using auth_test::FakeIdentityProvider;
using auth_test::ScopedEnv;
using namespace std::chrono_literals;

struct ParseCase {
    char const* name;
    std::string body;
    std::optional<auth::TokenResponse> expected;  // nothing: unreadable
};

class ParseTokenResponse : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTokenResponse, ReadsOrRefuses) {
    auto const& c = GetParam();
    auto parsed = auth::parse_token_response(c.body);
    if (!c.expected) {
        ASSERT_FALSE(parsed) << "read a reply that should be unreadable";
        EXPECT_EQ(parsed.error().find("SECRET"), std::string::npos) << "the error quotes the body: " << parsed.error();
        return;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->access_token, c.expected->access_token);
    EXPECT_EQ(parsed->refresh_token, c.expected->refresh_token);
    EXPECT_EQ(parsed->expires_in, c.expected->expires_in);
    EXPECT_EQ(parsed->id_token, c.expected->id_token);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTokenResponse,
    testing::Values(
        ParseCase{"all_keys", R"({"access_token":"a","refresh_token":"r","expires_in":60,"id_token":"i"})",
                  auth::TokenResponse{"a", "r", 60, "i"}},
        ParseCase{"only_access_token", R"({"access_token":"a"})", auth::TokenResponse{"a", {}, {}, {}}},
        ParseCase{"nulls_count_as_absent",
                  R"({"access_token":"a","refresh_token":null,"expires_in":null,"id_token":null})",
                  auth::TokenResponse{"a", {}, {}, {}}},
        ParseCase{"other_keys_ignored", R"({"token_type":"Bearer","access_token":"a","scope":{"x":[1,{"x":2}]}})",
                  auth::TokenResponse{"a", {}, {}, {}}},
        ParseCase{"expires_in_zero", R"({"access_token":"a","expires_in":0})", auth::TokenResponse{"a", {}, 0, {}}},
        ParseCase{"missing_access_token", R"({"refresh_token":"SECRET"})", std::nullopt},
        ParseCase{"access_token_number", R"({"access_token":7})", std::nullopt},
        ParseCase{"duplicate_key", R"({"access_token":"SECRET","access_token":"b"})", std::nullopt},
        ParseCase{"duplicate_ignored_key", R"({"access_token":"SECRET","scope":"a","scope":"b"})", std::nullopt},
        ParseCase{"expires_in_string", R"({"access_token":"SECRET","expires_in":"3600"})", std::nullopt},
        ParseCase{"expires_in_negative", R"({"access_token":"SECRET","expires_in":-1})", std::nullopt},
        ParseCase{"expires_in_fraction", R"({"access_token":"SECRET","expires_in":1.5})", std::nullopt},
        ParseCase{"refresh_token_number", R"({"access_token":"SECRET","refresh_token":1})", std::nullopt},
        ParseCase{"not_an_object", R"(["SECRET"])", std::nullopt},
        ParseCase{"cut_off", R"({"access_token":"SECRET-and-more)", std::nullopt},
        ParseCase{"empty", "", std::nullopt}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Expiry, AddsTheLifetimeOrAnHourAndSaturates) {
    EXPECT_EQ(auth::expiry_from(std::nullopt, 1000), 4600u);
    EXPECT_EQ(auth::expiry_from(0, 1000), 1000u);
    EXPECT_EQ(auth::expiry_from(60, 1000), 1060u);
    auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(auth::expiry_from(max - 10, 1000), max);
}

class TokenEndpoint : public testing::Test {
protected:
    void SetUp() override { provider.point_at_me(env); }

    void answer_next(int status, std::string const& body) const {
        provider.configure({{"nextTokenReply", {{"status", status}, {"body", body}}}});
    }

    FakeIdentityProvider provider;
    ScopedEnv env;
};

TEST_F(TokenEndpoint, ReportsAStatusOutside2xxWithItsReasonAndBody) {
    answer_next(400, R"({"error":"invalid_grant"})");
    auto reply = auth::refresh_access_token("rt");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), R"(token endpoint 400 Bad Request: {"error":"invalid_grant"})");
}

struct RefusalCase {
    int status;
    std::string described;
};

class TokenEndpointRefusal : public TokenEndpoint, public testing::WithParamInterface<RefusalCase> {};

TEST_P(TokenEndpointRefusal, NamesTheStatusWithItsStandardReasonPhrase) {
    answer_next(GetParam().status, "no");
    auto reply = auth::refresh_access_token("rt");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "token endpoint " + GetParam().described + ": no");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenEndpointRefusal,
    testing::Values(RefusalCase{401, "401 Unauthorized"}, RefusalCase{407, "407 Proxy Authentication Required"},
                    RefusalCase{411, "411 Length Required"}, RefusalCase{412, "412 Precondition Failed"},
                    RefusalCase{418, "418 I'm a teapot"}, RefusalCase{423, "423 Locked"},
                    RefusalCase{431, "431 Request Header Fields Too Large"},
                    RefusalCase{451, "451 Unavailable For Legal Reasons"}, RefusalCase{503, "503 Service Unavailable"},
                    RefusalCase{505, "505 HTTP Version Not Supported"},
                    RefusalCase{511, "511 Network Authentication Required"}),
    [](auto const& info) { return std::to_string(info.param.status); });

TEST_F(TokenEndpoint, DoesNotFollowARedirect) {
    answer_next(307, "");
    auto reply = auth::refresh_access_token("rt");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "token endpoint 307 Temporary Redirect: ");
}

TEST_F(TokenEndpoint, AnUnreadable2xxReplyFailsWithoutQuotingIt) {
    for (std::string body : {R"({"access_token":"SECRET","expires_in":"3600"})", R"({"access_token":"SECRET",)"}) {
        answer_next(200, body);
        auto reply = auth::refresh_access_token("rt");
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().starts_with("bad token response: ")) << reply.error();
        EXPECT_EQ(reply.error().find("SECRET"), std::string::npos) << reply.error();
    }
}

TEST_F(TokenEndpoint, SendsTheRefreshFormInOrder) {
    answer_next(200, R"({"access_token":"a"})");
    ASSERT_TRUE(auth::refresh_access_token("rt/+ x"));
    auto request = provider.stats()["tokenRequests"].back();
    EXPECT_EQ(request["body"], "grant_type=refresh_token&refresh_token=rt%2F%2B+x&client_id=test-client-id");
    EXPECT_EQ(request["contentType"], "application/x-www-form-urlencoded");
}

TEST(TokenEndpointUnreachable, FailsWithTheClientsText) {
    // A port that was free a moment ago.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    ScopedEnv env{{"CLERK_FRONTEND_API", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))}};
    auto reply = auth::refresh_access_token("rt");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("token request failed: ")) << reply.error();
    EXPECT_EQ(reply.error().find("request failed: request failed"), std::string::npos) << reply.error();
}

TEST(TokenEndpointPlainHttp, RefusesToSendTokensOverPlainHttpBeyondLoopback) {
    ScopedEnv env{{"CLERK_FRONTEND_API", "http://clerk.example.test"}};
    auto reply = auth::refresh_access_token("rt");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("token request failed: ")) << reply.error();
}

// The browser's part of a sign-in, played by the stand-in opener as a real child process.
std::string code_through_the_browser(auth::Loopback& loopback, std::string const& url, std::string const& state) {
    auto code = std::async(std::launch::async, [&] {
        auth::WaitOptions wait;
        wait.limit = 60s;
        return auth::wait_for_code(loopback, state, wait);
    });
    util::SpawnOptions opener;
    opener.program = auth_test::fake_opener();
    opener.args = {url};
    opener.folder = auth_test::source_dir();
    opener.environment = util::environment_snapshot();
    auto child = util::spawn(opener);
    if (!child) throw std::runtime_error(child.error());
    auto exit = child->wait();
    EXPECT_TRUE(exit && exit->success());
    auto result = code.get();
    if (!result) throw std::runtime_error(result.error());
    return *result;
}

TEST_F(TokenEndpoint, TheCodeOfABrowserRoundTripIsExchangedOnceWithItsVerifier) {
    auto verifier = auth::random_b64url(32).value();
    auto state = auth::random_b64url(24).value();
    auto loopback = auth::bind_loopback().value();
    auto url = auth::authorize_url(auth::frontend_api(), auth::client_id(), loopback.redirect_uri, state,
                                   auth::code_challenge(verifier));
    auto code = code_through_the_browser(loopback, url, state);

    auto wrong = auth::exchange_code(code, loopback.redirect_uri, auth::random_b64url(32).value());
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().starts_with("token endpoint 400 Bad Request: ")) << wrong.error();

    auto second_code = code_through_the_browser(loopback, url, state);
    auto tokens = auth::exchange_code(second_code, loopback.redirect_uri, verifier);
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_FALSE(tokens->access_token.empty());
    EXPECT_TRUE(tokens->refresh_token.has_value());
    EXPECT_EQ(tokens->expires_in, 3600u);
    auto request = provider.stats()["tokenRequests"].back()["body"].get<std::string>();
    EXPECT_EQ(request, "grant_type=authorization_code&code=" + util::form_encode_component(second_code) +
                           "&redirect_uri=" + util::form_encode_component(loopback.redirect_uri) +
                           "&client_id=test-client-id&code_verifier=" + verifier);

    EXPECT_FALSE(auth::exchange_code(second_code, loopback.redirect_uri, verifier)) << "a code is used once";
}

}  // namespace
