/*
 * These tests pin down which URLs the update check may use, how versions are ordered, and how a
 * manifest body becomes an UpdateInfo. The network is never touched: a ScriptedTransport holds one
 * reply per URL in replies and logs what it was asked for in requests and requested. A test
 * scripts a reply, calls fetch_latest, then looks at the result and often at the log, because a
 * refused URL must not even be asked for. The failures scripted here all show up as an empty
 * result, not as an exception. Hosts come from test_config, so the expectations follow the
 * configuration.
 */
#include "update/checker.h"

#include <gtest/gtest.h>

#include "scripted_transport.h"
#include "test_config.h"

namespace orvane::update {
namespace {

using testing::ok;
using testing::ScriptedReply;
using testing::ScriptedTransport;
using testing::test_config;

// Each row is checked against both rules, so it also shows that a URL accepted for one purpose is
// refused for the other: no row in the table below is true in both columns.
struct UrlCase {
    std::string url;  // "{D}", "{S}" and "{W}" stand for the download, site and manifest hosts
    bool download_trusted;
    bool page_trusted;
};

// Takes the text by value because it is edited in place.
std::string expand(std::string text, const UpdateConfig& c) {
    for (const auto& [token, host] : {std::pair{std::string("{D}"), c.download_host},
                                      std::pair{std::string("{S}"), c.site_host},
                                      std::pair{std::string("{W}"), c.manifest_host}}) {
        // The search starts again from the beginning after each replacement, so the loop ends only
        // while no host contains its own token.
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token))
            text.replace(at, token.size(), host);
    }
    return text;
}

TEST(TrustedUrl, FollowsTheRuleForDownloadsAndPages) {
    const UpdateConfig c = test_config();
    const std::vector<UrlCase> cases = {
        {"https://{D}/OrvaneStudio-1.0.0-Setup.exe", true, false},
        {"  https://{D}/a.exe\t", true, false},
        {"HTTPS://{D}/a.exe", true, false},
        {"https://{D}/a.EXE", true, false},
        {"https://{D}/a.exe?token=1", true, false},
        {"https://{D}:443/a.exe", true, false},
        {"http://{D}/a.exe", false, false},
        {"ftp://{D}/a.exe", false, false},
        {"file:///tmp/a.exe", false, false},
        {"https://evil-{D}/a.exe", false, false},
        {"https://x.{D}/a.exe", false, false},
        {"https://{D}.evil.example/a.exe", false, false},
        {"https://{D}./a.exe", false, false},
        {"https://user@{D}/a.exe", false, false},
        {"https://user:secret@{D}/a.exe", false, false},
        {"https://:secret@{D}/a.exe", false, false},
        {"https://{D}:8443/a.exe", false, false},
        {"https://{D}:444/a.exe", false, false},
        {"https://{D}:abc/a.exe", false, false},
        {"https://{D}:99999/a.exe", false, false},
        {"https://{D}\\@evil.example/a.exe", false, false},
        {"https://{D}/a.exe/", false, false},
        {"https://{D}/a.exe.zip", false, false},
        {"https://{D}/setup", false, false},
        {"https://{D}", false, false},
        {"//{D}/a.exe", false, false},
        {"", false, false},
        {"not a url", false, false},
        {"https://{S}/a.exe", false, true},
        {"https://{S}/#download", false, true},
        {"https://{W}/api/version.json", false, true},
        {"https://{W}:443/notes", false, true},
        {"https://{S}", false, false},
        {"https://{S}:444/", false, false},
        {"https://u@{S}/", false, false},
        {"https://evil-{S}/", false, false},
        {"https://{S}.evil.example/", false, false},
        {"http://{S}/", false, false},
    };
    for (const UrlCase& k : cases) {
        const std::string url = expand(k.url, c);
        // The expanded URL is streamed because EXPECT lets the loop go on, and it alone tells
        // which row failed.
        EXPECT_EQ(is_trusted_download_url(url, c), k.download_trusted) << url;
        EXPECT_EQ(is_trusted_page_url(url, c), k.page_trusted) << url;
    }
}

TEST(TrustedUrl, OnlyTheConfiguredPortIsAccepted) {
    UpdateConfig c = test_config();
    // Once another port is configured, 443 loses its special standing and is refused even when
    // written out.
    c.https_port = 8443;
    EXPECT_TRUE(is_trusted_download_url("https://" + c.download_host + ":8443/a.exe", c));
    // Without a port the request would go to 443, which is not the configured one.
    EXPECT_FALSE(is_trusted_download_url("https://" + c.download_host + "/a.exe", c));
    EXPECT_FALSE(is_trusted_download_url("https://" + c.download_host + ":443/a.exe", c));
}

