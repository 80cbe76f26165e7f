// Web addresses: what is one and what is not, its parts as written, the query's items, and
// putting an address together from parts.
#include <Foundation/NSURL.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The parts come back as written: the query keeps its colons and slashes, and the port is read as
// a number.
TEST(NSURL, TakesAnAddressApartAsWritten) {
    Ref<NSURL> url = NSURL::URLWithString("https://qsd-effects.example:8443/pexmoor/1.1.2/?Gain:-3/Mix:50#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "qsd-effects.example");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/pexmoor/1.1.2/");
    EXPECT_EQ(url->query(), "Gain:-3/Mix:50");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->absoluteString(), "https://qsd-effects.example:8443/pexmoor/1.1.2/?Gain:-3/Mix:50#top");

    Ref<NSURL> bare = NSURL::URLWithString("https://qsd-effects.example/x/1/?");
    ASSERT_TRUE(bare);
    // An empty query ("") is distinct from no query (nullopt).
    EXPECT_EQ(bare->query(), "") << "an address ending in ? has an empty query";
    EXPECT_EQ(bare->port(), std::nullopt);
    Ref<NSURL> none = NSURL::URLWithString("https://qsd-effects.example/x/1/");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->query(), std::nullopt);
    // The brackets of an IPv6 host are not part of `host()`, and `path()` decodes %20 to a space.
    Ref<NSURL> ipv6 = NSURL::URLWithString("http://[::1]:80/a%20b");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host(), "::1");
    EXPECT_EQ(ipv6->path(), "/a b");
}

// Each case gives the text, whether it parses, and the expected query. Rejections cover spaces,
// control characters, quotes, angle brackets, bad escapes, a second '#', a non-numeric or
// over-range port, malformed brackets, a scheme starting with a digit, raw non-ASCII bytes and
// JSON.
TEST(NSURL, AWordIsARelativeAddressAndProseIsNone) {
    const struct {
        const char* text;
        bool address;
        std::optional<std::string> query;
    } cases[] = {
        {"hello", true, std::nullopt},
        {"?a=1&b=2", true, "a=1&b=2"},
        {"mailto:someone@qsd-effects.example", true, std::nullopt},
        {"", false, {}},
        {"hello world", false, {}},
        {"https://qsd-effects.example/?a:1\n", false, {}},
        {"https://qsd-effects.example/?a:\"1\"", false, {}},
        {"https://qsd-effects.example/?a:<1>", false, {}},
        {"https://qsd-effects.example/?a:%zz", false, {}},
        {"https://qsd-effects.example/?a:1#x#y", false, {}},
        {"https://qsd-effects.example:port/", false, {}},
        {"https://qsd-effects.example:99999/", false, {}},
        {"https://[zz]/", false, {}},
        {"https://qsd[effects].example/", false, {}},
        {"1:2", false, {}},
        {"caf\xC3\xA9", false, {}},
        {"{\"Gain\": 3}", false, {}},
    };
    for (const auto& c : cases) {
        Ref<NSURL> url = NSURL::URLWithString(c.text);
        EXPECT_EQ((bool)url, c.address) << c.text;
        // The query is compared only when the text parsed and was expected to.
        if (url && c.address) EXPECT_EQ(url->query(), c.query) << c.text;
    }
    // A bare word has no scheme, and the whole word is its path.
    EXPECT_FALSE(NSURL::URLWithString("hello")->scheme());
    EXPECT_EQ(NSURL::URLWithString("hello")->path(), "hello");
}

TEST(NSURLComponents, QueryItemsSplitAtAmpersandsAndTheFirstEquals) {
    // "c" has no '=' and so no value, while "d=" has an empty value. "=4" has an empty name, and
    // %3D decodes to '=' inside a value.
    Ref<NSURLComponents> parts = NSURLComponents::componentsWithString("https://h.example/p?a=1&b=x%3Dy&c&=4&d=&e=1=2");
    ASSERT_TRUE(parts);
    const auto items = parts->queryItems();
    ASSERT_TRUE(items);
    std::string seen;
    for (const Ref<NSURLQueryItem>& item : *items)
        seen += "[" + item->name() + (item->value() ? "=" + *item->value() : "") + "]";
    EXPECT_EQ(seen, "[a=1][b=x=y][c][=4][d=][e=1=2]");
    // No '?' gives no item list (nullopt), while a bare '?' gives an empty list.
    EXPECT_FALSE(NSURLComponents::componentsWithString("https://h.example/p")->queryItems());
    EXPECT_TRUE(NSURLComponents::componentsWithString("https://h.example/p?")->queryItems()->empty());
}

TEST(NSURLComponents, PartsMakeAnAddressThatReadsBackToThem) {
    Ref<NSURLComponents> parts = make<NSURLComponents>();
    parts->setScheme("https");
    parts->setHost("qsd-effects.example");
    parts->setPath("/a b/1.1.2/");
    // Building escapes '&', '+' and '=' inside names and values, so they cannot be taken for
    // separators. An item with no value is written as a bare name.
    parts->setQueryItems({NSURLQueryItem::queryItemWithNameValue("Gain", "-3.5"),
                          NSURLQueryItem::queryItemWithNameValue("odd&name", "1+1=2"),
                          NSURLQueryItem::queryItemWithNameValue("flag", std::nullopt)});
    EXPECT_EQ(parts->string(), "https://qsd-effects.example/a%20b/1.1.2/?Gain=-3.5&odd%26name=1%2B1%3D2&flag");
    Ref<NSURL> url = parts->URL();
    ASSERT_TRUE(url);
    // Reading the built string back decodes the items and the path to what was set.
    Ref<NSURLComponents> back = NSURLComponents::componentsWithString(url->absoluteString());
    const auto items = back->queryItems();
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[1]->name(), "odd&name");
    EXPECT_EQ((*items)[1]->value(), "1+1=2");
    EXPECT_EQ(back->path(), "/a b/1.1.2/");
}

TEST(NSURL, PercentEscapesDecodeToUTF8OrNothing) {
    // Lowercase hex (%2f) is accepted, and '+' stays '+' rather than becoming a space.
    EXPECT_EQ(NSStringByRemovingPercentEncoding("a%3Ab%2f"), "a:b/");
    EXPECT_EQ(NSStringByRemovingPercentEncoding("caf%C3%A9+"), "caf\xC3\xA9+");
    // A lone '%' and a multibyte sequence cut short both yield nullopt instead of partial text.
    EXPECT_EQ(NSStringByRemovingPercentEncoding("%"), std::nullopt);
    EXPECT_EQ(NSStringByRemovingPercentEncoding("%C3"), std::nullopt) << "not UTF-8";
    // The path set keeps '/' but escapes the space and the '%' itself.
    EXPECT_EQ(
        NSStringByAddingPercentEncodingWithAllowedCharacters("a b/%", NSCharacterSet::URLPathAllowedCharacterSet()),
        "a%20b/%25");
}

}  // namespace
