/*
 * Ties each place on the screen to the answer typed there; a field's position in the table fixes
 * when it is asked.
 */
#include "form/application_answers.h"

// Gives the slot of the caller's own answers, so input lands there directly.
#define ANSWER(member) [](ApplicationAnswers& answers) { return answers.member.slot(); }

// Each length equals its member's capacity, so change both together. The offer fills columns 4 to
// 77.
const FormField form_fields[form_field_count] = {
    {11, 6, 31, ANSWER(handle)},
    {14, 7, 28, ANSWER(real_name)},
    {8, 8, 3, ANSWER(age)},
    {19, 8, 1, ANSWER(sex)},
    {30, 8, 12, ANSWER(modem)},
    {53, 6, 25, ANSWER(voice_number)},
    {53, 7, 25, ANSWER(data_number)},
    {54, 8, 24, ANSWER(computer)},
    {54, 9, 24, ANSWER(groups)},
    {49, 10, 29, ANSWER(job)},
    {61, 11, 17, ANSWER(will_do)},
    {17, 9, 25, ANSWER(reference_1)},
    {17, 10, 25, ANSWER(reference_2)},
    {17, 11, 25, ANSWER(reference_3)},
    {17, 14, 25, ANSWER(board_name_1)},
    {47, 14, 20, ANSWER(board_number_1)},
    {17, 15, 25, ANSWER(board_name_2)},
    {47, 15, 20, ANSWER(board_number_2)},
    {17, 16, 25, ANSWER(board_name_3)},
    {47, 16, 20, ANSWER(board_number_3)},
    {17, 17, 25, ANSWER(board_name_4)},
    {47, 17, 20, ANSWER(board_number_4)},
    {17, 18, 25, ANSWER(board_name_5)},
    {47, 18, 20, ANSWER(board_number_5)},
    {4, 21, 74, ANSWER(offer)},
};