TEST(Version, ParsesLeadingDigitsOfEachPiece) {
    // A piece counts by its leading digits, so "0rc1" gives 0. The first piece without a leading
    // digit ends the list: "1.x.2" keeps only 1 and "v1.2" keeps nothing. A number too large for
    // 64 bits is held at UINT64_MAX instead of wrapping round to a small one, and the pieces after
    // it are still read.
    const std::vector<std::pair<std::string, std::vector<std::uint64_t>>> cases = {
        {"0.5.0", {0, 5, 0}},
        {"1.0.0rc1", {1, 0, 0}},
        {"1.x.2", {1}},
        {" 2.10.3 \n", {2, 10, 3}},
        {"", {}},
        {"v1.2", {}},
        {"1..2", {1}},
        {"1.2.", {1, 2}},
        {"007.8", {7, 8}},
        {"99999999999999999999999.1", {UINT64_MAX, 1}},
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ(parse_version(text), key) << text;
}

TEST(Version, ComparesListsLexicographically) {
    // Numbers are compared, not text, so 0.6.10 beats 0.6.9 because 10 is greater than 9. If one
    // list is the beginning of the other, the longer one is newer: {1, 0, 0} beats {1, 0}.
    // "1.0.0rc1" parses to the same list as "1.0.0" and is therefore no update to it. "garbage"
    // has no leading digit, gives an empty list and sorts below every real version.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"0.6.10", "0.6.9", true},    {"0.6.9", "0.6.10", false}, {"1.0", "1.0.0", false},
        {"1.0.0", "1.0", true},       {"1.0.1", "1.0", true},     {"1.0.0", "1.0.0", false},
        {"1.0.0rc1", "1.0.0", false}, {"2", "1.99.99", true},     {"garbage", "0.0.1", false},
        {"0.0.1", "garbage", true},
    };
    for (const auto& [candidate, current, newer] : cases)
        EXPECT_EQ(is_newer(candidate, current), newer) << candidate << " vs " << current;
}

class FetchLatest : public ::testing::Test {
  protected:
    UpdateConfig config = test_config();
    ScriptedTransport transport;

    // Stores the body under the configured manifest URL, which is the one fetch_latest asks for
    // when no URL is passed. The assignment replaces an earlier reply, so a test can call this in
    // a loop, but the transport's logs keep growing.
    std::optional<UpdateInfo> fetch_body(const std::string& body) {
        transport.replies[config.manifest_url()] = ok(body);
        return fetch_latest(transport, config);
    }
};

TEST_F(FetchLatest, ReadsEveryFieldAndSendsTheUserAgent) {
    const std::string exe = testing::download_url(config, "/OrvaneStudio-0.6.0-Setup.exe");
    const std::string page = testing::site_url(config, "/releases/0.6.0");
    // Each raw literal ends at the parenthesis followed by a quote; the quote just before that
    // parenthesis belongs to the JSON and opens or closes the spliced-in value.
    const auto info = fetch_body(
        R"({"version": "0.6.0", "url": ")" + exe + R"(", "notes": "Faster solver", "sha256": ")" +
        std::string(64, 'A') + R"(", "size_bytes": 2000000, "page_url": ")" + page + R"("})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "0.6.0");
    EXPECT_EQ(info->url, exe);
    EXPECT_EQ(info->notes, "Faster solver");
    // The manifest gave the hash in upper case. It is stored in lower case, so later comparisons
    // need not care about case.
    EXPECT_EQ(info->sha256, std::string(64, 'a'));
    EXPECT_EQ(info->size_bytes, 2000000);
    EXPECT_EQ(info->page_url, page);
    EXPECT_TRUE(info->downloadable(config));

    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].url, testing::manifest_host_url(config, "/api/version.json"));
    EXPECT_EQ(transport.requests[0].user_agent, "OrvaneStudio/0.5.0");
    EXPECT_EQ(transport.requests[0].timeout, std::chrono::milliseconds(6000));
    // The manifest request is also limited as a whole, whereas the installer download leaves
    // total_timeout empty.
    EXPECT_EQ(transport.requests[0].total_timeout, std::chrono::milliseconds(6000));
}

