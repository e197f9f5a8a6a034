// Addresses as text, read and written by the program itself: a table of
// texts read and refused, the shortest form written, and, on a POSIX
// system, agreement with the C library's inet_pton and inet_ntop on every
// text of the table and on addresses of every shape of zero runs.
#include "caller/address_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifndef _WIN32
#include <arpa/inet.h>
#endif

namespace {

struct TextCase {
    const char* text;
    bool ipv6;
    bool read;
    const char* written;  // the read address written back
};

const TextCase text_cases[] = {
    {"192.0.2.7", false, true, "192.0.2.7"},
    {"0.0.0.0", false, true, "0.0.0.0"},
    {"255.255.255.255", false, true, "255.255.255.255"},
    {"256.1.1.1", false, false, nullptr},
    {"01.2.3.4", false, false, nullptr},
    {"1.2.3", false, false, nullptr},
    {"1.2.3.4.5", false, false, nullptr},
    {"1.2.3.", false, false, nullptr},
    {"1..2.3", false, false, nullptr},
    {" 1.2.3.4", false, false, nullptr},
    {"", false, false, nullptr},
    {"::", true, true, "::"},
    {"::1", true, true, "::1"},
    {"1::", true, true, "1::"},
    {"2001:db8::7", true, true, "2001:db8::7"},
    {"2001:DB8:0:0:0:0:0:7", true, true, "2001:db8::7"},
    {"2001:db8:0:1:0:0:0:1", true, true, "2001:db8:0:1::1"},
    {"2001:db8:0:0:1:0:0:1", true, true, "2001:db8::1:0:0:1"},
    {"2001:db8::1:0:0:0", true, true, "2001:db8:0:0:1::"},
    {"1:2:3:4:5:6:7:8", true, true, "1:2:3:4:5:6:7:8"},
    {"1:0:3:4:5:6:7:8", true, true, "1:0:3:4:5:6:7:8"},
    {"1:2:3:4:5:6:7::", true, true, "1:2:3:4:5:6:7:0"},
    {"::ffff:192.0.2.7", true, true, "::ffff:192.0.2.7"},
    {"::FFFF:c000:0207", true, true, "::ffff:192.0.2.7"},
    {"::192.0.2.7", true, true, "::192.0.2.7"},
    {"::2", true, true, "::2"},
    {"1:2:3:4:5:6:1.2.3.4", true, true, "1:2:3:4:5:6:102:304"},
    {"fe80::1%eth0", true, false, nullptr},
    {"1:2:3:4:5:6:7:8:9", true, false, nullptr},
    {"1:2:3:4:5:6:7::8", true, false, nullptr},
    {"1::2::3", true, false, nullptr},
    {":1", true, false, nullptr},
    {"1:", true, false, nullptr},
    {":::", true, false, nullptr},
    {"12345::", true, false, nullptr},
    {"g::", true, false, nullptr},
    {"1.2.3.4", true, false, nullptr},
    {"::1.2.3", true, false, nullptr},
    {"::1.2.3.4:5", true, false, nullptr},
    {"", true, false, nullptr},
};

TEST(AddressText, ReadsAndWritesTheTable) {
    for (const TextCase& c : text_cases) {
        uint8_t bytes[16] = {};
        const std::size_t length = std::strlen(c.text);
        const bool read =
            c.ipv6 ? read_ipv6_text(c.text, length, bytes) : read_ipv4_text(c.text, length, bytes);
        ASSERT_EQ(read, c.read) << c.text;
        if (!read) continue;
        char text[longest_address_text + 1];
        const std::size_t written =
            c.ipv6 ? write_ipv6_text(bytes, text) : write_ipv4_text(bytes, text);
        EXPECT_EQ(std::string(text, written), c.written) << c.text;
        EXPECT_EQ(std::strlen(text), written);
    }
}

TEST(AddressText, TheLongestFits) {
    const uint8_t bytes[16] = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
                               0xfe, 0xdc, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    char text[longest_address_text + 1];
    EXPECT_EQ(write_ipv6_text(bytes, text), 39u);
    const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 255, 255, 255, 255};
    EXPECT_EQ(std::string(text, write_ipv6_text(mapped, text)), "::ffff:255.255.255.255");
}

#ifndef _WIN32
// The C library as the reference where there is one: every text of the
// table read alike, and every address whose groups are zero or not in any
// of the 256 patterns written alike.
TEST(AddressText, AgreesWithTheCLibrary) {
    for (const TextCase& c : text_cases) {
        uint8_t ours[16] = {}, theirs[16] = {};
        const std::size_t length = std::strlen(c.text);
        const bool read =
            c.ipv6 ? read_ipv6_text(c.text, length, ours) : read_ipv4_text(c.text, length, ours);
        const bool library = inet_pton(c.ipv6 ? AF_INET6 : AF_INET, c.text, theirs) == 1;
        EXPECT_EQ(read, library) << c.text;
        if (read && library) EXPECT_EQ(std::memcmp(ours, theirs, c.ipv6 ? 16 : 4), 0) << c.text;
    }
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        for (const unsigned filler : {0x1u, 0xffffu, 0xabcu}) {
            uint8_t bytes[16] = {};
            for (int group = 0; group < 8; ++group) {
                if ((pattern >> group & 1) == 0) continue;
                const unsigned value = group == 5 && filler == 0xffffu ? 0xffffu : filler + group;
                bytes[2 * group] = static_cast<uint8_t>(value >> 8);
                bytes[2 * group + 1] = static_cast<uint8_t>(value & 0xff);
            }
            char ours[longest_address_text + 1], theirs[INET6_ADDRSTRLEN];
            write_ipv6_text(bytes, ours);
            ASSERT_NE(inet_ntop(AF_INET6, bytes, theirs, sizeof theirs), nullptr);
            EXPECT_STREQ(ours, theirs) << "pattern " << pattern << " filler " << filler;
            uint8_t back[16];
            ASSERT_TRUE(read_ipv6_text(ours, std::strlen(ours), back)) << ours;
            EXPECT_EQ(std::memcmp(back, bytes, 16), 0) << ours;
        }
    }
}
#endif

}  // namespace
