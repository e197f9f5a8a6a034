// The 25 answers of one application and the form fields that ask them.
#pragma once

#include <cstdint>

#include "console/fixed_string.h"

struct ApplicationAnswers {
    FixedString<31> handle;
    FixedString<28> real_name;
    FixedString<3> age;
    FixedString<1> sex;
    FixedString<12> modem;
    FixedString<25> voice_number;
    FixedString<25> data_number;
    FixedString<24> computer;
    FixedString<24> groups;
    FixedString<29> job;
    FixedString<17> will_do;
    FixedString<25> reference_1;
    FixedString<25> reference_2;
    FixedString<25> reference_3;
    FixedString<25> board_name_1;
    FixedString<25> board_name_2;
    FixedString<25> board_name_3;
    FixedString<20> board_number_1;
    FixedString<20> board_number_2;
    FixedString<20> board_number_3;
    FixedString<20> board_number_4;
    FixedString<25> board_name_4;
    FixedString<25> board_name_5;
    FixedString<20> board_number_5;
    FixedString<74> offer;
};

struct FormField {
    uint8_t column;  // of the field's first cell, 1-80
    uint8_t row;     // 1-25
    uint8_t max_length;
    ByteStringSlot (*answer)(ApplicationAnswers& answers);  // the member it fills
};

inline constexpr int form_field_count = 25;

// The fields in the order they are asked (not the screen's reading order).
extern const FormField form_fields[form_field_count];
