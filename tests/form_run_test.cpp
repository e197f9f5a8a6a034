// The whole form on the in-memory host: the fields asked in order, the
// answers kept to their lengths, the file written, the endings.
#include <gtest/gtest.h>

#include <string>

#include "form/application_answers.h"
#include "tests/support/run_fixture.h"

namespace {

using FormRunTest = RunFixture;

TEST(FormFields, MatchTheAnswersTheyFill) {
    ApplicationAnswers answers{};
    int total = 0;
    for (const FormField& field : form_fields) {
        const ByteStringSlot slot = field.answer(answers);
        EXPECT_EQ(slot.capacity, field.max_length);
        EXPECT_GE(field.column, 1);
        // A field's last cell is column + max_length - 1, so a field at column 11 may be at most
        // 70 long.
        EXPECT_LE(field.column + field.max_length - 1, 80);
        total += field.max_length;
    }
    EXPECT_EQ(total, 593);
    // Each field fills a member of its own.
    for (int i = 0; i < form_field_count; ++i) {
        // Starting at i + 1 compares each pair once and never a field with itself, which would be
        // equal.
        for (int j = i + 1; j < form_field_count; ++j) {
            EXPECT_NE(form_fields[i].answer(answers).bytes, form_fields[j].answer(answers).bytes);
        }
    }
}

TEST_F(FormRunTest, AsksTheFieldsInEntryOrderAtTheirPlaces) {
    // The terminal is lost at the last field, so the form stays in view.
    for (int entry = 1; entry < form_field_count; ++entry) {
        type_keys(*memory, answer_for(entry) + "\r");
    }
    // No Enter follows, so the keys run out while this answer is still open: it shows on the
    // screen, but offer stays empty.
    type_keys(*memory, answer_for(25));
    EXPECT_EQ(run(), 255);
    for (int entry = 1; entry <= form_field_count; ++entry) {
        const FormField& field = form_fields[entry - 1];
        // Three cells are read even where the field is shorter: the one-cell Sex field still shows
        // "e04", as the surplus is echoed past its end.
        EXPECT_EQ(screen_text(field.column, field.row, 3), answer_for(entry)) << entry;
    }
    EXPECT_EQ(std::string(form->answers.handle.bytes, form->answers.handle.length), "e01");
    EXPECT_EQ(std::string(form->answers.voice_number.bytes, form->answers.voice_number.length),
              "e06");
    EXPECT_EQ(std::string(form->answers.reference_1.bytes, form->answers.reference_1.length),
              "e12");
    EXPECT_EQ(std::string(form->answers.board_number_1.bytes, form->answers.board_number_1.length),
              "e16");
    EXPECT_EQ(form->answers.offer.length, 0);
    // The host is told of each field as it is asked, for its log.
    ASSERT_EQ(memory->fields_reached_count, form_field_count);
    for (int entry = 1; entry <= form_field_count; ++entry)
        EXPECT_EQ(memory->fields_reached[entry - 1], entry);
}

TEST_F(FormRunTest, ACompleteRunEndsWithZeroAndNothingOnStandardOutput) {
    type_all_answers();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(std::string(form->answers.offer.bytes, form->answers.offer.length), "e25");
    EXPECT_TRUE(memory->terminal_restored);
    EXPECT_EQ(standard_output(*memory), "");
    EXPECT_EQ(memory->exit_status, 0);
}

TEST_F(FormRunTest, EachAnswerKeepsAtMostItsFieldsLength) {
    for (int entry = 1; entry <= form_field_count; ++entry) {
        // No field is longer than 80, since each ends by column 80, so 100 characters overrun
        // every one. Each entry has its own letter, 'B' to 'Z', which would show an answer stored
        // in the wrong member.
        type_keys(*memory, std::string(100, static_cast<char>('A' + entry)) + "\r");
    }
    EXPECT_EQ(run(), 0);
    ApplicationAnswers& answers = form->answers;
    for (int entry = 1; entry <= form_field_count; ++entry) {
        const FormField& field = form_fields[entry - 1];
        const ByteStringSlot slot = field.answer(answers);
        EXPECT_EQ(*slot.length, field.max_length) << entry;
        EXPECT_EQ(std::string(slot.bytes, *slot.length),
                  std::string(field.max_length, static_cast<char>('A' + entry)));
    }
}

TEST_F(FormRunTest, EnterAloneAtEveryFieldGivesEmptyAnswers) {
    type_keys(*memory, std::string(25, '\r'));
    EXPECT_EQ(run(), 0);
    for (const FormField& field : form_fields)
        EXPECT_EQ(*field.answer(form->answers).length, 0);
}

TEST_F(FormRunTest, TheBreakKeyAtAnyFieldEndsTheRunWith255) {
    for (int broken_entry = 1; broken_entry <= form_field_count; ++broken_entry) {
        *memory = MemoryHost{};
        for (int entry = 1; entry < broken_entry; ++entry)
            type_keys(*memory, answer_for(entry) + "\r");
        // The literal is split because a hex escape takes every hex digit after it: "\x03after"
        // would read the "af" as part of the escape.
        type_keys(*memory,
                  "xy\x03"
                  "after\r");
        ASSERT_EQ(run(), 255) << broken_entry;
        const FormField& field = form_fields[broken_entry - 1];
        EXPECT_EQ(screen_text(field.column, field.row, 4), "xy^C") << broken_entry;
        // The "xy" typed before the break is echoed but not kept, and the "after" and Enter behind
        // it do not complete the answer.
        EXPECT_EQ(*field.answer(form->answers).length, 0);
        EXPECT_EQ(form->console.cursor_column, 1);
        EXPECT_EQ(form->console.cursor_row, field.row + 1);
        EXPECT_TRUE(memory->terminal_restored);
        EXPECT_EQ(standard_output(*memory), "");
    }
}

TEST_F(FormRunTest, AHungUpTerminalEndsTheRunWith255) {
    type_keys(*memory, "e01\re02");
    EXPECT_EQ(run(), 255);
    EXPECT_TRUE(memory->terminal_restored);
}

TEST_F(FormRunTest, ABreakTypedAfterTheLastAnswerTurnsTheEndInto255) {
    type_all_answers();
    type_keys(*memory, "\x03");
    EXPECT_EQ(run(), 255);
    EXPECT_EQ(standard_output(*memory), "");
}

TEST_F(FormRunTest, KeysTypedAheadAreAllUsedEvenInOneBurst) {
    // These answers end in "\n", not the "\r" used elsewhere, so both have to count as Enter.
    std::string burst;
    for (int entry = 1; entry <= form_field_count; ++entry)
        burst += answer_for(entry) + "\n";
    type_keys(*memory, burst);
    EXPECT_EQ(run(), 0);
    for (int entry = 1; entry <= form_field_count; ++entry) {
        const ByteStringSlot slot = form_fields[entry - 1].answer(form->answers);
        EXPECT_EQ(std::string(slot.bytes, *slot.length),
                  answer_for(entry).substr(0, form_fields[entry - 1].max_length))
            << entry;
    }
}

TEST_F(FormRunTest, WithoutATerminalSaysSoAndDoesNothingElse) {
    memory->has_terminal = false;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(standard_error(*memory), "appform: needs an interactive terminal\n");
    EXPECT_EQ(memory->terminal_output_length, 0u);
    EXPECT_EQ(standard_output(*memory), "");
    EXPECT_FALSE(memory->terminal_restored);
    EXPECT_TRUE(memory->exited);
}

TEST_F(FormRunTest, ATerminalTheSystemRefusesIsNamedWithTheSystemsReason) {
    memory->has_terminal = false;
    // A nonzero value is the system's error number, and its text ends the message; the test above
    // leaves it alone and gets the general one.
    memory->terminal_refusal = 24;  // too many open files
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(standard_error(*memory), "appform: cannot open the terminal: Too many open files\n");
    EXPECT_EQ(memory->terminal_output_length, 0u);
    EXPECT_EQ(memory->creations, 0);
}

TEST_F(FormRunTest, ClearsTheScreenBeforeTheFirstField) {
    type_all_answers();
    run();
    // Neither the form (rows 1 to 22) nor the closing screen (rows 1 to 19) draws these rows, so
    // the blanks must come from the clear.
    for (int row = 23; row <= 25; ++row)
        EXPECT_EQ(screen_text(1, row, 80), std::string(80, ' '));
}

}  // namespace
