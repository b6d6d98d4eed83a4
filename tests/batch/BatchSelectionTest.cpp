// Which item a batch process runs: --index first, then a Slurm array task's number, then a
// Kubernetes Indexed Job's; a bad or out-of-range index is refused with where it came from.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "batch/BatchSelection.h"

namespace {

// Runs BatchSelection::choose over a table of what the option and the two variables hold, together
// with the number of items. The values are passed in as arguments, so the test neither reads nor
// changes the environment. For each row it checks the origin first, then either the error or the
// chosen index.
struct SelectionCase {
    const char* name;
    // Empty when the option was not given, which differs from an option with a wrong text: "-1" is
    // refused and not passed over.
    std::optional<std::string> option;
    // Null stands for a variable that is not set, the way getenv reports it.
    const char* slurm;
    const char* completion;
    std::size_t items;
    std::optional<std::size_t> index;  // none: all items, unless error is set
    // Set for a refused index too, and empty only when every item is to run.
    const char* origin;
    const char* error;  // a part of the message; null when valid
};

TEST(BatchSelection, TheIndexComesFromTheOptionElseSlurmElseKubernetes) {
    // Indexes start at 0, so 5 is already out of range for 5 items and 1 for a single one. The
    // eleven-digit number is refused as no index at all, before any comparison with the number of
    // items.
    const SelectionCase cases[] = {
        {"nothing given: every item", std::nullopt, nullptr, nullptr, 5, std::nullopt, "", nullptr},
        {"empty variables count as unset", std::nullopt, "", "", 5, std::nullopt, "", nullptr},
        {"--index", std::string("3"), nullptr, nullptr, 5, 3, "--index", nullptr},
        {"--index before both variables", std::string("0"), "4", "2", 5, 0, "--index", nullptr},
        {"a Slurm array task", std::nullopt, "4", nullptr, 5, 4, "SLURM_ARRAY_TASK_ID", nullptr},
        {"Slurm before Kubernetes", std::nullopt, "1", "2", 5, 1, "SLURM_ARRAY_TASK_ID", nullptr},
        {"a Kubernetes Indexed Job", std::nullopt, nullptr, "2", 5, 2, "JOB_COMPLETION_INDEX",
         nullptr},
        {"--index out of range", std::string("5"), nullptr, nullptr, 5, std::nullopt, "--index",
         "--index 5 is out of range: the manifest has 5 items (0 to 4)"},
        {"a Slurm task beyond the manifest", std::nullopt, "7", nullptr, 2, std::nullopt,
         "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_ID=7 is out of range: the manifest has 2 items"},
        {"one item", std::nullopt, nullptr, "1", 1, std::nullopt, "JOB_COMPLETION_INDEX",
         "the manifest has 1 item (index 0)"},
        {"an empty manifest", std::string("0"), nullptr, nullptr, 0, std::nullopt, "--index",
         "the manifest has no items"},
        {"a negative index", std::string("-1"), nullptr, nullptr, 5, std::nullopt, "--index",
         "--index -1 is not an item index"},
        {"not a number", std::nullopt, "x", nullptr, 5, std::nullopt, "SLURM_ARRAY_TASK_ID",
         "SLURM_ARRAY_TASK_ID=x is not an item index"},
        {"too long to be an index", std::string("12345678901"), nullptr, nullptr, 5, std::nullopt,
         "--index", "is not an item index"},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchSelection selection =
            BatchSelection::choose(c.option, c.slurm, c.completion, c.items);
        EXPECT_EQ(selection.origin(), c.origin);
        if (c.error) {
            EXPECT_FALSE(selection.valid());
            EXPECT_NE(selection.error().find(c.error), std::string::npos) << selection.error();
            // A refused selection has no index to compare.
            continue;
        }
        ASSERT_TRUE(selection.valid()) << selection.error();
        // No expected index in a valid row means the whole manifest, so all() must be true exactly
        // then.
        EXPECT_EQ(selection.all(), !c.index);
        if (c.index) {
            EXPECT_EQ(selection.index(), *c.index);
        }
    }
}

}  // namespace
