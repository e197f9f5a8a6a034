// Test names from a table case's own description, and the case printed by
// that description in gtest's messages, never as a dump of its bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <concepts>
#include <ostream>
#include <string>

// "the close's write fails" becomes "TheClosesWriteFails": each word
// capitalised, an apostrophe inside a word dropped, other marks a break.
inline std::string readable_name(const char* description) {
    std::string name;
    bool capital = true;
    for (const char* c = description; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (std::isalnum(byte)) {
            name += capital ? static_cast<char>(std::toupper(byte)) : *c;
            capital = false;
        } else if (*c != '\'') {
            capital = true;
        }
    }
    return name;
}

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return readable_name(info.param.name);
}

// Found by argument-dependent lookup for the case records that the test
// files declare in their own unnamed namespace; being the more constrained
// template, it is chosen over gtest's byte dump.
namespace {
template <typename Case>
requires requires(const Case& c) {
    { c.name } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << '"' << c.name << '"';
}
}  // namespace
