// Which bytes a Range field asks for, after HTTP's rules: a part, the whole file, or nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "preview/ByteRange.h"

namespace {

using Answer = ByteRange::Answer;

TEST(ByteRange, FollowsTheRulesForOneRange) {
    struct Case {
        std::optional<std::string> field;
        int64_t size;
        Answer answer;
        int64_t first;
        int64_t last;
    };
    const Case cases[] = {
        {std::nullopt, 20, Answer::Whole, 0, 19},
        {"bytes=0-3", 20, Answer::Part, 0, 3},
        {"bytes=19-19", 20, Answer::Part, 19, 19},
        {"bytes=18-99", 20, Answer::Part, 18, 19},  // an end past the file means its end
        {"bytes=5-", 20, Answer::Part, 5, 19},      // open-ended
        {"bytes=-4", 20, Answer::Part, 16, 19},     // suffix
        {"bytes=-50", 20, Answer::Part, 0, 19},     // a suffix longer than the file
        {"Bytes=2-3", 20, Answer::Part, 2, 3},      // the unit's case does not matter
        {" bytes=2-3 ,", 20, Answer::Part, 2, 3},   // blanks and empty list elements
        {"bytes=0-99999999999999999999", 20, Answer::Part, 0, 19},
        {"bytes=-99999999999999999999", 20, Answer::Part, 0, 19},
        // Unsatisfiable: nothing of the file lies in the range.
        {"bytes=20-30", 20, Answer::Unsatisfiable, 0, 0},
        {"bytes=20-", 20, Answer::Unsatisfiable, 0, 0},
        {"bytes=-0", 20, Answer::Unsatisfiable, 0, 0},
        {"bytes=99999999999999999999-", 20, Answer::Unsatisfiable, 0, 0},
        // Ignored: the whole file.
        {"bytes=5-3", 20, Answer::Whole, 0, 19},  // invalid: its end before its start
        {"bytes=x-y", 20, Answer::Whole, 0, 19},
        {"bytes=1", 20, Answer::Whole, 0, 19},
        {"bytes=", 20, Answer::Whole, 0, 19},
        {"bytes=-", 20, Answer::Whole, 0, 19},
        {"bytes=+1-2", 20, Answer::Whole, 0, 19},
        {"items=0-3", 20, Answer::Whole, 0, 19},
        {"bytes=0-1,4-5", 20, Answer::Whole, 0, 19},  // several ranges
        {"bytes=0-1, 30-40", 20, Answer::Whole, 0, 19},
        // An empty file has no part to name: whatever is asked, the answer is the empty whole.
        {"bytes=-5", 0, Answer::Whole, 0, -1},
        {"bytes=0-", 0, Answer::Whole, 0, -1},
        {"bytes=0-0", 0, Answer::Whole, 0, -1},
        {std::nullopt, 0, Answer::Whole, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.value_or("(none)") + " of " + std::to_string(c.size) + " bytes");
        const ByteRange range = ByteRange::choose(c.field, c.size);
        EXPECT_EQ(range.answer, c.answer);
        if (range.answer == Answer::Unsatisfiable) continue;
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.last, c.last);
        EXPECT_EQ(range.length(), c.last - c.first + 1);
    }
}

}  // namespace
