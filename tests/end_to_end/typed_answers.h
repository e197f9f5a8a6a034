// The answers the end-to-end tests type: "a1" to "a25" (or another
// letter's), each at its field.
#pragma once

#include <string>
#include <vector>

#include "form/application_answers.h"
#include "tests/end_to_end/pty_session.h"

inline std::string answer_for(int entry, const std::string& prefix = "a") {
    return prefix + std::to_string(entry);
}

// What the file keeps of them: each at most its field's length.
inline std::vector<std::string> kept_answers(const std::string& prefix = "a") {
    std::vector<std::string> answers;
    for (int entry = 1; entry <= 25; ++entry) {
        answers.push_back(answer_for(entry, prefix).substr(0, form_fields[entry - 1].max_length));
    }
    return answers;
}

// Waits at each field in turn and types its answer; false when the cursor
// never came to a field.
inline bool answer_fields(PtySession& session, int from, int to) {
    for (int entry = from; entry <= to; ++entry) {
        const FormField& field = form_fields[entry - 1];
        if (!session.wait_for_cursor(field.column, field.row)) return false;
        session.send(answer_for(entry) + "\r");
    }
    return true;
}