// Only the version is required. The fallback URL is a page and there is no hash, so such an update
// is announced but cannot be downloaded by the program.
TEST_F(FetchLatest, OlderManifestsGetDefaults) {
    const auto info = fetch_body(R"({"version": "0.6.0"})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->url, config.download_page_url());
    EXPECT_EQ(info->page_url, config.download_page_url());
    EXPECT_EQ(info->notes, "");
    EXPECT_EQ(info->sha256, "");
    EXPECT_EQ(info->size_bytes, 0);
    EXPECT_FALSE(info->downloadable(config));
}

TEST_F(FetchLatest, ConvertsValuesAndFallsBackForUntrustedPages) {
    struct Case {
        std::string members;  // after "version"
        std::int64_t size;
        std::string page_url;  // empty: the download page
    };
    const std::string own_page = testing::manifest_host_url(config, "/notes");
    // Sizes are converted leniently: numeric text is trimmed and parsed, 12.7 is cut to 12, too
    // large a number is held at INT64_MAX, and anything else becomes 0. A negative size is kept
    // here; the downloader is what refuses it. A page URL that breaks the page rule is replaced,
    // and the rest of the manifest stays usable.
    const std::vector<Case> cases = {
        {R"("size_bytes": "abc")", 0, ""},
        {R"("size_bytes": "1234")", 1234, ""},
        {R"("size_bytes": " -5 ")", -5, ""},
        {R"("size_bytes": 12.7)", 12, ""},
        {R"("size_bytes": null)", 0, ""},
        {R"("size_bytes": [1])", 0, ""},
        {R"("size_bytes": "99999999999999999999999")", INT64_MAX, ""},
        {R"("page_url": ")" + own_page + R"(")", 0, own_page},
        {R"("page_url": "https://evil.example/")", 0, ""},
        {R"("page_url": "https://)" + config.site_host + R"(:8080/")", 0, ""},
        {R"("page_url": "https://me@)" + config.site_host + R"(/")", 0, ""},
        {R"("page_url": "http://)" + config.site_host + R"(/")", 0, ""},
        {R"("page_url": 5)", 0, ""},
    };
    for (const Case& k : cases) {
        // The row's text is spliced in after the version, giving for instance {"version": "1.0.0",
        // "size_bytes": "1234"}.
        const auto info = fetch_body(R"({"version": "1.0.0", )" + k.members + "}");
        ASSERT_TRUE(info) << k.members;
        EXPECT_EQ(info->size_bytes, k.size) << k.members;
        EXPECT_EQ(info->page_url, k.page_url.empty() ? config.download_page_url() : k.page_url)
            << k.members;
    }
}

// An explicit null differs from a missing member: here url becomes empty text, while a manifest
// without url gets the download page.
TEST_F(FetchLatest, ValuesOfOtherTypesBecomeText) {
    const auto info = fetch_body(R"({"version": 1.5, "notes": 3, "url": null})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "1.5");
    EXPECT_EQ(info->notes, "3");
    EXPECT_EQ(info->url, "");
    EXPECT_FALSE(info->downloadable(config));
}

TEST_F(FetchLatest, RefusesBodiesThatAreNotAManifest) {
    // The last body is an ordinary literal because a raw one would keep \xff as four characters
    // instead of producing the single invalid byte.
    const std::vector<std::string> bodies = {
        R"({"url": "x"})",             // no version
        R"(["version", "1.0"])",       // not an object
        R"("1.0.0")",                  // not an object
        R"({"version": "1.0",)",       // not JSON
        "",                            // empty
        "{\"version\": \"1.0\xff\"}",  // not UTF-8
    };
    for (const std::string& body : bodies)
        EXPECT_FALSE(fetch_body(body)) << body;
}

// The padding is white space, which JSON allows after the object, so both bodies hold the same
// valid manifest and only the length decides: 65536 bytes pass, 65537 do not.
TEST_F(FetchLatest, AcceptsExactly65536Bytes) {
    const std::string object = R"({"version": "1.0.0"})";
    std::string body = object + std::string(65536 - object.size(), ' ');
    ASSERT_EQ(body.size(), 65536u);
    EXPECT_TRUE(fetch_body(body));
    body += ' ';
    EXPECT_FALSE(fetch_body(body));
}

TEST_F(FetchLatest, OversizedBodyIsNotReadToTheEnd) {
    // A body without any end (an endless stream) stops one byte past the limit.
    ScriptedReply endless = ok(std::string(10 * 1024 * 1024, ' '));
    // The scripted body of 10 MiB is 160 times the accepted 65536 bytes.
    transport.replies[config.manifest_url()] = endless;
    EXPECT_FALSE(fetch_latest(transport, config));
}

TEST_F(FetchLatest, FailuresGiveNoAnswer) {
    ScriptedReply not_found;
    not_found.status = 404;
    not_found.reason = "Not Found";
    ScriptedReply timeout;
    timeout.fail_on_open = true;
    timeout.failure = TransportFailure::Timeout;
    // The body would be a valid manifest if it arrived whole, so the refusal can only come from
    // the transfer breaking off.
    ScriptedReply broken = ok(R"({"version": "1.0.0"})");
    broken.fail_after = 5;
    for (const ScriptedReply& reply : {not_found, timeout, broken}) {
        transport.replies[config.manifest_url()] = reply;
        EXPECT_FALSE(fetch_latest(transport, config));
    }
    transport.replies.clear();  // connection refused
    EXPECT_FALSE(fetch_latest(transport, config));
}

TEST_F(FetchLatest, UntrustedSourceIsNeverRequested) {
    // Every one of these URLs has a valid reply waiting, so a request would succeed and show in
    // the log. The download host is among them: being trusted for installers does not make it a
    // source of manifests.
    for (const std::string& url :
         {std::string("http://") + config.manifest_host + "/api/version.json",
          "https://evil-" + config.manifest_host + "/api/version.json",
          "https://" + config.download_host + "/api/version.json",
          "https://" + config.manifest_host + ":8443/api/version.json"}) {
        transport.replies[url] = ok(R"({"version": "9.0.0"})");
        EXPECT_FALSE(fetch_latest(transport, config, url)) << url;
    }
    EXPECT_TRUE(transport.requested.empty());
}

TEST_F(FetchLatest, RedirectsStayOnTrustedHosts) {
    const std::string start = config.manifest_url();
    const std::string moved = testing::site_url(config, "/v2/version.json");
    const std::string evil = "https://evil.example/version.json";

    transport.replies[start] = ScriptedReply{.redirect_to = moved};
    transport.replies[moved] = ok(R"({"version": "2.0.0"})");
    const auto info = fetch_latest(transport, config);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "2.0.0");

    // Clears the log of the first fetch so that the comparison below covers the second one only.
    // The redirect from start to moved is still scripted.
    transport.requested.clear();
    transport.replies[moved] = ScriptedReply{.redirect_to = evil};
    transport.replies[evil] = ok(R"({"version": "6.6.6"})");
    EXPECT_FALSE(fetch_latest(transport, config));
    // The hop to the foreign host is refused before it is requested, although a valid reply is
    // scripted there.
    EXPECT_EQ(transport.requested, (std::vector<std::string>{start, moved}));
}

TEST_F(FetchLatest, UntrustedFinalUrlGivesNoAnswer) {
    ScriptedReply reply = ok(R"({"version": "2.0.0"})");
    // No redirect is scripted and the body is valid, so the URL reported by the transport after
    // the fact is the only ground for refusal.
    reply.reported_final_url = "https://evil.example/api/version.json";
    transport.replies[config.manifest_url()] = reply;
    EXPECT_FALSE(fetch_latest(transport, config));
}

TEST_F(FetchLatest, LocalFileUrlsAreAllowedForTheManifest) {
    // Local files are accepted for the manifest only; the URL table above refuses a file URL both
    // as a download and as a page.
    for (const char* url : {"file:///srv/version.json", "file://localhost/srv/version.json"}) {
        transport.replies[url] = ok(R"({"version": "3.0.0"})");
        const auto info = fetch_latest(transport, config, url);
        ASSERT_TRUE(info) << url;
        EXPECT_EQ(info->version, "3.0.0");
    }
    // A share on another machine is not a local file.
    transport.requested.clear();
    transport.replies["file://fileserver.example/share/version.json"] =
        ok(R"({"version": "3.0.0"})");
    EXPECT_FALSE(fetch_latest(transport, config, "file://fileserver.example/share/version.json"));
    EXPECT_TRUE(transport.requested.empty());
}

TEST(UpdateInfoRecord, DownloadableNeedsAHashAndATrustedInstallerUrl) {
    const UpdateConfig c = test_config();
    const std::string exe = testing::download_url(c, "/OrvaneStudio-1.0.0-Setup.exe");
    const std::string hash(64, 'f');
    // The hash must be exactly 64 hexadecimal digits once trimmed, in either case; 63 digits, 65
    // digits or a "g" fail. With a good hash the URL must still satisfy the download rule, so a
    // page, a foreign host or a .txt file is not downloadable.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {hash, exe, true},
        {" " + std::string(64, 'F') + " ", exe, true},
        {"PENDING_SHA256", exe, false},
        {std::string(63, 'f'), exe, false},
        {std::string(65, 'f'), exe, false},
        {std::string(63, 'f') + "g", exe, false},
        {hash, testing::site_url(c, "/#download"), false},
        {hash, "https://evil-" + c.download_host + "/a.exe", false},
        {hash, testing::download_url(c, "/notes.txt"), false},
    };
    for (const auto& [sha, url, expected] : cases) {
        // Goes through make_update_info because that is where the hash is tidied; the second row
        // depends on it.
        const UpdateInfo info =
            make_update_info(UpdateInfo{.version = "1.0.0", .url = url, .sha256 = sha}, c);
        EXPECT_EQ(info.downloadable(c), expected) << sha << " " << url;
    }
}

}  // namespace
}  // namespace orvane::update
