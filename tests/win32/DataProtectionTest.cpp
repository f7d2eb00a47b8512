/*
 * Seals strings for the current user and opens them again, so that intact data returns byte for
 * byte and damaged or foreign data gives an error and an empty string.
 */
#include "platform/DataProtection.h"

#include <gtest/gtest.h>

namespace trelvani::platform {
namespace {

TEST(DataProtection, RoundTripsAnyBytes) {
    using namespace std::string_literals;
    // The s suffix keeps the full length, so the text behind \0 is sealed too; a plain literal
    // would end there.
    for (const std::string& clear :
         {"geheim"s, ""s, "P\xC3\xA4sswort mit \0 Null"s, std::string(5000, 'x')}) {
        std::error_code ec;
        const std::string sealed = ProtectForUser(clear, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_FALSE(sealed.empty());
        // An empty string is found at position 0 of every string, so this check would fail for it.
        if (!clear.empty()) {
            EXPECT_EQ(sealed.find(clear), std::string::npos) << "the clear text shows in the protected form";
        }
        EXPECT_EQ(UnprotectForUser(sealed, ec), clear);
        EXPECT_FALSE(ec) << ec.message();
    }
}

TEST(DataProtection, ASpoiledFormFails) {
    std::error_code ec;
    const std::string sealed = ProtectForUser("geheim", ec);
    ASSERT_FALSE(ec);
    std::string spoiled = sealed;
    spoiled[spoiled.size() - 10] ^= 0x01;
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"one bit flipped near the end", spoiled},
        {"cut short", sealed.substr(0, sealed.size() / 2)},
        {"no protected form at all", "geheim"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        // Cleared so that an error left by the case before cannot pass for this one's.
        ec.clear();
        EXPECT_EQ(UnprotectForUser(c.data, ec), "") << c.what;
        EXPECT_TRUE(ec) << c.what;
    }
}

} // namespace
} // namespace trelvani::platform
