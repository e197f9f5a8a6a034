// A whole run of the program on the in-memory host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "form/run_sequence.h"
#include "tests/support/memory_host.h"

// The host and the form are held on the heap because MemoryHost alone carries several hundred
// kilobytes of fixed buffers.
class RunFixture : public ::testing::Test {
  protected:
    uint8_t run() { return run_form_on(memory_host(*memory), *form); }

    std::string screen_text(int column, int row, int length) const {
        std::string text;
        // Columns and rows count from 1, as cell_index takes them; a length of 0 gives "".
        for (int c = column; c < column + length; ++c) {
            text += static_cast<char>(form->console.screen.cells[cell_index(c, row)].character);
        }
        return text;
    }

    // An answer for each field: "e01" to "e25".
    static std::string answer_for(int entry) {
        // The leading zero keeps every answer three characters long: 7 gives "e07", 25 gives
        // "e25".
        return std::string("e") + static_cast<char>('0' + entry / 10) +
               static_cast<char>('0' + entry % 10);
    }

    void type_all_answers() {
        for (int entry = 1; entry <= form_field_count; ++entry) {
            // The carriage return ends each answer.
            type_keys(*memory, answer_for(entry) + "\r");
        }
    }

    std::unique_ptr<MemoryHost> memory = std::make_unique<MemoryHost>();
    std::unique_ptr<FormRun> form = std::make_unique<FormRun>();
};
