// The PROXY header reader, fed as the caller's line feeds it: at each step
// it is given no more bytes than it asked for, so it never takes a byte of
// the caller's for the header's.
#include "caller/proxy_header.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"

namespace {

using namespace std::string_literals;

// The outcome of one feed. It keeps taken apart from length so that a test can compare what the
// reader consumed with what it says the header measures.
struct Fed {
    ProxyReading reading;
    std::size_t taken;  // bytes handed to the reader in all
    std::size_t length;
    std::string source;
    std::string why;
};

// Hands the reader what it asks for, from what came, at most chunk bytes a
// step (a balancer's header may arrive in pieces).
Fed feed(const std::string& came, std::size_t chunk) {
    std::size_t taken = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(came.data());
    // The reader gets the bytes from the first one on each time, with a larger count, so no state
    // is carried between calls.
    for (;;) {
        const ProxyHeader header = read_proxy_header(bytes, taken);
        if (header.reading != ProxyReading::more) {
            // The texts are copied into strings before header goes out of scope. A null why
            // becomes "", since a std::string must not be made from a null pointer.
            return {header.reading, taken, header.length, header.source,
                    header.why != nullptr ? header.why : ""};
        }
        // Asking for more but wanting 0 bytes would make the step 0 and look like input that ran
        // out, so it is reported here.
        EXPECT_GT(header.wanted, 0u);
        const std::size_t step = std::min({header.wanted, chunk, came.size() - taken});
        // Nothing is left to give, so the header was cut short. This also ends the loop, which
        // otherwise stops only when the reader reaches a verdict.
        if (step == 0) return {ProxyReading::more, taken, 0, "", ""};
        taken += step;
    }
}

// The signature is 12 bytes with a NUL among them. The s suffix keeps the whole literal, where a
// plain one would end at the NUL.
const std::string v2_signature = "\r\n\r\n\0\r\nQUIT\n"s;

// Adds two bytes and the block's length, high byte first, to the signature, so the block starts at
// byte 16. A block of 216 bytes has the length bytes 0x00 0xD8 and makes a header of 232.
std::string v2(uint8_t version_command, uint8_t family, const std::string& block) {
    return v2_signature + static_cast<char>(version_command) + static_cast<char>(family) +
           static_cast<char>(block.size() >> 8) + static_cast<char>(block.size() & 0xFF) + block;
}

// Two addresses of 4 bytes, then two ports of 2 bytes, high byte first: 12 in all, so the whole
// header is 16 + 12 = 28. The source port 0xC3CB is 195 * 256 + 203 = 50123.
const std::string inet_block = "\xc0\x00\x02\x07\xc6\x33\x64\x01\xc3\xcb\x09\x13"s;
// Two addresses of 16 bytes and two ports make 36, so the whole header is 52.
const std::string inet6_block =
    "\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x07\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01"
    "\xc3\xcb\x09\x13"s;

struct HeaderCase {
    const char* name;
    std::string came;  // the header, then what the caller typed
    ProxyReading reading;
    // Compared, like source, for complete headers alone; other cases put 0 and "".
    std::size_t length;  // of the header, for complete
    const char* source;
    const char* why;
};

// These cases are built at start-up from the strings above, which must stay defined before them in
// this file. A length counts the line's CR LF but not the caller's text after it: the TCP4 line is
// 46 bytes and "Caller" is left over. With TLVs the block is 12 + 7 bytes, giving 35. The
// oversized v2 header announces 65535 bytes and only 600 follow, so it must be refused by its
// length and not waited for.
const HeaderCase header_cases[] = {
    {"v1 TCP4", "PROXY TCP4 192.0.2.7 198.51.100.1 50123 2323\r\nCaller", ProxyReading::complete,
     46, "192.0.2.7:50123", ""},
    {"v1 TCP6", "PROXY TCP6 2001:db8::7 2001:db8::1 50123 2323\r\nCaller", ProxyReading::complete,
     47, "[2001:db8::7]:50123", ""},
    {"v1 the longest TCP6",
     "PROXY TCP6 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
     "65535 65535\r\n",
     ProxyReading::complete, 104, "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535", ""},
    {"v1 UNKNOWN, short", "PROXY UNKNOWN\r\nCaller", ProxyReading::complete, 15, "", ""},
    {"v1 UNKNOWN with addresses", "PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n", ProxyReading::complete,
     35, "", ""},
    {"v1 truncated", "PROXY TCP4 192.0.2.7 198.5", ProxyReading::more, 0, "", ""},
    {"v1 oversized", "PROXY TCP4 " + std::string(120, '1') + "\r\n", ProxyReading::malformed, 0, "",
     "a PROXY line longer than 107 bytes"},
    {"v1 an unknown family", "PROXY TCP5 192.0.2.7 198.51.100.1 50123 2323\r\n",
     ProxyReading::malformed, 0, "", "a PROXY line of no known family"},
    {"v1 an address of the other family", "PROXY TCP4 2001:db8::7 2001:db8::1 50123 2323\r\n",
     ProxyReading::malformed, 0, "", "a PROXY line with a bad address"},
    {"v1 an octet with a heading zero", "PROXY TCP4 192.0.2.07 198.51.100.1 50123 2323\r\n",
     ProxyReading::malformed, 0, "", "a PROXY line with a bad address"},
    {"v1 a port with a heading zero", "PROXY TCP4 192.0.2.7 198.51.100.1 050123 2323\r\n",
     ProxyReading::malformed, 0, "", "a PROXY line with a bad port"},
    {"v1 a port past 65535", "PROXY TCP4 192.0.2.7 198.51.100.1 65536 2323\r\n",
     ProxyReading::malformed, 0, "", "a PROXY line with a bad port"},
    {"v1 two spaces", "PROXY TCP4  192.0.2.7 198.51.100.1 50123 2323\r\n", ProxyReading::malformed,
     0, "", "a PROXY line with more than six fields"},
    {"v1 a field missing", "PROXY TCP4 192.0.2.7 198.51.100.1 50123\r\n", ProxyReading::malformed,
     0, "", "a PROXY line without its four fields"},
    {"no header: a caller typing", "Caller\r\n", ProxyReading::malformed, 0, "", "no PROXY header"},
    {"no header: telnet negotiation", "\xff\xfb\x18\xff\xfb\x1f"s, ProxyReading::malformed, 0, "",
     "no PROXY header"},
    {"v2 an IPv4 caller", v2(0x21, 0x11, inet_block) + "Caller", ProxyReading::complete, 28,
     "192.0.2.7:50123", ""},
    {"v2 an IPv6 caller", v2(0x21, 0x21, inet6_block) + "Caller", ProxyReading::complete, 52,
     "[2001:db8::7]:50123", ""},
    {"v2 with TLVs after the addresses", v2(0x21, 0x11, inet_block + "\x05\x00\x04uid1"s),
     ProxyReading::complete, 35, "192.0.2.7:50123", ""},
    {"v2 LOCAL, the balancer's own check", v2(0x20, 0x00, "") + "x", ProxyReading::complete, 16, "",
     ""},
    {"v2 a unix socket's addresses", v2(0x21, 0x31, std::string(216, 'u')), ProxyReading::complete,
     232, "", ""},
    {"v2 truncated", v2(0x21, 0x11, inet_block).substr(0, 20), ProxyReading::more, 0, "", ""},
    {"v2 oversized", v2_signature + "\x21\x11\xff\xff"s + std::string(600, 'x'),
     ProxyReading::malformed, 0, "", "a PROXY v2 header too long"},
    {"v2 of another version", v2(0x11, 0x11, inet_block), ProxyReading::malformed, 0, "",
     "a PROXY v2 header of another version"},
    {"v2 an unknown command", v2(0x22, 0x11, inet_block), ProxyReading::malformed, 0, "",
     "a PROXY v2 header with an unknown command"},
    {"v2 an unknown family", v2(0x21, 0x41, inet_block), ProxyReading::malformed, 0, "",
     "a PROXY v2 header of no known family"},
    {"v2 IPv4 addresses cut short", v2(0x21, 0x11, inet_block.substr(0, 4)),
     ProxyReading::malformed, 0, "", "a PROXY v2 header too short for its addresses"},
};

class ProxyHeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ProxyHeaderTable, ReadsTheHeaderAndNoByteMore) {
    const HeaderCase& c = GetParam();
    // One byte at a time stops at every possible cut, 7 cuts at uneven places, and 4096 is more
    // than any case holds, so there the reader gets all it asks for. The verdict must not depend
    // on the pieces.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        const Fed fed = feed(c.came, chunk);
        EXPECT_EQ(fed.reading, c.reading) << "in pieces of " << chunk;
        EXPECT_EQ(fed.why, c.why) << "in pieces of " << chunk;
        if (c.reading != ProxyReading::complete) continue;
        EXPECT_EQ(fed.length, c.length);
        // Equal counts show that the caller's typing after the header was left for the caller's
        // own reader.
        EXPECT_EQ(fed.taken, c.length) << "the reader took bytes past the header";
        EXPECT_EQ(fed.source, c.source);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyHeaderTable, ::testing::ValuesIn(header_cases),
                         case_name<HeaderCase>);

}  // namespace
